#pragma once
// The one routine that paints a drawn character, and the figure routines it is made of. Every
// figure is drawn in one design space 400 units wide and 460 high, feet on y = 400 at x = 200;
// `draw` fits that space into any canvas. A frame is a pure function of its inputs.

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringView>

class QColor;
class QPainter;

namespace df::motion {

class CharacterLook;
class Painter;
struct Rig;
struct Species;

// How one frame is drawn, besides the look.
struct DrawOptions
{
    bool eyesClosed = false;
    QString gesture = QStringLiteral("idle");
    bool peeking = false;
    bool reduced = false;
    bool sleeping = false;
    // The rest pose of time 0, whatever `time` says; figures still get `time`.
    bool still = false;
    // Seconds since the gesture began, or of the running idle clock.
    double time = 0;
};

class CharacterRenderer
{
public:
    using Options = DrawOptions;

    static constexpr double kWidth = 400;
    static constexpr double kHeight = 460;

    // Paints one frame of `look` into the canvas area (0, 0, size), scaled to fit and centred.
    static void
    draw(QPainter &canvas, QSizeF size, const CharacterLook &look, const Options &options = {});

    // The figures, in design units inside the figure transform.
    // One of the six creatures; any other id draws the shared figure in the fox's colour.
    static void
    creature(const CharacterLook &look, const Painter &painter, const Rig &rig, double t);
    // A person dressed by the look's traits: every look whose id starts with "human-".
    static void human(const CharacterLook &look, const Painter &painter, const Rig &rig);
    // A person's front hair, over the head outline; `longHair` rings the face with more curls.
    static void
    hair(const CharacterLook &look, const Painter &painter, const QColor &hair, bool longHair);
    // The item on a person's head; the cap and beanie take the top colour.
    static void headwear(const CharacterLook &look, const Painter &painter, const QColor &top);
    // Both arms with their hands or paws, and the cup when the rig holds one.
    static void arms(const CharacterLook &look,
                     const Painter &painter,
                     const Rig &rig,
                     const QColor &hand,
                     const QColor &arm,
                     bool human);
    static void blanket(const Painter &painter);

    // One of the table's animals, drawn from its row alone.
    static void species(const CharacterLook &look,
                        const Painter &painter,
                        const Rig &rig,
                        const Species &species,
                        double t);
    // An animal's ears of every kind but "floppy" (and "none"), behind the head.
    static void ears(const Painter &painter,
                     const Species &species,
                     const QColor &outer,
                     const QColor &inner,
                     double t);
    // Two ears hanging in front of the head's sides, all in one colour.
    static void floppyEars(const Painter &painter, const QColor &colour, double t);
    // What an animal wears and holds, by name; a name not in the list draws nothing. The item is
    // held upright at `hand`.
    static void hat(const Painter &painter, QStringView name, double t);
    static void neck(const Painter &painter, QStringView name, double t);
    static void hold(const Painter &painter, QStringView name, QPointF hand, double t);

    // The layers over every figure.
    static void effects(const Painter &painter, QStringView gesture, const Rig &rig, double t);
    static void birthday(const Painter &painter);
};

} // namespace df::motion
