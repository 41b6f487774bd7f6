#include "df_motion/kit/text_block.h"

#include "df_motion/kit/emoji_pictures.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QRawFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

namespace df::kit {
namespace {

// Text is laid out at one font size and scaled to the size asked for: QFont takes only whole
// pixel sizes, and a shrinking text needs fractional ones. Without hinting, glyph advances grow
// in proportion with the size, so the lines break the same at every size and zoom.
constexpr int kLayoutSize = 100;

// The font at the layout size; `factor` takes layout units to the canvas's.
QFont fontFor(const TextStyle &style, double factor)
{
    QFont font;
    if (!style.family.isEmpty())
        font.setFamily(style.family);
    font.setPixelSize(kLayoutSize);
    font.setWeight(QFont::Weight(std::clamp(style.weight, 1, 1000)));
    if (std::isfinite(style.letterSpacing) && style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing / factor);
    // Glyphs keep their outlines' positions at any scale, so text is laid out the same on every
    // screen and drawn the same at every zoom.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

namespace {

// The parts again with each word an item of its own, which Qt fills apart. Large or turned glyphs
// are filled as outlines a band of rows at a time, and every band walks all the outlines of what
// is filled: a word at a time, each band walks only that word's. Kept only where every glyph
// lies where it lay.
struct WordParts
{
    std::vector<std::unique_ptr<QTextLayout>> parts;
    // Per part and line, each word's ink in layout units.
    std::vector<std::vector<std::vector<QRectF>>> inks;
};

} // namespace

// A piece of the block laid out as one: its text as given, and the layout of it.
struct TextPart
{
    // With emoji drawn from pictures, the layout is a text document's only block, each emoji an
    // object in it; else a layout of its own.
    std::unique_ptr<QTextDocument> document;
    std::unique_ptr<QTextLayout> own;
    QString text;
    // For each place in the layout's text, its place in `text`; empty where they are the same.
    std::vector<int> toText;

    QTextLayout &layout() const { return own ? *own : *document->firstBlock().layout(); }
    // The layout's text: a document's block keeps its own, not the layout.
    QString laidText() const { return own ? own->text() : document->firstBlock().text(); }

    int textAt(int place) const
    {
        return toText.empty() ? place
                              : toText[size_t(std::clamp(place, 0, int(toText.size()) - 1))];
    }
};

struct TextBlock::Layout
{
    // The lines that fit, and when text was left over, the last line cut with "…" on its own.
    std::vector<std::unique_ptr<TextPart>> parts;
    EmojiPictures *pictures = nullptr;
    double factor = 1; // canvas units per layout unit
    double width = 0;
    double height = 0;
    int lines = 0;
    bool elided = false;
    QColor colour;
    // Made when first drawn wide enough to pay; null where words would move or none are apart.
    // A block is drawn by one thread at a time, as its QTextLayouts are.
    mutable std::unique_ptr<WordParts> words;
    mutable bool wordsTried = false;
};

namespace {

// Lays out `text` into `layout` at `width`, at most `maxLines` lines (0: all), stacking lines
// from `top` at `lineHeight` each (0: the font's own). Returns the bottom and whether text was
// left over.
std::pair<double, bool> layLines(QTextLayout &layout,
                                 qsizetype length,
                                 double width,
                                 int maxLines,
                                 double top,
                                 double lineHeight)
{
    layout.beginLayout();
    double y = top;
    int count = 0;
    bool leftOver = false;
    for (;;) {
        if (maxLines > 0 && count == maxLines) {
            const QTextLine last = layout.lineAt(count - 1);
            leftOver = last.textStart() + last.textLength() < length;
            break;
        }
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const double height = lineHeight > 0 ? lineHeight : line.height();
        // The font's own line sits in the middle of a taller or shorter line.
        line.setPosition(QPointF(0, y + (height - line.height()) / 2));
        y += height;
        ++count;
    }
    layout.endLayout();
    return { y, leftOver };
}

// Lays out nothing: the block lays its one block out itself. It only hands the emoji objects'
// sizes and drawing to their handler.
class OwnLines : public QAbstractTextDocumentLayout
{
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;

    // Standing on the baseline with the colour font's descent under it, as Qt lays an emoji out
    // in a line: a line of emoji alone is as high as Qt makes it.
    void resizeInlineObject(QTextInlineObject item,
                            int posInDocument,
                            const QTextFormat &format) override
    {
        QAbstractTextDocumentLayout::resizeInlineObject(item, posInDocument, format);
        const QFont font = format.toCharFormat().font();
        QFont colour = font;
        colour.setFamilies(QStringList { emojiFamily() } + font.families());
        item.setDescent(std::max(QFontMetricsF(colour).descent(), QFontMetricsF(font).descent()));
    }

    void draw(QPainter *, const PaintContext &) override { }
    int hitTest(const QPointF &, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame *) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock &) const override { return {}; }

protected:
    void documentChanged(int, int, int) override { }
};

bool hasEmojiPictures(const QString &text)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1;
         end = characters.toNextBoundary()) {
        if (isEmojiPicture(QStringView(text).mid(start, end - start)))
            return true;
        start = end;
    }
    return false;
}

// `text` as a document of one block, each emoji an object drawn from `pictures`: measuring and
// drawing it then decode no colour glyph again. `factor` is what the block's drawing scales it
// by.
void fillDocument(TextPart &part, const QFont &font, EmojiPictures &pictures, double factor)
{
    part.document = std::make_unique<QTextDocument>();
    QTextDocument &document = *part.document;
    document.setUndoRedoEnabled(false);
    document.setDocumentLayout(new OwnLines(&document));
    document.setDefaultFont(font);
    pictures.showIn(document);
    QTextCursor cursor(&document);
    insertEmojiText(cursor, part.text, font, EmojiTextBreaks::InBlock, factor, &part.toText);
}

std::unique_ptr<TextPart> makePart(const QString &text,
                                   const QFont &font,
                                   const TextStyle &style,
                                   EmojiPictures *pictures,
                                   double factor)
{
    auto part = std::make_unique<TextPart>();
    part->text = text;
    QTextLayout *layout = nullptr;
    if (pictures && hasEmojiPictures(text)) {
        fillDocument(*part, font, *pictures, factor);
        layout = &part->layout();
    } else {
        part->own = std::make_unique<QTextLayout>(text, font);
        layout = part->own.get();
    }
    // Painting uses the glyphs as shaped here: shaping again costs a fresh decode of every colour
    // emoji glyph, each frame.
    layout->setCacheEnabled(true);
    QTextOption option(style.alignment);
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    return part;
}

} // namespace

TextBlock::TextBlock(const QString &text,
                     const TextStyle &style,
                     double width,
                     EmojiPictures *pictures)
    : _layout(std::make_unique<Layout>())
{
    const double size = std::isfinite(style.size) ? std::clamp(style.size, 0.01, 1e4) : 14.0;
    const double factor = size / kLayoutSize;
    const QFont font = fontFor(style, factor);
    _layout->factor = factor;
    _layout->width = std::isfinite(width) ? std::clamp(width, 0.0, 1e6) : 0.0;
    _layout->colour = style.colour;
    _layout->pictures = pictures;
    // In layout units from here on.
    const double lineWidth = _layout->width / factor;
    const double lineHeight = std::isfinite(style.lineHeight) && style.lineHeight > 0
        ? style.lineHeight * kLayoutSize
        : 0.0;
    // Line breaks inside the text end lines; other control characters are not shown.
    // No text, no lines: an empty block takes no room.
    if (text.isEmpty())
        return;
    QString shown = text;
    shown.replace(QChar(u'\n'), QChar::LineSeparator);

    auto whole = makePart(shown, font, style, pictures, factor);
    auto [bottom, leftOver] = layLines(
        whole->layout(), whole->laidText().size(), lineWidth, style.maxLines, 0, lineHeight);
    if (!leftOver) {
        _layout->lines = whole->layout().lineCount();
        _layout->height = bottom * factor;
        _layout->parts.push_back(std::move(whole));
        return;
    }

    // Text is left over: every line but the last as laid out, the last one holds the rest of
    // the text cut to the width with "…".
    const int keptLines = style.maxLines - 1;
    const int cut = whole->textAt(whole->layout().lineAt(keptLines).textStart());
    QString rest = shown.mid(cut);
    rest.replace(QChar::LineSeparator, QChar(u' '));
    auto head = makePart(shown.left(cut), font, style, pictures, factor);
    const double top = keptLines > 0
        ? layLines(head->layout(), head->laidText().size(), lineWidth, keptLines, 0, lineHeight)
              .first
        : 0;
    // The metrics' cut may still not fit the line as laid out (letter spacing, shaping): then
    // one more character goes, a whole one, until the line holds the "…". Emoji are measured as
    // their pictures: the font's metrics would decode each one.
    QString kept = pictures && hasEmojiPictures(rest)
        ? pictures->elided(rest, font, lineWidth)
        : QFontMetricsF(font).elidedText(rest, Qt::ElideRight, lineWidth);
    if (kept.endsWith(QStringLiteral("…")))
        kept.chop(1);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    std::unique_ptr<TextPart> tail;
    double end = 0;
    for (;;) {
        tail = makePart(kept + QStringLiteral("…"), font, style, pictures, factor);
        const auto [bottom, over]
            = layLines(tail->layout(), tail->laidText().size(), lineWidth, 1, top, lineHeight);
        end = bottom;
        if (!over || kept.isEmpty())
            break;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
        graphemes.toEnd();
        kept.truncate(std::max<qsizetype>(0, graphemes.toPreviousBoundary()));
    }
    _layout->lines = style.maxLines;
    _layout->height = end * factor;
    _layout->elided = true;
    if (keptLines > 0)
        _layout->parts.push_back(std::move(head));
    _layout->parts.push_back(std::move(tail));
}

TextBlock::~TextBlock() = default;
TextBlock::TextBlock(TextBlock &&) noexcept = default;
TextBlock &TextBlock::operator=(TextBlock &&) noexcept = default;

double TextBlock::width() const
{
    return _layout->width;
}

double TextBlock::height() const
{
    return _layout->height;
}

int TextBlock::lineCount() const
{
    return _layout->lines;
}

bool TextBlock::elided() const
{
    return _layout->elided;
}

QStringList TextBlock::lines() const
{
    QStringList lines;
    for (const auto &part : _layout->parts) {
        const QTextLayout &layout = part->layout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const int from = part->textAt(line.textStart());
            const int to = part->textAt(line.textStart() + line.textLength());
            lines << part->text.mid(from, to - from).trimmed();
        }
    }
    return lines;
}

namespace {

// The glyphs of a line as drawn: each one's font, index and place.
struct PlacedGlyph
{
    QRawFont font;
    quint32 index;
    QPointF at;

    bool operator==(const PlacedGlyph &other) const
    {
        return index == other.index && at == other.at && font == other.font;
    }
};

std::vector<PlacedGlyph> placedGlyphs(const QList<QGlyphRun> &runs)
{
    std::vector<PlacedGlyph> glyphs;
    for (const QGlyphRun &run : runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
            glyphs.push_back({ font, indexes[i], positions[i] });
    }
    return glyphs;
}

QRectF inkOf(const QList<QGlyphRun> &runs)
{
    QRectF ink;
    for (const PlacedGlyph &glyph : placedGlyphs(runs))
        ink |= glyph.font.boundingRect(glyph.index).translated(glyph.at);
    return ink;
}

// What the emoji objects of `part` cover: each one's room in its line.
QRectF emojiInkOf(const TextPart &part)
{
    QRectF ink;
    if (!part.document)
        return ink;
    const QTextLayout &layout = part.layout();
    const QString text = part.laidText();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        for (int at = line.textStart(); at < line.textStart() + line.textLength(); ++at) {
            if (text.at(at) != QChar::ObjectReplacementCharacter)
                continue;
            const double from = line.cursorToX(at);
            const double to = line.cursorToX(at + 1);
            ink |= QRectF(std::min(from, to), line.y(), std::abs(to - from), line.height());
        }
    }
    return ink;
}

} // namespace

QRectF TextBlock::inkBounds() const
{
    QRectF ink;
    for (const auto &part : _layout->parts)
        ink |= inkOf(part->layout().glyphRuns()) | emojiInkOf(*part);
    const double factor = _layout->factor;
    return QRectF(ink.topLeft() * factor, ink.size() * factor);
}

namespace {

// Blocks narrower than this many device pixels are drawn whole: their lines are short, and
// making their words' items costs more than it saves.
constexpr double kWordsFromPixels = 400;

// `part` with each word (and the spaces after it) an item of its own, its lines where `part` has
// them; null when any glyph would be another or lie elsewhere, or a line holds a single word.
std::unique_ptr<QTextLayout> wordsOf(const QTextLayout &part,
                                     std::vector<std::vector<QRectF>> &inks)
{
    const QString text = part.text();
    QList<QTextLayout::FormatRange> words;
    int start = 0;
    const auto add = [&](int end) {
        QTextLayout::FormatRange word;
        word.start = start;
        word.length = end - start;
        // Neighbours differ, so Qt keeps them apart.
        word.format.setProperty(QTextFormat::UserProperty, int(words.size() % 2));
        words << word;
        start = end;
    };
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isSpace() && (i + 1 == text.size() || !text[i + 1].isSpace()))
            add(i + 1);
    }
    if (start < text.size())
        add(int(text.size()));
    if (words.size() < 2)
        return nullptr;
    auto split = std::make_unique<QTextLayout>(text, part.font());
    split->setCacheEnabled(true);
    split->setTextOption(part.textOption());
    split->setFormats(words);
    split->beginLayout();
    bool same = true;
    for (int i = 0; i < part.lineCount() && same; ++i) {
        const QTextLine whole = part.lineAt(i);
        QTextLine line = split->createLine();
        if (!line.isValid()) {
            same = false;
            break;
        }
        line.setLineWidth(whole.width());
        line.setPosition(whole.position());
        same = line.textStart() == whole.textStart() && line.textLength() == whole.textLength();
    }
    split->endLayout();
    if (!same || split->lineCount() != part.lineCount())
        return nullptr;
    inks.clear();
    bool apart = false;
    for (int i = 0; i < part.lineCount(); ++i) {
        const QTextLine line = split->lineAt(i);
        if (placedGlyphs(line.glyphRuns()) != placedGlyphs(part.lineAt(i).glyphRuns()))
            return nullptr;
        std::vector<QRectF> &lineInks = inks.emplace_back();
        const int from = line.textStart();
        const int to = from + line.textLength();
        for (const QTextLayout::FormatRange &word : words) {
            const int wordFrom = std::max(from, word.start);
            const int wordTo = std::min(to, word.start + word.length);
            if (wordFrom < wordTo)
                lineInks.push_back(inkOf(line.glyphRuns(wordFrom, wordTo - wordFrom)));
        }
        apart = apart || lineInks.size() > 1;
    }
    return apart ? std::move(split) : nullptr;
}

std::unique_ptr<WordParts> wordPartsOf(const std::vector<std::unique_ptr<TextPart>> &parts)
{
    auto made = std::make_unique<WordParts>();
    for (const auto &part : parts) {
        // Emoji objects show only in their document's block.
        if (part->document)
            return nullptr;
        std::vector<std::vector<QRectF>> inks;
        std::unique_ptr<QTextLayout> split = wordsOf(part->layout(), inks);
        if (!split)
            return nullptr;
        made->parts.push_back(std::move(split));
        made->inks.push_back(std::move(inks));
    }
    return made;
}

// Whether no two words of a line come within a pixel or so of each other's pixels through
// `device`: then each pixel is laid by one word alone, as when the line is drawn whole.
bool wordsApart(const WordParts &words, const QTransform &device)
{
    for (const auto &part : words.inks) {
        for (const std::vector<QRectF> &line : part) {
            std::vector<QRectF> reach;
            for (const QRectF &ink : line) {
                if (!ink.isEmpty())
                    reach.push_back(device.mapRect(ink).adjusted(-1.5, -1.5, 1.5, 1.5));
            }
            for (size_t i = 0; i < reach.size(); ++i) {
                for (size_t k = i + 1; k < reach.size(); ++k) {
                    if (reach[i].intersects(reach[k]))
                        return false;
                }
            }
        }
    }
    return true;
}

} // namespace

bool TextBlock::paint(QPainter &canvas, QPointF topLeft) const
{
    if (!_layout->colour.isValid() || _layout->colour.alpha() == 0)
        return true;
    EmojiPictures *pictures = _layout->pictures;
    const int putOff = pictures ? pictures->putOff() : 0;
    canvas.save();
    canvas.setPen(_layout->colour);
    canvas.translate(topLeft);
    canvas.scale(_layout->factor, _layout->factor);
    // Only where the words' pixels are laid: a recorder gets the lines whole, as they are made.
    const QPaintEngine *engine = canvas.paintEngine();
    const QTransform device = canvas.deviceTransform();
    const double across = device.mapRect(QRectF(0, 0, _layout->width / _layout->factor, 1)).width();
    const bool wide = engine && engine->type() == QPaintEngine::Raster
        && device.type() <= QTransform::TxShear && across >= kWordsFromPixels;
    if (wide && !_layout->wordsTried) {
        _layout->wordsTried = true;
        _layout->words = wordPartsOf(_layout->parts);
    }
    const WordParts *words = _layout->words.get();
    const bool byWords = wide && words && wordsApart(*words, device);
    if (byWords) {
        for (const auto &part : words->parts)
            part->draw(&canvas, QPointF());
    } else {
        for (const auto &part : _layout->parts)
            part->layout().draw(&canvas, QPointF());
    }
    canvas.restore();
    return !pictures || pictures->putOff() == putOff;
}

} // namespace df::kit
