#pragma once
// One frame of a spark show: the id's scene, or the still scene in the spark's palette.

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <array>
#include <df_scenes/draw.h>

class QPainter;

namespace df::scenes {

// Made fresh for every frame by whoever paints the show.
struct SceneCanvas
{
    QString id;
    double t = 0; // seconds since the show started
    std::array<QColor, 3> palette;
    bool partner = false;
    bool still = false; // reduced motion
    QImage avatar; // null until it has arrived
    QList<QImage> cast; // the parade's companions
    QString title;
    QString detail; // the message shown
    QString font; // empty for the default family

    // Paints the frame over (0, 0, size). A size under one pixel either way paints nothing.
    void paint(QPainter &canvas, QSizeF size) const;
    // False only for the same moment of the same show with the very same pictures; the
    // palette, texts and font are not compared.
    bool shouldRepaint(const SceneCanvas &old) const;

    // The still scene in design units on an already letterboxed canvas: the ground and the
    // floating stars (hearts for a partner); answers where the avatar stands.
    Actor paintStillScene(const D &d) const;
    // The avatar, a 350-unit square pivoting 28 units above its bottom edge, at the actor.
    void paintAvatar(QPainter &canvas, const Actor &actor) const;
};

} // namespace df::scenes
