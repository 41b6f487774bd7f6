// The animals' ears. Every kind but the hanging ones stands behind the head; both sides of a kind
// are mirror images about the centre line, so turned frames turn in opposite directions.
#include "character/figure_shapes.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/species.h"

#include <QPainter>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

constexpr double kDegrees = 180 / std::numbers::pi;
constexpr int kSides[] = { -1, 1 };

// An outer and an inner oval centred on x = c and 400 - c.
struct OvalPair
{
    double c;
    double top, width, height;
    double innerTop, innerWidth, innerHeight;
};

void ovalPairs(const Painter &p, const OvalPair &e, const QColor &outer, const QColor &inner)
{
    for (double c : { e.c, 400 - e.c }) {
        p.ellipse(outer, c - e.width / 2, e.top, e.width, e.height);
        p.ellipse(inner, c - e.innerWidth / 2, e.innerTop, e.innerWidth, e.innerHeight);
    }
}

// Ears that reach outward from (200 ± x, y), turned by s · angle: the outer oval spans
// [lead, lead + width] outward from the origin, the inner one [innerLead, innerLead + width].
struct FlapShape
{
    double x, y;
    double lead, top, width, height;
    double innerLead, innerTop, innerWidth, innerHeight;
};

// The ears move only as a whole: each side is one image, turned into place.
void flaps(
    const Painter &p, const FlapShape &f, double angle, const QColor &outer, const QColor &inner)
{
    for (int s : kSides) {
        // The left ear's oval is the right one's mirror: its left edge is -(lead + width).
        const auto left = [s](double lead, double width) { return s > 0 ? lead : -lead - width; };
        const QRectF box(left(f.lead, f.width), f.top, f.width, f.height);
        const QRectF inside(
            left(f.innerLead, f.innerWidth), f.innerTop, f.innerWidth, f.innerHeight);
        QTransform place;
        place.translate(200 + f.x * s, f.y);
        place.rotate(s * angle * kDegrees);
        p.layer(
            u"ear/%1/%2/%3/%4"_s.arg(f.width).arg(outer.name(), inner.name()).arg(s),
            box.adjusted(-3, -3, 3, 3),
            [&](const Painter &q) {
                q.ellipse(outer, box.x(), box.y(), box.width(), box.height());
                q.ellipse(inner, inside.x(), inside.y(), inside.width(), inside.height());
            },
            place);
    }
}

} // namespace

void CharacterRenderer::ears(
    const Painter &p, const Species &species, const QColor &outer, const QColor &inner, double t)
{
    QPainter &canvas = p.canvas();
    const QString &kind = species.ear;
    if (kind == u"pointy") {
        for (int s : kSides) {
            canvas.save();
            canvas.translate(200, 0);
            canvas.scale(s, 1);
            p.material(shapes::pointyEar(), outer);
            p.material(shapes::pointyEarInner(), inner);
            canvas.restore();
        }
    } else if (kind == u"round") {
        ovalPairs(p, { 124, 82, 64, 62, 95, 38, 36 }, outer, inner);
    } else if (kind == u"big") {
        ovalPairs(p, { 112, 70, 104, 100, 88, 68, 64 }, outer, inner);
    } else if (kind == u"tiny") {
        ovalPairs(p, { 138, 94, 36, 32, 101, 20, 18 }, outer, inner);
    } else if (kind == u"elephant") {
        // The flaps swing slowly, in opposite directions.
        flaps(p,
              { 88, 168, -6, -62, 90, 126, 6, -44, 64, 92 },
              0.05 * std::sin(1.4 * t),
              outer,
              inner);
    } else if (kind == u"side") {
        flaps(p, { 86, 126, 0, -20, 66, 40, 10, -11, 44, 22 }, 0.5, outer, inner);
    } else if (kind == u"tufts") {
        for (int s : kSides) {
            p.material(path([s](QPainterPath &q) {
                           q.moveTo(200 + 60 * s, 112);
                           q.lineTo(200 + 92 * s, 70);
                           q.lineTo(200 + 96 * s, 130);
                           q.closeSubpath();
                       }),
                       outer);
        }
    }
}

void CharacterRenderer::floppyEars(const Painter &p, const QColor &colour, double t)
{
    // Hung from their tops, their lower ends turned in toward the face, swaying a little.
    const double turn = 0.28 + 0.04 * std::sin(1.5 * t);
    for (int s : kSides) {
        QTransform place;
        place.translate(200 + 84 * s, 116);
        place.rotate(s * turn * kDegrees);
        p.layer(
            u"floppy/"_s + colour.name(),
            QRectF(-26, -12, 52, 104),
            [&colour](const Painter &q) { q.ellipse(colour, -22, -8, 44, 96); },
            place);
    }
}

} // namespace df::motion
