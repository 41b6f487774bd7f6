#pragma once
// One frame of a spark show: the id's scene, or the still scene in the spark's palette.

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <array>

class QPainter;

namespace df::scenes {

struct SceneCanvas
{
    QString id;
    double t = 0;
    std::array<QColor, 3> palette;
    bool partner = false;
    bool still = false;
    QImage avatar;
    QList<QImage> cast;
    QString title;
    QString detail;
    QString font;

    // Paints the frame over (0, 0, size).
    void paint(QPainter &canvas, QSizeF size) const;
    bool shouldRepaint(const SceneCanvas &old) const;
};

} // namespace df::scenes
