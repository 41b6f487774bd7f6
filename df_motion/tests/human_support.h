#pragma once
// Helpers of the drawn people's tests: frames of a look recorded or rendered, and the operations
// of one colour. Fixture looks use an id without a preset, so only the defaults and the given
// traits dress them.

#include "drawing_support.h"

#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>

namespace humans {

using df::motion::CharacterLook;
using df::testing::PaintOp;

inline CharacterLook person(const CharacterLook::Traits &traits,
                            const QString &id = QStringLiteral("human-9"),
                            int style = 0)
{
    return CharacterLook(id, style, traits);
}

// The figure alone (no shadow, props or effects) with a rig, recorded in design units.
inline drawing::Ops figureOps(const CharacterLook &look,
                              const df::motion::Rig &rig = drawing::restRig())
{
    return drawing::record(drawing::figure(look.style(), [&](const df::motion::Painter &p) {
        df::motion::CharacterRenderer::human(look, p, rig);
    }));
}

// The still frame of a look through the renderer, `scale` pixels per design unit.
inline QImage still(const CharacterLook &look, double scale = 1)
{
    const QSize size(qRound(400 * scale), qRound(460 * scale));
    return drawing::render(
        [&](QPainter &canvas) {
            df::motion::DrawOptions o;
            o.still = true;
            df::motion::CharacterRenderer::draw(canvas, QSizeF(size), look, o);
        },
        size);
}

inline bool hasColour(const PaintOp &op, const QColor &colour)
{
    return op.kind == PaintOp::Kind::Path && drawing::sameColour(drawing::colourOf(op), colour);
}

// The indices of the operations that fill (or stroke) in `colour`.
inline std::vector<size_t>
indicesOf(const drawing::Ops &ops, const QColor &colour, bool fills = true)
{
    std::vector<size_t> found;
    for (size_t i = 0; i < ops.size(); ++i) {
        if (hasColour(ops[i], colour) && ops[i].fills() == fills)
            found.push_back(i);
    }
    return found;
}

inline bool near(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace humans
