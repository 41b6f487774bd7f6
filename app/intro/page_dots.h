#pragma once
// The row of page dots under the tour: the dot of the page shown is wide and plum, the others
// small and grey, and a change of page moves both ways over 200 ms on the frame clock, which
// ticks for the dots only while they move.

#include <QWidget>
#include <df_core/clock.h>
#include <df_motion/kit/frame_clock.h>
#include <vector>

namespace df {

struct PageDotsStyle
{
    int height = 7;
    int narrow = 7;
    int wide = 18;
    int gap = 6;
    Millis change { 200 };
};

class PageDots : public QWidget
{
    Q_OBJECT
public:
    PageDots(int count, kit::FrameClock &frames, QWidget *parent = nullptr);

    int current() const { return _current; }
    // Moves the wide dot to `page`; the dots get there over the change time.
    void setCurrent(int page);

    // How far dot `index` is on its way to wide, 0 to 1, now.
    double wideness(int index) const;
    // The dot's width and colour now.
    double dotWidth(int index) const;
    QColor dotColor(int index) const;
    bool isMoving() const { return _ticker.isRunning(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double progress() const;
    void tick();

    kit::FrameClock &_frames;
    int _current = 0;
    std::vector<double> _from; // each dot's wideness when the change began
    Millis _changedAt { 0 };
    kit::Ticker _ticker;
};

} // namespace df
