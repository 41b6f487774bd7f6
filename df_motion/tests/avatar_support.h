#pragma once
// What the picture view's tests share: a generated picture and a frame recorded from the view's
// painter.

#include "drawing_support.h"

#include <QPainterPath>
#include <df_motion/character/animated_avatar.h>

namespace avatar {

// A little figure on a transparent background, its right arm raised, so a mirrored picture
// tells itself apart: 120 × 120 unless asked otherwise.
inline QImage figure(QSize size = QSize(120, 120))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / 120.0, size.height() / 120.0);
    p.setPen(QPen(QColor(0x5a, 0x3e, 0x6e), 3));
    p.setBrush(QColor(0xf2, 0xb3, 0x8f));
    p.drawEllipse(QRectF(36, 50, 48, 66)); // body, standing on the bottom edge
    p.setBrush(QColor(0xf6, 0xd8, 0xc4));
    p.drawEllipse(QRectF(40, 8, 40, 40)); // head
    p.setPen(QPen(QColor(0x5a, 0x3e, 0x6e), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(80, 66), QPointF(108, 24)); // the raised right arm
    p.drawLine(QPointF(40, 66), QPointF(22, 96));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x25, 0x1b, 0x22));
    p.drawEllipse(QRectF(50, 22, 6, 8));
    p.drawEllipse(QRectF(64, 22, 6, 8));
    return image;
}

inline drawing::Ops frame(const df::motion::AnimatedAvatarState &state,
                          double time,
                          double offset = 0,
                          const QImage &picture = figure())
{
    return drawing::record(
        [&](QPainter &canvas) {
            df::motion::AnimatedAvatarPainter(state, picture, time, offset).paint(canvas);
        },
        df::motion::AnimatedAvatarPainter::boxSize(state.size).toSize());
}

} // namespace avatar
