#pragma once
// The few glyphs of the friend views, drawn rather than taken from a font that may lack them.

#include <QColor>
#include <QIcon>

namespace df {

enum class FriendGlyph { check, group, addGroup };

QIcon friendIcon(FriendGlyph glyph, const QColor &colour, int side);

} // namespace df
