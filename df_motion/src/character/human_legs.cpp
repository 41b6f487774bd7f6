// A person's legs, what covers them, and the shoes.
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/wardrobe.h"

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

const QColor kWhite = rgb(u"FFFFFF");

// Draws one leg, with d as -1 or 1 mirroring the x offsets about the centre line x = 200. The top
// follows the body through h, half its width, while the hem stays put: with h = 40 and d = 1 the
// top runs from 204 to 237 and the hem from 212 to 248.
void trouserLeg(const Painter &p, const QColor &B, double h, int d, bool jeans)
{
    p.material(path([h, d](QPainterPath &q) {
                   q.moveTo(200 + 4 * d, 319);
                   q.lineTo(200 + (h - 3) * d, 318);
                   q.lineTo(200 + 48 * d, 390);
                   q.quadTo(200 + 29 * d, 404, 200 + 12 * d, 391);
                   q.closeSubpath();
               }),
               B);
    p.line(path([d](QPainterPath &q) {
               q.moveTo(200 + 32 * d, 339);
               q.lineTo(200 + 35 * d, 381);
           }),
           mix(B, p.ink(), 0.16),
           1.5);
    if (!jeans)
        return;
    // The stitching is the cloth colour taken 45% of the way to white, so it changes with the
    // bottom colour.
    const QColor seam = mix(B, kWhite, 0.45);
    p.line(path([h, d](QPainterPath &q) {
               q.moveTo(200 + 14 * d, 326);
               q.quadTo(200 + 24 * d, 338, 200 + (h - 4) * d, 330);
           }),
           seam,
           1.2);
    p.line(path([d](QPainterPath &q) {
               q.moveTo(200 + 14 * d, 386);
               q.lineTo(200 + 46 * d, 384);
           }),
           seam,
           1.4);
}

// Unlike a trouser hem, the outer hem here moves with the body too: h = 40 and d = 1 put the
// waist's outer end at 239 and the hem's at 244.
void shortsLeg(const Painter &p, const QColor &B, double h, int d)
{
    p.material(path([h, d](QPainterPath &q) {
                   q.moveTo(200 + 2 * d, 318);
                   q.lineTo(200 + (h - 1) * d, 316);
                   q.lineTo(200 + (h + 4) * d, 352);
                   q.quadTo(200 + 28 * d, 360, 200 + 6 * d, 352);
                   q.closeSubpath();
               }),
               B);
}

void skirt(const Painter &p, const QColor &B, double h)
{
    p.material(path([h](QPainterPath &q) {
                   q.moveTo(200 - h - 2, 312);
                   q.lineTo(200 + h + 2, 312);
                   q.lineTo(200 + h + 22, 360);
                   q.quadTo(200, 374, 200 - h - 22, 360);
                   q.closeSubpath();
               }),
               B);
    // The folds fan out with the skirt: o is -18, 0 and 18, so the right one runs from x = 212.6
    // at the top to 223.4 near the hem.
    for (int i = 0; i < 3; ++i) {
        const double o = -18 + 18 * i;
        p.line(path([o](QPainterPath &q) {
                   q.moveTo(200 + 0.7 * o, 318);
                   q.lineTo(200 + 1.3 * o, 364);
               }),
               mix(B, p.ink(), 0.14),
               1.3);
    }
}

// x is the middle of the foot. The shapes are not mirrored, so both shoes of a pair look the same
// way, and each kind's body ends at y = 416, which keeps the figure on one ground line. A kind
// that is neither boots nor sandals is drawn as sneakers.
void shoe(const Painter &p, QStringView kind, const QColor &skin, double x)
{
    if (kind == u"Boots") {
        const QColor boot = rgb(u"7A5340");
        p.material(rounded(x - 25, 368, 51, 48, 13), boot);
        p.line(path([x](QPainterPath &q) {
                   q.moveTo(x - 23, 408);
                   q.lineTo(x + 24, 408);
               }),
               mix(boot, p.ink(), 0.3),
               3);
        p.line(path([x](QPainterPath &q) {
                   q.moveTo(x - 20, 378);
                   q.lineTo(x + 20, 378);
               }),
               mix(boot, kWhite, 0.2),
               1.5);
    } else if (kind == u"Sandals") {
        // The foot goes down first, so that the sole and the strap lie over the skin.
        p.material(rounded(x - 22, 390, 45, 22, 10), skin);
        p.material(rounded(x - 25, 408, 51, 8, 4), rgb(u"9C7058"), false);
        p.line(path([x](QPainterPath &q) {
                   q.moveTo(x - 18, 399);
                   q.quadTo(x, 393, x + 18, 399);
               }),
               rgb(u"C98B5B"),
               4);
    } else {
        p.material(rounded(x - 25, 387, 53, 29, 12), rgb(u"F5EEE3"));
        p.line(path([x](QPainterPath &q) {
                   q.moveTo(x - 19, 407);
                   q.quadTo(x, 414, x + 23, 407);
               }),
               rgb(u"C7BFB2"),
               1.2);
        for (int y : { 394, 399 }) {
            p.line(path([x, y](QPainterPath &q) {
                       q.moveTo(x - 7, y);
                       q.lineTo(x + 8, y + 1);
                   }),
                   kWhite,
                   2);
        }
    }
}

} // namespace

void Wardrobe::legs(const CharacterLook &look, const Painter &p, const QColor &skin, double W)
{
    const double h = W / 2;
    // A dress leaves the legs bare whatever the bottom says.
    const QString bottom = look[u"top"_s] == u"Dress" ? u"Bare"_s : look[u"bottom"_s];
    // A bottom that matches none of the names tested here draws no leg at all, just the shoes.
    const bool bare = bottom == u"Shorts" || bottom == u"Skirt" || bottom == u"Bare";
    const bool trousers = bottom == u"Trousers" || bottom == u"Jeans";
    const bool shorts = bottom == u"Shorts";
    // The bottom colour only when something is drawn in it.
    const QColor B = trousers || shorts || bottom == u"Skirt" ? bottomOf(look) : QColor();
    if (bare) {
        // Skin comes before cloth and shoes: shorts and skirt cover its top, and the shoes cover
        // its end at y = 396.
        for (int d : { -1, 1 })
            p.material(rounded(200 + 30 * d - 12, 326, 24, 70, 11), skin);
    }
    for (int d : { -1, 1 }) {
        if (trousers)
            trouserLeg(p, B, h, d, bottom == u"Jeans");
        else if (shorts)
            shortsLeg(p, B, h, d);
    }
    if (bottom == u"Skirt")
        skirt(p, B, h);
    // Shoes come last so that they overlap the hems; boots start at y = 368, above the trouser hem
    // at about 390.
    const QString shoes = look[u"shoes"_s];
    for (int d : { -1, 1 })
        shoe(p, shoes, skin, 200 + 30 * d);
}

} // namespace df::motion
