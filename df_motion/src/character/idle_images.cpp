/*
 * Draws a still picture of a character once and hands the same image out again while the request
 * stays the same. A request is turned into a text key and looked up in a list ordered from least
 * to most recently used; a miss is rendered and appended, and the front of the list is dropped
 * once it exceeds its capacity.
 */
#include "df_motion/character/idle_images.h"

#include "df_motion/character/look.h"
#include "df_motion/character/renderer.h"

#include <QPainter>
#include <QStringList>
#include <cmath>

using namespace Qt::StringLiterals;

namespace df::motion {

IdleImages &IdleImages::instance()
{
    static IdleImages images;
    return images;
}

// Sizes are rounded in the key, so 119.6 by 80.2 and 120 by 80 share one entry.
QString
IdleImages::key(const CharacterLook &look, QSizeF size, bool eyesClosed, bool peeking, double scale)
{
    QStringList traits;
    // QMap keeps its keys sorted, so the traits come out in name order.
    for (auto it = look.traits().cbegin(); it != look.traits().cend(); ++it)
        traits.append(it.key() + u'=' + it.value());
    const auto flag = [](bool b) { return b ? u"true"_s : u"false"_s; };
    return QStringList { look.character(),
                         QString::number(look.style()),
                         traits.join(u','),
                         QString::number(std::round(size.width())) + u'x'
                             + QString::number(std::round(size.height())),
                         QString::number(scale),
                         flag(eyesClosed),
                         flag(peeking) }
        .join(u'|');
}

QImage
IdleImages::of(const CharacterLook &look, QSizeF size, bool eyesClosed, bool peeking, double scale)
{
    const QString k = key(look, size, eyesClosed, peeking, scale);
    for (qsizetype i = _entries.size() - 1; i >= 0; --i) {
        if (_entries[i].first != k)
            continue;
        // A hit moves to the end, which keeps it furthest from removal and makes it the entry
        // returned below.
        if (i != _entries.size() - 1)
            _entries.move(i, _entries.size() - 1);
        return _entries.last().second;
    }

    QImage image(int(std::ceil(size.width() * scale)),
                 int(std::ceil(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is copied into the list.
        QPainter canvas(&image);
        canvas.scale(scale, scale);
        CharacterRenderer::Options still;
        still.still = true;
        still.eyesClosed = eyesClosed;
        still.peeking = peeking;
        CharacterRenderer::draw(canvas, size, look, still);
    }
    ++_renders;
    _entries.append({ k, image });
    while (_entries.size() > kCapacity)
        _entries.removeFirst(); // the image goes with its last user
    return image;
}

} // namespace df::motion
