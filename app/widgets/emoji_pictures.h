#pragma once
// Colour emoji as pictures made once per font and kept. Qt keeps no glyphs of a colour bitmap
// font drawn at another size than its own (the emoji font's only size is 109 pixels), so each
// time it shapes text it decodes every such glyph's picture again: a moment full of flags,
// families or kisses cost milliseconds a character on every layout. A text document shows each
// emoji as an object of this kind instead, measured and drawn from what was kept.

#include <QFont>
#include <QStringView>
#include <QTextFormat>

class QTextDocument;

namespace df {

// The object type of an emoji in a text document.
inline constexpr int kEmojiObject = QTextFormat::UserObject + 17;

// Whether `cluster` (one character as people count them) is drawn from the colour emoji font:
// it holds a pictograph, flag letter, skin tone or the emoji form of a symbol.
bool isColourEmoji(QStringView cluster);

// The format of the object that shows `cluster` in `font`.
QTextCharFormat emojiFormat(const QString &cluster, const QFont &font);

// How far `text` in `font` advances, its colour emoji measured once and kept: as Qt measures it
// whole, but for kerning across an emoji, which fonts do not have.
double advanceOf(const QString &text, const QFont &font);

// Lets `document` show emoji objects.
void showEmojiIn(QTextDocument &document);

// How many emoji pictures have been made since the program started, for tests.
int emojiPicturesMade();

} // namespace df
