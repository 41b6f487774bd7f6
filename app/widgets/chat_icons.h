#pragma once
// The few glyphs of the chat pane, drawn rather than taken from a font that may lack them.

#include <QColor>
#include <QIcon>

namespace df {

enum class ChatGlyph { clock, eye, pinOutline, pinFilled, dots, cross };

QIcon chatIcon(ChatGlyph glyph, const QColor &colour, int side = 18);

} // namespace df
