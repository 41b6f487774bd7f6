#pragma once
// What a drawn person wears and the colours they are dressed in. Looks hold colour names only;
// the five palettes turn a name into a colour, and the routines here draw the clothes, the
// hair layers, the light headwear and the small things on the face. Everything is static and
// drawn in the 400 × 460 design space of the renderer. Values come from peers' profiles: an
// unknown one takes the default row or draws nothing, and nothing throws.

#include <QColor>
#include <QPainterPath>
#include <QStringView>
#include <optional>
#include <span>

namespace df::motion {

class CharacterLook;
class Painter;

class Wardrobe
{
public:
    // One palette row: the trait's value, compared exactly, and its six hexadecimal digits.
    struct Swatch
    {
        QStringView name;
        QStringView hex;
    };
    using Palette = std::span<const Swatch>;

    // Every choice of the trait, in the order of the trait choices.
    static Palette skinPalette();
    static Palette hairPalette();
    static Palette topPalette();
    static Palette bottomPalette();
    static Palette eyePalette();

    // The colour of the look's trait, or the colour of the trait's default value on a miss.
    static QColor skinOf(const CharacterLook &look);
    static QColor hairOf(const CharacterLook &look);
    static QColor topOf(const CharacterLook &look);
    static QColor bottomOf(const CharacterLook &look);
    // The colour of one choice of a colour trait; none for any other trait or an unknown value.
    static std::optional<QColor> swatch(QStringView trait, QStringView value);

    // Legs, trousers, shorts or skirt, and the shoes, for the build width W.
    static void legs(const CharacterLook &look, const Painter &p, const QColor &skin, double W);

    // The hair behind the body (long hair, bob, afro, ponytail); nothing for other styles.
    static void backHair(const CharacterLook &look, const Painter &p, const QColor &hair);
    // The front layer of the styles with a shape of their own; false, drawing nothing, for the
    // rest.
    static bool frontHair(const CharacterLook &look, const Painter &p, const QColor &hair);
    // The hair cap most styles share, with its strands.
    static void cap(const Painter &p, const QColor &hair, const QColor &strand);

    // The closed outline of the torso for the look's figure and top; draws nothing.
    static QPainterPath torso(const CharacterLook &look, double W);
    // The torso filled in the top colour T, with the top's own details.
    static void top(const CharacterLook &look, const Painter &p, const QColor &T, double W);
    // The top's neckline details, then the neckwear.
    static void collar(const CharacterLook &look, const Painter &p, const QColor &T, double W);

    // The blush every face has, once more for rosy cheeks. It lies on the skin, under the front
    // hair, so long hair falls over it.
    static void cheeks(const CharacterLook &look, const Painter &p);
    // Freckles, beauty mark or bindi; rosy cheeks are drawn by `cheeks`.
    static void faceDetail(const CharacterLook &look, const Painter &p, const QColor &skin);
    static void goatee(const Painter &p, const QColor &hair);
    static void eyewear(const CharacterLook &look, const Painter &p);
    // Headband, bow, flower crown or headphones; false, drawing nothing, for other values.
    static bool headwear(const CharacterLook &look, const Painter &p);
};

} // namespace df::motion
