#pragma once

#include <QPushButton>

class QVariantAnimation;

namespace df {

// A filled button that, while busy, is disabled and shows a small turning ring instead of its
// label.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(QWidget *parent = nullptr);
    // The label shown whenever the button is not busy.
    void setLabel(const QString &label);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _busy = false;
    QString _label;
    QVariantAnimation *_turn;
};

} // namespace df
