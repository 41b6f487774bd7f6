#pragma once
// How one frame of a drawn character view looks. Resting characters are a cached still image
// moved by the breathing bob, with a second image for the blink; gestures and sleep are drawn
// live, with the emoji of the moment floating round the character. Separate from the widget,
// so any surface can host it.

#include <QSizeF>
#include <QString>
#include <df_motion/character/look.h>

class QPainter;

namespace df::motion {

class IdleImages;

// Everything a drawn character view shows: its whole state, compared as one value.
struct DrawnCharacterState
{
    CharacterLook look { CharacterLook::fallbackId() };
    QString gesture = QStringLiteral("idle");
    double size = 100; // width; the height is size × 460 / 400
    bool reduced = false;
    bool sleeping = false;
    bool flip = false;
    int replay = 0; // a new value restarts the gesture, even the same one
    QString effect; // emoji that float round the character while a gesture plays
    bool peeking = false;

    bool operator==(const DrawnCharacterState &) const = default;
};

enum class SymbolStyle { Burst, Fall, Rise };

struct AnimatedAvatarSymbols
{
    // A single celebration emoji bursts, a single calm one falls, anything else rises.
    static SymbolStyle styleOf(const QString &effect);
};

class CharacterPainter
{
public:
    enum class Frame { Cached, Live };

    // `time` is the view's elapsed seconds; `offset` the phase added to it while idle.
    CharacterPainter(const DrawnCharacterState &view,
                     double time,
                     double offset,
                     double pixelRatio,
                     IdleImages &images);

    // Paints the area (0, 0, size) and says whether it reused a still image or drew live.
    Frame paint(QPainter &canvas, QSizeF size) const;
    // The emoji symbols of a playing gesture, `elapsed` seconds in.
    void symbols(QPainter &canvas, QSizeF size, double elapsed) const;

    static QString emojiFamily() { return QStringLiteral("Noto Color Emoji"); }

private:
    const DrawnCharacterState &_view;
    double _time;
    double _offset;
    double _pixelRatio;
    IdleImages &_images;
};

} // namespace df::motion
