#pragma once
// The objects and small details a gesture shows: a flag, a cookie, a teapot pouring into a cup,
// a camera with its flash and printed photo, headphones and notes, a watering can over a plant,
// tears, a breathing ring. Drawn in design units inside the figure transform, so props bob and
// lean with the character. The coffee cup and the blanket belong to the figures.

#include <QStringView>

class QColor;

namespace df::motion {

class CharacterLook;
class Painter;
struct Rig;

class Props
{
public:
    // Every prop and detail of one frame: what the rig holds, then the gesture's own details.
    // `t` is the gesture's time, 2.5 for reduced motion.
    static void details(QStringView gesture,
                        const CharacterLook &look,
                        const Rig &rig,
                        const Painter &painter,
                        double t);
    // One prop around its own origin, moved to (x, y) and scaled. Unknown names draw nothing.
    static void prop(QStringView name,
                     const Painter &painter,
                     double x,
                     double y,
                     bool partner = false,
                     double scale = 1);
    // A filled five-pointed star, its first tip straight up.
    static void
    star(const Painter &painter, const QColor &colour, double x, double y, double radius);
    // The small six-petalled emblem of the flag.
    static void flower(const Painter &painter, const QColor &colour);
};

} // namespace df::motion
