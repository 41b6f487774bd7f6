#pragma once

#include "widgets/spinner_turn.h"

#include <QPushButton>

namespace df {

// A filled button that, while busy, is disabled and shows a small turning ring instead of its
// label. The ring turns on `frames`, only while it shows.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(kit::FrameClock &frames, QWidget *parent = nullptr);
    // The label shown whenever the button is not busy.
    void setLabel(const QString &label);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    bool isTurning() const { return _turn.isRunning(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool _busy = false;
    QString _label;
    SpinnerTurn _turn;
};

} // namespace df
