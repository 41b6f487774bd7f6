#pragma once

#include "widgets/spinner_turn.h"

#include <QColor>
#include <QWidget>

namespace df {

// A small turning ring that says "under way" beside what it waits for. It turns on `frames`, only
// while it shows.
class WaitRing : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        int side = 14;
        qreal stroke = 2;
        QColor colour;
    };

    WaitRing(const Look &look, kit::FrameClock &frames, QWidget *parent = nullptr);

    bool isTurning() const { return _turn.isRunning(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Look _look;
    SpinnerTurn _turn;
};

} // namespace df
