#pragma once
// The pieces of a drawn person that the figure draws itself but that live beside their subject
// (facial hair, earrings, the hijab's drape), and the names of what each trait resolves to, for
// the keys of cached layers: a value from a profile never reaches a key, only what it draws.

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QStringView>

namespace df::motion {

class CharacterLook;
class Painter;

namespace human {

// The trait's value when it is one of its choices. Any other value draws as one row (no face
// detail, plain glasses, studs, sneakers...): that row's value, or "?" where it is none of the
// choices (an unknown top or bottom).
QString known(const CharacterLook &look, QStringView trait);

// What the back and front hair layers draw for the look's style (the long-hair flag, curls and
// a bun follow from the text's start and words, so they are named by what they draw).
QString backHairShape(const CharacterLook &look);
QString frontHairShape(const CharacterLook &look, bool longHair);

// True when the headwear hides all hair (hijab, turban).
bool coveredHead(const CharacterLook &look);
// True for styles that start with "Long" or "Tied": they ring the face with more curls.
bool longHair(const CharacterLook &look);

// The hijab behind the head, the figure's first layer of the head group.
void hijabDrape(const Painter &p);

// The facial hair below the mouth (before the mouth) and the mustache over it.
void lowerFacialHair(const CharacterLook &look,
                     const Painter &p,
                     const QColor &hair,
                     const QColor &skin);
void mustache(const CharacterLook &look, const Painter &p, const QColor &hair);
void earrings(const CharacterLook &look, const Painter &p);

} // namespace human
} // namespace df::motion
