#pragma once
// The layer over the whole app while the encryption engine needs the user: to link this device
// or to save a new recovery key. At any other time it shows nothing and lets every input through.

#include <QWidget>

namespace df {

class E2ee;

class E2eeGate : public QWidget
{
    Q_OBJECT
public:
    explicit E2eeGate(E2ee &engine, QWidget *parent = nullptr);
    ~E2eeGate() override;

private:
    E2ee &_engine;
};

} // namespace df
