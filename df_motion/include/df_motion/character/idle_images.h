#pragma once
// Resting characters drawn once and reused: a still image per look, size, pixel ratio and eye
// state, kept in a least-recently-used cache shared by every drawn character. A breathing and
// blinking character costs two entries (eyes open and closed) moved by a translation.

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <utility>

namespace df::motion {

class CharacterLook;

class IdleImages
{
public:
    static constexpr int kCapacity = 40;

    IdleImages() = default;
    IdleImages(const IdleImages &) = delete;
    IdleImages &operator=(const IdleImages &) = delete;

    // The cache of the whole run; made on first use.
    static IdleImages &instance();

    // The look drawn still at `size` logical units and `scale` pixels per unit, an image of
    // ceil(width × scale) by ceil(height × scale) pixels. Drawn on the first request only.
    QImage of(const CharacterLook &look, QSizeF size, bool eyesClosed, bool peeking, double scale);

    int size() const { return int(_entries.size()); }
    // How many images were drawn so far: one per miss.
    int renders() const { return _renders; }
    void clear() { _entries.clear(); }

    static QString
    key(const CharacterLook &look, QSizeF size, bool eyesClosed, bool peeking, double scale);

private:
    // Least recently used first.
    QList<std::pair<QString, QImage>> _entries;
    int _renders = 0;
};

} // namespace df::motion
