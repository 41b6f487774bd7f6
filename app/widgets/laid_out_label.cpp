/*
 * Sizes, painting and mouse hits all go through laidOut(), which builds a document for a width and
 * keeps the newest few until the text, font, wrapping or picture store changes. Kept lines carry
 * no alignment of their own: painting and cursorAt() both call placeLines() and originOf() with
 * the same values first, so a click lands on the character drawn there. The selection is a pair of
 * places in text(), and Laid's toText maps them to and from places in the document, where an emoji
 * may take a different number of places.
 */
#include "widgets/laid_out_label.h"

#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace df {
namespace {

// The widths kept laid out: a bubble asks for its widest, its own and, while it is resized, one
// more.
constexpr size_t kKeptWidths = 3;

// Wider than any screen: a line that does not wrap.
constexpr int kUnbounded = 1 << 20;

int horizontalMargins(const QWidget &widget)
{
    const QMargins margins = widget.contentsMargins();
    return margins.left() + margins.right();
}

int verticalMargins(const QWidget &widget)
{
    const QMargins margins = widget.contentsMargins();
    return margins.top() + margins.bottom();
}

// Where the laid-out text starts in the widget.
QPointF originOf(const QRect &contents, Qt::Alignment alignment, int height)
{
    double y = contents.top();
    // QRect::bottom() is the last row inside, hence the 1 added. Contents 30 high from 0 with text
    // 20 high start the text at 10 for the bottom and at 5 for the middle.
    if (alignment & Qt::AlignBottom)
        y = contents.bottom() + 1 - height;
    else if (alignment & Qt::AlignVCenter)
        y = contents.top() + (contents.height() - height) / 2.0;
    // The left edge whatever the alignment: placeLines() has already moved the lines sideways
    // within the width.
    return { double(contents.left()), y };
}

} // namespace

struct LaidOutLabel::Laid
{
    int width = 0; // the contents' width it was laid out at
    std::unique_ptr<QTextDocument> document;
    std::vector<int> toText; // for each place in the document, its place in the text

    // The first document place that stands for `textPlace` or a later one, found by a binary
    // search, so toText must never decrease. With toText {0, 2, 3}, text places 1 and 2 both give
    // document place 1. A place past the last entry gives toText's size.
    int placeOf(int textPlace) const
    {
        return int(std::lower_bound(toText.begin(), toText.end(), textPlace) - toText.begin());
    }
    int height = 0;
    double widest = 0; // the widest line's own width
    bool wrapped = false; // a line ended where the text has no line break
};

LaidOutLabel::LaidOutLabel(const QString &text, QWidget *parent, bool wrap)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(wrap);
    setText(text);
}

// Defined here because the header only declares Laid, and destroying the kept layouts needs the
// whole type.
LaidOutLabel::~LaidOutLabel() = default;

void LaidOutLabel::setSelectable(bool selectable)
{
    _selectable = selectable;
    _anchor = _cursor = 0;
    // Copy and select all come in as key presses, which need the focus a click gives.
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    update();
}

// The places are clamped because a new text does not reset the selection: with the anchor at 8,
// the cursor at 3 and a text now 5 long, this gives the characters from 3 to 5.
QString LaidOutLabel::selectedText() const
{
    const QString all = text();
    const int from = std::clamp(std::min(_anchor, _cursor), 0, int(all.size()));
    const int to = std::clamp(std::max(_anchor, _cursor), from, int(all.size()));
    return all.mid(from, to - from);
}

// The reference lasts until its layout is dropped, which a later call may do: when something the
// layouts depend on has changed, or when another width pushes out the oldest. Use it before asking
// for another width.
const LaidOutLabel::Laid &LaidOutLabel::laidOut(int width) const
{
    // Margins wider than the label would give a negative width, and a text width of -1 tells the
    // document not to wrap at all.
    width = std::max(width, 1);
    const QString shownText = text();
    kit::EmojiPictures &pictures = EmojiScope::of(this);
    // QLabel's setText() is not virtual, so a change is found by comparing on each call and not by
    // being told of it.
    if (shownText != _laidText || font() != _laidFont || wordWrap() != _laidWrap
        || &pictures != _laidPictures) {
        _laid.clear();
        _laidPictures = &pictures;
        _laidText = shownText;
        _laidFont = font();
        _laidWrap = wordWrap();
    }
    // Lines are laid out from the left and placed for the alignment when drawn, so lines that
    // nowhere break for the width are the same at any width that holds them.
    for (const auto &laid : _laid) {
        if (laid->width == width || (!laid->wrapped && laid->widest <= width))
            return *laid;
    }

    auto laid = std::make_unique<Laid>();
    laid->width = width;
    laid->document = emojiDocumentOf(pictures, shownText, font(), wordWrap(), &laid->toText);
    laid->document->setTextWidth(width);
    // Asking for the size makes the document finish its layout, so the lines read below are there.
    const double y = laid->document->size().height();
    for (QTextBlock block = laid->document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        laid->wrapped = laid->wrapped || layout->lineCount() > 1;
        for (int i = 0; i < layout->lineCount(); ++i)
            laid->widest = std::max(laid->widest, layout->lineAt(i).naturalTextWidth());
    }
    laid->height = int(std::ceil(y));
    ++_made;
    // The front is the layout made first. Being used again does not move a layout back, so age
    // decides and not last use.
    if (_laid.size() == kKeptWidths)
        _laid.erase(_laid.begin());
    _laid.push_back(std::move(laid));
    return *_laid.back();
}

int LaidOutLabel::naturalWidth(int maxWidth) const
{
    const int margins = horizontalMargins(*this);
    const Laid &laid = laidOut(maxWidth - margins);
    if (laid.wrapped)
        return maxWidth;
    // A widest line of 83.2 with margins of 10 gives 84 + 1 + 10 = 95, unless `maxWidth` is less.
    return std::min(maxWidth, int(std::ceil(laid.widest)) + 1 + margins);
}

bool LaidOutLabel::hasHeightForWidth() const
{
    return wordWrap();
}

int LaidOutLabel::heightForWidth(int width) const
{
    if (text().isEmpty())
        return verticalMargins(*this);
    return laidOut(width - horizontalMargins(*this)).height + verticalMargins(*this);
}

QSize LaidOutLabel::sizeHint() const
{
    const int margins = horizontalMargins(*this);
    if (text().isEmpty())
        return { margins, verticalMargins(*this) };
    // Wrapped lines are laid out as wide as the label may be, else about eighty characters.
    int widest = kUnbounded;
    if (wordWrap()) {
        widest = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth()
                                                  : fontMetrics().averageCharWidth() * 80 + margins;
    }
    const int width = naturalWidth(widest);
    // Asks again for a width the layout naturalWidth() just used can serve, so the height costs no
    // second layout.
    const Laid &laid = laidOut((wordWrap() ? width : widest) - margins);
    return { width, laid.height + verticalMargins(*this) };
}

// A wrapping label may shrink to about one line's height each way, as it can break inside a word;
// one that does not wrap needs its whole size.
QSize LaidOutLabel::minimumSizeHint() const
{
    if (!wordWrap())
        return sizeHint();
    return { fontMetrics().height() + horizontalMargins(*this),
             fontMetrics().height() + verticalMargins(*this) };
}

void LaidOutLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    if (text().isEmpty())
        return;
    const QRect contents = contentsRect();
    const Laid &laid = laidOut(contents.width());
    // Done on every paint, since one kept layout can serve several widths and the alignment may
    // have changed since.
    placeLines(
        *laid.document, contents.width(), QStyle::visualAlignment(textDirection(), alignment()));
    const QPointF origin = originOf(contents, alignment(), laid.height);
    const int from = laid.placeOf(std::min(_anchor, _cursor));
    const int to = laid.placeOf(std::max(_anchor, _cursor));
    painter.setPen(palette().color(foregroundRole()));
    kit::EmojiPictures &pictures = *_laidPictures;
    // Read before drawing and compared after it: a higher count means this paint left pictures
    // waiting. The update is queued so that it runs after this paint has ended.
    const int putOff = pictures.putOff();
    for (QTextBlock block = laid.document->begin(); block.isValid(); block = block.next()) {
        QList<QTextLayout::FormatRange> selection;
        // The selection is cut to the block and counted from its start. For a selection from 4 to
        // 12, a block at 10 that is 6 long gets 0 to 2; a block outside the selection ends up with
        // start not below end and gets none.
        const int start = std::max(from, block.position()) - block.position();
        const int end = std::min(to, block.position() + block.length()) - block.position();
        if (_selectable && start < end) {
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = end - start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selection << range;
        }
        block.layout()->draw(&painter, origin, selection);
    }
    // Emoji whose pictures this turn had no room to make show a mark: they show on a later turn.
    if (pictures.putOff() != putOff)
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
}

// Goes by the text and not by the widget's own direction, so right-to-left text in a left-aligned
// label stands at the right.
Qt::LayoutDirection LaidOutLabel::textDirection() const
{
    return text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// A point above the text counts as in the first line, and one below the last line gives the end of
// the text.
int LaidOutLabel::cursorAt(QPoint at) const
{
    const QRect contents = contentsRect();
    const Laid &laid = laidOut(contents.width());
    placeLines(
        *laid.document, contents.width(), QStyle::visualAlignment(textDirection(), alignment()));
    const QPointF point = QPointF(at) - originOf(contents, alignment(), laid.height);
    for (QTextBlock block = laid.document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        const QPointF inside = point - layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Lines run downwards, so the first one whose bottom lies below the point is the one
            // wanted.
            if (inside.y() < line.y() + line.height()) {
                const int place = block.position() + line.xToCursor(inside.x());
                return laid.toText[size_t(std::clamp(place, 0, int(laid.toText.size()) - 1))];
            }
        }
    }
    return int(text().size());
}

void LaidOutLabel::mousePressEvent(QMouseEvent *event)
{
    if (!_selectable || event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    _anchor = _cursor = cursorAt(event->position().toPoint());
    update();
}

void LaidOutLabel::mouseMoveEvent(QMouseEvent *event)
{
    // A move event names no single button, so the held ones are asked for.
    if (!_selectable || !(event->buttons() & Qt::LeftButton)) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    _cursor = cursorAt(event->position().toPoint());
    update();
}

void LaidOutLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!_selectable || event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    const QString all = text();
    const int at = cursorAt(event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, all);
    words.setPosition(std::min(at, int(all.size())));
    // In "one two", a double click at 5 goes back to 4 and on to 7, selecting "two". On a boundary
    // the word starts right there, so at 3 only the space is selected.
    const qsizetype start = words.isAtBoundary() ? at : words.toPreviousBoundary();
    // Looking backwards moved the finder, so it is set again before looking forwards.
    words.setPosition(std::min(at, int(all.size())));
    const qsizetype end = words.toNextBoundary();
    _anchor = int(std::max<qsizetype>(start, 0));
    // At the end of the text there is no next boundary and the finder answers -1.
    _cursor = int(end < 0 ? all.size() : end);
    update();
}

void LaidOutLabel::keyPressEvent(QKeyEvent *event)
{
    if (_selectable && event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (_selectable && event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LaidOutLabel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!_selectable) {
        QLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction *copying = menu.addAction(tr("Copy"), this, [this] { copy(); });
    copying->setEnabled(_anchor != _cursor);
    menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

void LaidOutLabel::selectAll()
{
    _anchor = 0;
    _cursor = int(text().size());
    update();
}

void LaidOutLabel::copy() const
{
    const QString chosen = selectedText();
    // With nothing selected, what the clipboard holds is left alone.
    if (!chosen.isEmpty())
        QApplication::clipboard()->setText(chosen);
}

} // namespace df
