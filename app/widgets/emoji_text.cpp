/*
 * Lays text out in a QTextDocument whose emoji are objects, then places and paints its lines by
 * hand to match QPainter::drawText. EmojiText keeps the document between calls: laidOut rebuilds
 * or rewraps it only when an input changed, stackLines sets the heights, placeLines the horizontal
 * places, and draw paints the blocks. Both placing steps overwrite line positions in the kept
 * document, so they run again for each draw.
 */
#include "widgets/emoji_text.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace df {
namespace {

// Wider than any screen: a line that does not wrap.
constexpr double kOneLine = 1 << 20;

// Takes the text's own width, not the line's set width, which is huge when nothing wraps.
double widestLineOf(const QTextDocument &document)
{
    double widest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
    }
    return widest;
}

// Puts the lines one under the other as drawText does, each as high as its glyphs (the document
// rounds each line's height) with at least the font's descent under its baseline (a line of emoji
// alone has none of its own), and gives their height together.
double stackLines(QTextDocument &document)
{
    const double descent = QFontMetricsF(document.defaultFont()).descent();
    double y = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            // A line's position is relative to its block, so the block's own top is taken off:
            // with `y` at 18 and a block at 20 the line goes to -2. Since `y` starts from zero
            // each time, stacking twice gives the same result.
            line.setPosition(QPointF(line.x(), y - layout->position().y()));
            y += line.ascent() + std::max(line.descent(), descent);
        }
    }
    return y;
}

// A forced direction wins, then right-to-left text; otherwise the painter's direction decides.
Qt::LayoutDirection drawnDirection(const QString &text, const QPainter &painter, int flags)
{
    if (flags & Qt::TextForceLeftToRight)
        return Qt::LeftToRight;
    if (flags & Qt::TextForceRightToLeft)
        return Qt::RightToLeft;
    return text.isRightToLeft() ? Qt::RightToLeft : painter.layoutDirection();
}

} // namespace

std::unique_ptr<QTextDocument> emojiDocumentOf(kit::EmojiPictures &pictures,
                                               const QString &text,
                                               const QFont &font,
                                               bool wrap,
                                               std::vector<int> *toText)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    // Absolute left keeps right-to-left text at the left too; placeLines does the aligning
    // afterwards.
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    if (toText)
        toText->clear();
    QTextCursor cursor(document.get());
    // A new paragraph starts a block; other breaks stay inside the line, as a QLabel keeps them.
    kit::insertEmojiText(cursor, text, font, kit::EmojiTextBreaks::Blocks, 1, toText);
    pictures.showIn(*document);
    // Painting and hit tests use the lines' glyphs as shaped, instead of shaping again.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    return document;
}

EmojiText::EmojiText(QString text)
    : _text(std::move(text))
{ }

// Defined here, where QTextDocument is complete: the header only declares it, and the unique_ptr
// needs the whole type to delete it.
EmojiText::~EmojiText() = default;
EmojiText::EmojiText(EmojiText &&) noexcept = default;
EmojiText &EmojiText::operator=(EmojiText &&) noexcept = default;

void EmojiText::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    // laidOut does not compare texts, so dropping the document here is what makes it take the new
    // one.
    _document.reset();
}

QTextDocument &
EmojiText::laidOut(kit::EmojiPictures &pictures, const QFont &font, double width, int flags)
{
    const bool wrap = flags & Qt::TextWordWrap;
    // Lines that do not wrap are the same at any width.
    const double lineWidth = wrap ? std::max(width, 1.0) : kOneLine;
    // These inputs are built into the document, so a change needs a new one; a new width only
    // needs the lines broken again.
    if (!_document || font != _font || wrap != _wrap || &pictures != _pictures) {
        _document = emojiDocumentOf(pictures, _text, font, wrap);
        _pictures = &pictures;
        _font = font;
        _wrap = wrap;
        // No line width is below 1, so -1 forces the layout below. Text that does not wrap, drawn
        // in boxes 80 and then 120 wide, is laid out once; wrapped text twice.
        _width = -1;
    }
    if (lineWidth != _width) {
        _document->setTextWidth(lineWidth);
        _width = lineWidth;
        ++_made;
    }
    return *_document;
}

// In a width of 100, centred lines of 40 and 60 start at 30 and 20, giving the span 20 to 80. A
// centred line of 120 starts at -10, which draw notices as spilling out. Each line's height in the
// stack is kept.
std::pair<double, double> placeLines(QTextDocument &document, double width, Qt::Alignment across)
{
    double left = width;
    double right = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            const double room = width - line.naturalTextWidth();
            double x = 0;
            if (across & Qt::AlignRight)
                x = room;
            else if (across & Qt::AlignHCenter)
                x = room / 2;
            line.setPosition(QPointF(x, line.y()));
            left = std::min(left, x);
            right = std::max(right, x + line.naturalTextWidth());
        }
    }
    return { left, right };
}

// Only the wrap flag matters here; without it `width` has no effect. Lines are stacked to get the
// same height that draw uses.
QSizeF EmojiText::size(kit::EmojiPictures &pictures, const QFont &font, double width, int flags)
{
    QTextDocument &document = laidOut(pictures, font, width, flags);
    return { widestLineOf(document), stackLines(document) };
}

bool EmojiText::draw(kit::EmojiPictures &pictures, QPainter &painter, const QRectF &box, int flags)
{
    if (_text.isEmpty())
        return true;
    QTextDocument &document = laidOut(pictures, painter.font(), box.width(), flags);
    const Qt::LayoutDirection direction = drawnDirection(_text, painter, flags);
    // Swaps left and right for right-to-left text unless the alignment is absolute, so placeLines
    // gets a plain side.
    const Qt::Alignment align = QStyle::visualAlignment(direction, Qt::Alignment(flags));
    const double height = stackLines(document);
    double top = box.top();
    // Text 18 high in a box 30 high starts 6 below the top when centred, 12 below when at the
    // bottom.
    if (align & Qt::AlignBottom)
        top = box.bottom() - height;
    else if (align & Qt::AlignVCenter)
        top = box.top() + (box.height() - height) / 2;
    const auto [left, right] = placeLines(document, box.width(), align);
    const QRectF bounds(box.left() + left, top, right - left, height);
    // Clips only when the text spills out of the box and the caller has not allowed that.
    const bool clip = !(flags & Qt::TextDontClip) && !box.contains(bounds);
    painter.save();
    if (clip)
        painter.setClipRect(box, Qt::IntersectClip);
    // Compared with the count after drawing: any change means a picture was put off during this
    // draw, whatever was put off before it.
    const int putOff = pictures.putOff();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        block.layout()->draw(&painter, QPointF(box.left(), top));
    painter.restore();
    return pictures.putOff() == putOff;
}

bool drawEmojiText(kit::EmojiPictures &pictures,
                   QPainter &painter,
                   const QRectF &box,
                   int flags,
                   const QString &text)
{
    // Nothing is kept, so each call pays for a full layout; text painted often is better held in
    // an EmojiText.
    EmojiText once(text);
    return once.draw(pictures, painter, box, flags);
}

QString
elidedEmojiText(kit::EmojiPictures &pictures, const QString &text, const QFont &font, double width)
{
    return pictures.elided(text, font, width, QString(QChar(0x2026)));
}

void paintAgainLater(QWidget *widget)
{
    // Queued, so the update is asked for after the current paint has returned. The widget is also
    // the call's context: if it is destroyed first, the call is dropped.
    QMetaObject::invokeMethod(
        widget, [widget] { widget->update(); }, Qt::QueuedConnection);
}

} // namespace df
