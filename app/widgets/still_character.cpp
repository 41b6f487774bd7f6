/*
 * Draws the character into an image at device resolution and then only copies that image on each
 * paint. A new look clears the image, and a changed pixel ratio makes it the wrong size; either
 * way the next paint draws it again.
 */
#include "widgets/still_character.h"

#include <QPainter>
#include <cmath>
#include <df_motion/character/renderer.h>

namespace df {

StillCharacter::StillCharacter(motion::CharacterLook look, double size, QWidget *parent)
    : QWidget(parent)
    , _look(std::move(look))
    , _size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void StillCharacter::setLook(motion::CharacterLook look)
{
    if (look == _look)
        return;
    _look = std::move(look);
    // Without this the old image would still match in size and be shown again.
    _picture = {};
    update();
}

QSize StillCharacter::sizeHint() const
{
    const int side = int(std::ceil(_size));
    return { side, side };
}

void StillCharacter::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(_size, _size) * ratio).toSize();
    if (_picture.isNull() || _picture.size() != pixels) {
        _picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _picture.fill(Qt::transparent);
        QPainter canvas(&_picture);
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.scale(ratio, ratio);
        motion::DrawOptions options;
        options.reduced = true;
        motion::CharacterRenderer::draw(canvas, QSizeF(_size, _size), _look, options);
        // Set only after drawing: a painter on an image with a ratio scales by itself, which would
        // add to the scale above.
        _picture.setDevicePixelRatio(ratio);
        ++_renders;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), _picture);
}

} // namespace df
