#pragma once
// A short text painted with a QPainter (a button's emoji, a rising reaction, a name on a tile),
// its emoji drawn from the kept pictures (df_motion/kit/emoji_pictures.h) as a LaidOutLabel draws a
// friend's words. QPainter::drawText takes each character from the first font that has it: a text
// font with outline emoji (DejaVu Sans has 😂 and ❤) draws them grey in the pen's colour. Laid
// out once for each font, width and set of flags, and kept to paint from.

#include <QFont>
#include <QRectF>
#include <QString>
#include <df_motion/kit/emoji_pictures.h>
#include <memory>
#include <utility>
#include <vector>

class QPainter;
class QTextDocument;
class QWidget;

namespace df {

class EmojiText
{
public:
    explicit EmojiText(QString text = {});
    ~EmojiText();
    EmojiText(EmojiText &&) noexcept;
    EmojiText &operator=(EmojiText &&) noexcept;

    const QString &text() const { return _text; }
    void setText(const QString &text);

    // Draws in the painter's font and pen where QPainter::drawText puts text in `box` with the
    // same flags: the alignment, Qt::TextWordWrap, Qt::TextDontClip and the forced directions,
    // its emoji from `pictures` (the view's: EmojiScope::of). False when an emoji showed the mark
    // of a picture this turn had no room to make: paint again on a later turn (paintAgainLater).
    bool draw(kit::EmojiPictures &pictures,
              QPainter &painter,
              const QRectF &box,
              int flags = Qt::AlignCenter);
    // The room the text takes in `font`, its lines wrapped at `width` when `flags` wrap.
    QSizeF size(kit::EmojiPictures &pictures, const QFont &font, double width = 0, int flags = 0);
    // How many times the text has been laid out, for tests.
    int layoutsMade() const { return _made; }

private:
    QTextDocument &
    laidOut(kit::EmojiPictures &pictures, const QFont &font, double width, int flags);

    QString _text;
    kit::EmojiPictures *_pictures = nullptr; // whose objects the document shows
    QFont _font;
    double _width = -1;
    bool _wrap = false;
    std::unique_ptr<QTextDocument> _document;
    int _made = 0;
};

// `text` as a document: a block for each of its lines, and each emoji an object drawn from a
// kept picture (the way LaidOutLabel and EmojiText lay out). `toText`, when given, gets for each
// place in the document its place in `text`.
std::unique_ptr<QTextDocument> emojiDocumentOf(kit::EmojiPictures &pictures,
                                               const QString &text,
                                               const QFont &font,
                                               bool wrap,
                                               std::vector<int> *toText = nullptr);

// Moves each line of a laid-out `document` across `width` as `across` (a visual alignment) says;
// gives the span the lines then cover, from the left of the first to the right of the last.
std::pair<double, double> placeLines(QTextDocument &document, double width, Qt::Alignment across);

// Draws `text` once as EmojiText does, laid out for this call alone.
bool drawEmojiText(kit::EmojiPictures &pictures,
                   QPainter &painter,
                   const QRectF &box,
                   int flags,
                   const QString &text);

// `text` cut with an ellipsis to fit `width` in `font`, a whole character (an emoji sequence,
// a flag) at a time, each emoji measured as its picture.
QString
elidedEmojiText(kit::EmojiPictures &pictures, const QString &text, const QFont &font, double width);

// Paints `widget` again on a later turn, for a draw that returned false.
void paintAgainLater(QWidget *widget);

} // namespace df
