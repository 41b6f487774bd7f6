#pragma once
// Drawing operations of the still scene bound to one canvas, and where its avatar stands.

#include <QColor>
#include <QPainterPath>

class QPainter;

namespace df::scenes {

// Borrowed for one frame; every call leaves the canvas's transform and clip as it found them.
class D
{
public:
    explicit D(QPainter &canvas)
        : canvas(canvas)
    { }

    // The ellipse inside the box at (x, y); draws nothing.
    static QPainterPath oval(double x, double y, double width, double height);
    void flat(const QPainterPath &path, const QColor &colour) const;
    // A fill with a faint highlight over its upper 32 %.
    void material(const QPainterPath &path, const QColor &colour) const;
    // A five-pointed star centred at (x, y), first tip straight up.
    void star(const QColor &colour, double x, double y, double r) const;
    // A heart placed by the top-left corner of its box of side `size`.
    void heart(const QColor &colour, double x, double y, double size) const;

    QPainter &canvas;
};

// Where the still scene's avatar stands, in design units.
struct Actor
{
    double x = 0;
    double y = 0;
    double rot = 0;
    double lift = 0; // added to y when drawn; positive moves it down
};

} // namespace df::scenes
