#pragma once
// Colour emoji as pictures made once per font and kept. Qt keeps no glyphs of a colour bitmap
// font drawn at another size than its own (the emoji font's only size is 109 pixels), so each
// time it shapes text it decodes every such glyph's picture again: a moment full of flags,
// families or kisses cost milliseconds a character on every layout. A text document (or a text
// block) shows each emoji as an object of this kind instead: each cluster is laid out once for its
// font, and drawn once for its size and colour from that layout. A colour emoji is measured
// without Qt laying it out (which decodes its pictures): its emoji from the colour font's tables,
// and what the colour font lacks (a mark after it, the emoji selector before a joiner) from the
// text font, in the pieces Qt shapes apart. Past the pictures one turn of the event loop may make,
// an emoji shows a faint mark where its picture will stand, and the view that painted it paints
// again on a later turn (putOff).
//
// The program makes one EmojiPictures and hands it to the views that draw text; a test makes its
// own. It belongs to the thread that made it.

#include <QFont>
#include <QStringView>
#include <QTextFormat>
#include <memory>
#include <vector>

class QTextCursor;
class QTextDocument;

namespace df::kit {

// The object type of an emoji in a text document.
inline constexpr int kEmojiObject = QTextFormat::UserObject + 17;

// The pictures one turn of the event loop makes: a moment of emoji never drawn before shows over a
// few turns instead of holding one up.
inline constexpr int kEmojiPicturesPerTurn = 16;

// The colour emoji font.
QString emojiFamily();

// Whether `cluster` (one character as people count them) shows in colour, from the colour emoji
// font: a character whose own presentation is the emoji one, or one with the emoji selector, a
// keycap, a flag or a skin tone; not one that asks for the text presentation.
bool isColourEmoji(QStringView cluster);

// Whether `cluster` shows as a kept picture: a colour emoji, or a pictograph in its text
// presentation, which a text font may not have (then Qt draws it from the colour font too).
bool isEmojiPicture(QStringView cluster);

// The format of the object that shows `cluster` in `font`. `scale` is what the painter's own
// scale adds to the device's pixel ratio where the object is drawn (a text block laid out at one
// size and drawn at another), so its picture is made at the size it shows.
QTextCharFormat emojiFormat(const QString &cluster, const QFont &font, double scale = 1);

// What the breaks in a text become in a document.
enum class EmojiTextBreaks {
    // A line feed or a paragraph separator starts a block; a carriage return ends a line in it.
    Blocks,
    // A carriage return, a paragraph separator or a frame mark ends a line instead of starting a
    // block, for a document of one block.
    InBlock,
};

// Puts `text` at `cursor` in one change (the document is laid out once, not after each piece):
// runs of plain text in `font`, each emoji the object that shows it (`scale` as for emojiFormat).
// `toText`, when given, gets the place in `text` of each character put in, then the text's end.
void insertEmojiText(QTextCursor &cursor,
                     const QString &text,
                     const QFont &font,
                     EmojiTextBreaks breaks,
                     double scale = 1,
                     std::vector<int> *toText = nullptr);

class EmojiPictures
{
public:
    // 2,048 layouts and as many pictures are kept; past that the one used longest ago goes.
    EmojiPictures();
    ~EmojiPictures();
    EmojiPictures(const EmojiPictures &) = delete;
    EmojiPictures &operator=(const EmojiPictures &) = delete;

    // How far `text` in `font` advances, its emoji measured once and kept: as Qt measures it
    // whole (the emoji in the colour font), but for kerning across an emoji, which fonts do not
    // have.
    double advanceOf(const QString &text, const QFont &font);
    // `text` cut with `ellipsis` to fit `width` in `font`, a whole character (an emoji sequence,
    // a flag) at a time, each emoji measured as its picture; nothing when not even the ellipsis
    // fits.
    QString elided(const QString &text,
                   const QFont &font,
                   double width,
                   const QString &ellipsis = QStringLiteral("…"));

    // Lets `document` show emoji objects drawn from these pictures; they must outlive it.
    void showIn(QTextDocument &document);

    // How many emoji have been laid out by Qt, and how many pictures made, by this object, for
    // tests.
    int layoutsMade() const;
    int picturesMade() const;
    // How many times an emoji showed its mark because this turn had made its share of pictures:
    // a view that saw it grow while it painted paints again on a later turn.
    int putOff() const;
    // How many pictures are kept (the least recently drawn goes first), for tests.
    void keep(int count);

private:
    struct Kept;
    std::unique_ptr<Kept> _kept;
};

} // namespace df::kit
