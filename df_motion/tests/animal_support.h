#pragma once
// Helpers of the animal tests: a table row by id, and the species routine drawn alone, exactly,
// in design space.
#include "drawing_support.h"

#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_motion/character/species.h>
#include <df_testkit/testkit.h>
#include <numbers>
#include <optional>

namespace animals {

inline const df::motion::Species &row(QStringView id)
{
    const df::motion::Species *s = df::motion::findSpecies(id);
    if (!s)
        throw std::invalid_argument("no such animal");
    return *s;
}

inline drawing::Draw
species(const df::motion::Species &s, const df::motion::Rig &rig, double t = 0, int style = 0)
{
    return drawing::figure(style, [s, rig, t, style](const df::motion::Painter &p) {
        df::motion::CharacterRenderer::species(
            df::motion::CharacterLook(QStringLiteral("fox"), style), p, rig, s, t);
    });
}

inline drawing::Ops
record(const df::motion::Species &s, const df::motion::Rig &rig, double t = 0, int style = 0)
{
    return drawing::record(species(s, rig, t, style));
}

inline QImage
render(const df::motion::Species &s, const df::motion::Rig &rig, double t = 0, int style = 0)
{
    return drawing::render(species(s, rig, t, style));
}

// A whole frame through the renderer entry on a 400 × 460 canvas, so design units are pixels.
inline drawing::Ops
frame(const QString &id, const df::motion::DrawOptions &options = {}, int style = 0)
{
    return drawing::record([&](QPainter &canvas) {
        df::motion::CharacterRenderer::draw(
            canvas, QSizeF(400, 460), df::motion::CharacterLook(id, style), options);
    });
}

inline bool isColour(const df::testing::PaintOp &op, const QColor &colour)
{
    return op.kind == df::testing::PaintOp::Kind::Path
        && drawing::sameColour(drawing::colourOf(op), colour);
}

} // namespace animals
