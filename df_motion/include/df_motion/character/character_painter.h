#pragma once
// How one frame of a drawn character view looks. Resting characters are a cached still image
// moved by the breathing bob, with a second image for the blink; gestures and sleep are drawn
// live, with the emoji of the moment floating round the character. Separate from the widget,
// so any surface can host it.

#include <QFont>
#include <QSizeF>
#include <QString>
#include <df_motion/character/look.h>
#include <df_motion/kit/emoji_pictures.h>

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

    // Where one of `n` emoji is in its cycle `t` seconds in; fixed ones stand still at set
    // places. Both character views move their emoji by it, each on its own paths.
    struct Phase
    {
        double d = 0; // i / n: the emoji's place in the row
        double m = 0; // progress through the cycle, 0..1
        double angle = 0; // the direction a burst throws it, radians
        double opacity = 1; // fading in and out over the cycle (before any fade of the view)
    };
    static Phase phase(SymbolStyle style, int i, int n, double t, bool fixed);

    // The emoji font of `pixelSize` logical pixels on the canvas's device.
    static QFont font(const QPainter &canvas, double pixelSize);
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

    static QString emojiFamily() { return kit::emojiFamily(); }

private:
    const DrawnCharacterState &_view;
    double _time;
    double _offset;
    double _pixelRatio;
    IdleImages &_images;
};

} // namespace df::motion
