#pragma once

#include "widgets/spinner_turn.h"

#include <QWidget>

namespace df {

// What the window shows while the app starts: a spinner on the window's surface. It turns on
// `frames`, only while it is shown.
class StartingView : public QWidget
{
    Q_OBJECT
public:
    explicit StartingView(kit::FrameClock &frames, QWidget *parent = nullptr);

    bool isTurning() const { return _turn.isRunning(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    SpinnerTurn _turn;
};

} // namespace df
