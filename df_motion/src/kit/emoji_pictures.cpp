#include "df_motion/kit/emoji_pictures.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <algorithm>
#include <cmath>
#include <functional>
#include <hb.h>
#include <optional>
#include <utility>
#include <vector>

namespace df::kit {
namespace {

constexpr int kClusterProperty = QTextFormat::UserProperty + 17;
constexpr int kScaleProperty = QTextFormat::UserProperty + 18;
// A friend may send new emoji without end: past this many kept layouts or pictures, the one used
// longest ago goes.
constexpr int kKept = 2048;
// The mark that stands for a picture still to be made: the text's colour, this opaque.
constexpr double kMarkOpacity = 0.15;

constexpr char32_t kVariationText = 0xFE0E;
constexpr char32_t kVariationEmoji = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;

// The code points whose own presentation is the emoji one (Unicode 15), first to last.
constexpr std::pair<char32_t, char32_t> kEmojiPresentation[] = {
    { 0x231A, 0x231B },   { 0x23E9, 0x23EC },   { 0x23F0, 0x23F0 },   { 0x23F3, 0x23F3 },
    { 0x25FD, 0x25FE },   { 0x2614, 0x2615 },   { 0x2648, 0x2653 },   { 0x267F, 0x267F },
    { 0x2693, 0x2693 },   { 0x26A1, 0x26A1 },   { 0x26AA, 0x26AB },   { 0x26BD, 0x26BE },
    { 0x26C4, 0x26C5 },   { 0x26CE, 0x26CE },   { 0x26D4, 0x26D4 },   { 0x26EA, 0x26EA },
    { 0x26F2, 0x26F3 },   { 0x26F5, 0x26F5 },   { 0x26FA, 0x26FA },   { 0x26FD, 0x26FD },
    { 0x2705, 0x2705 },   { 0x270A, 0x270B },   { 0x2728, 0x2728 },   { 0x274C, 0x274C },
    { 0x274E, 0x274E },   { 0x2753, 0x2755 },   { 0x2757, 0x2757 },   { 0x2795, 0x2797 },
    { 0x27B0, 0x27B0 },   { 0x27BF, 0x27BF },   { 0x2B1B, 0x2B1C },   { 0x2B50, 0x2B50 },
    { 0x2B55, 0x2B55 },   { 0x1F004, 0x1F004 }, { 0x1F0CF, 0x1F0CF }, { 0x1F18E, 0x1F18E },
    { 0x1F191, 0x1F19A }, { 0x1F1E6, 0x1F1FF }, { 0x1F201, 0x1F201 }, { 0x1F21A, 0x1F21A },
    { 0x1F22F, 0x1F22F }, { 0x1F232, 0x1F236 }, { 0x1F238, 0x1F23A }, { 0x1F250, 0x1F251 },
    { 0x1F300, 0x1F320 }, { 0x1F32D, 0x1F335 }, { 0x1F337, 0x1F37C }, { 0x1F37E, 0x1F393 },
    { 0x1F3A0, 0x1F3CA }, { 0x1F3CF, 0x1F3D3 }, { 0x1F3E0, 0x1F3F0 }, { 0x1F3F4, 0x1F3F4 },
    { 0x1F3F8, 0x1F43E }, { 0x1F440, 0x1F440 }, { 0x1F442, 0x1F4FC }, { 0x1F4FF, 0x1F53D },
    { 0x1F54B, 0x1F54E }, { 0x1F550, 0x1F567 }, { 0x1F57A, 0x1F57A }, { 0x1F595, 0x1F596 },
    { 0x1F5A4, 0x1F5A4 }, { 0x1F5FB, 0x1F64F }, { 0x1F680, 0x1F6C5 }, { 0x1F6CC, 0x1F6CC },
    { 0x1F6D0, 0x1F6D2 }, { 0x1F6D5, 0x1F6D7 }, { 0x1F6DC, 0x1F6DF }, { 0x1F6EB, 0x1F6EC },
    { 0x1F6F4, 0x1F6FC }, { 0x1F7E0, 0x1F7EB }, { 0x1F7F0, 0x1F7F0 }, { 0x1F90C, 0x1F93A },
    { 0x1F93C, 0x1F945 }, { 0x1F947, 0x1F9FF }, { 0x1FA70, 0x1FA7C }, { 0x1FA80, 0x1FA88 },
    { 0x1FA90, 0x1FABD }, { 0x1FABF, 0x1FAC5 }, { 0x1FACE, 0x1FADB }, { 0x1FAE0, 0x1FAE8 },
    { 0x1FAF0, 0x1FAF8 },
};

bool showsAsEmoji(char32_t point)
{
    const auto after = std::upper_bound(
        std::begin(kEmojiPresentation),
        std::end(kEmojiPresentation),
        point,
        [](char32_t p, const std::pair<char32_t, char32_t> &range) { return p < range.first; });
    return after != std::begin(kEmojiPresentation) && point <= std::prev(after)->second;
}

bool isPictograph(char32_t point)
{
    return point >= 0x1F000 && point <= 0x1FAFF;
}

// A cluster laid out on its own as Qt would lay it in a line.
struct Shape
{
    double advance = 0;
    double ascent = 0; // at least the text font's, so a line of emoji is as high as one of words
    double descent = 0;
    bool drawable = false; // `glyphs` holds the cluster's layout
    QList<QGlyphRun> glyphs; // placed with the baseline at `ascent`
};

struct ShapeKey
{
    QString cluster;
    QFont font;

    bool operator==(const ShapeKey &) const = default;
};

size_t qHash(const ShapeKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.cluster, key.font);
}

struct PictureKey
{
    QString cluster;
    QFont font;
    double scale;
    QRgb pen;

    bool operator==(const PictureKey &) const = default;
};

size_t qHash(const PictureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.cluster, key.font, key.scale, key.pen);
}

// The font `cluster` is drawn from: a colour emoji from the colour font before any other.
QFont fontFor(QStringView cluster, const QFont &font)
{
    if (!isColourEmoji(cluster))
        return font;
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    families.prepend(emojiFamily());
    QFont colour = font;
    colour.setFamilies(families);
    return colour;
}

// The colour font's tables, read through Qt, for HarfBuzz.
hb_blob_t *tableOf(hb_face_t *, hb_tag_t tag, void *font)
{
    const char name[5] = { char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0 };
    auto *bytes = new QByteArray(static_cast<const QRawFont *>(font)->fontTable(name));
    if (bytes->isEmpty()) {
        delete bytes;
        return nullptr;
    }
    return hb_blob_create(bytes->constData(),
                          unsigned(bytes->size()),
                          HB_MEMORY_MODE_READONLY,
                          bytes,
                          [](void *kept) { delete static_cast<QByteArray *>(kept); });
}

// The colour font shaped with HarfBuzz from its tables alone. Qt learns a glyph's advance by
// loading the glyph, and the colour font's glyphs are pictures: loading one decodes it. Shaping
// from the tables, a cluster's glyphs and their advances (from the font's metrics table) are
// known without a picture decoded.
class ColourShaper
{
public:
    ColourShaper()
    {
        QFont colour;
        colour.setFamilies({ emojiFamily() });
        raw_ = QRawFont::fromFont(colour);
        if (!raw_.isValid() || raw_.familyName() != emojiFamily())
            return;
        hb_face_t *face = hb_face_create_for_tables(tableOf, &raw_, nullptr);
        hb_face_set_upem(face, unsigned(raw_.unitsPerEm()));
        font_ = hb_font_create(face);
        hb_face_destroy(face);
    }

    ~ColourShaper()
    {
        if (font_)
            hb_font_destroy(font_);
    }

    ColourShaper(const ColourShaper &) = delete;
    ColourShaper &operator=(const ColourShaper &) = delete;

    // Whether the colour font has a glyph of its own for `point`.
    bool has(char32_t point) const
    {
        hb_codepoint_t glyph = 0;
        return font_ && hb_font_get_nominal_glyph(font_, point, &glyph);
    }

    // The glyphs of `text` in the colour font and their advances in font units; glyph 0 where the
    // font has none.
    QList<std::pair<quint32, double>> shape(const QString &text) const
    {
        QList<std::pair<quint32, double>> glyphs;
        if (!font_)
            return glyphs;
        hb_buffer_t *buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer,
                            reinterpret_cast<const uint16_t *>(text.utf16()),
                            int(text.size()),
                            0,
                            int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font_, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t *places = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned i = 0; i < count; ++i)
            glyphs.emplaceBack(infos[i].codepoint, places[i].x_advance);
        hb_buffer_destroy(buffer);
        return glyphs;
    }

    // Pixels per font unit in `colour` as Qt lays it out: one glyph's advance, loaded once for
    // each size (the colour font gives every glyph the same advance).
    std::optional<double> scaleIn(const QFont &colour)
    {
        if (const auto found = scales_.find(colour); found != scales_.end())
            return *found;
        std::optional<double> scale;
        const QRawFont raw = QRawFont::fromFont(colour);
        if (font_ && raw.familyName() == raw_.familyName()) {
            const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(0x2B50)));
            hb_position_t units = 0;
            if (glyphs.size() == 1 && glyphs[0] != 0)
                units = hb_font_get_glyph_h_advance(font_, glyphs[0]);
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
            if (units > 0 && advances.size() == 1)
                scale = advances[0].x() / units;
        }
        scales_.insert(colour, scale);
        return scale;
    }

private:
    QRawFont raw_;
    hb_font_t *font_ = nullptr;
    QHash<QFont, std::optional<double>> scales_;
};

// The cluster as Qt lays it out in a line of its own: its glyphs placed with the baseline at the
// shape's ascent, and measured too unless `shape` already is.
void layOut(const QString &cluster, const QFont &font, Shape &shape, bool measure)
{
    QTextLayout layout(cluster, fontFor(cluster, font));
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    if (measure) {
        const QFontMetricsF text(font);
        shape.advance = line.naturalTextWidth();
        shape.ascent = std::max(line.ascent(), text.ascent());
        shape.descent = std::max(line.descent(), text.descent());
    }
    shape.glyphs = layout.glyphRuns();
    shape.drawable = true;
    const double lower = shape.ascent - line.ascent();
    for (QGlyphRun &run : shape.glyphs) {
        QList<QPointF> places = run.positions();
        for (QPointF &place : places)
            place.ry() += lower;
        run.setPositions(places);
    }
}

// A piece of a cluster that Qt shapes in one font: the colour font's characters, or those it
// lacks, which Qt takes from the text font (or one standing in for it).
struct Piece
{
    QString text;
    bool colour = true;
};

bool isJoiner(char32_t point)
{
    return point == 0x200D || point == 0x200C;
}

// Shown as nothing and advancing nothing in any font: selectors and joiners.
bool isInvisible(char32_t point)
{
    return isJoiner(point) || (point >= 0xFE00 && point <= kVariationEmoji)
        || (point >= 0xE0100 && point <= 0xE01EF);
}

// Placed in the order it is written in a line that runs left to right.
bool keepsItsPlace(char32_t point)
{
    switch (QChar::direction(point)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return false;
    default:
        return true;
    }
}

// The cluster cut where Qt cuts it into runs of one font. A character the colour font lacks (a
// combining mark, the emoji selector) comes from the text font, or one standing in for it, and so
// does a joiner right after one: Qt keeps a joiner in the font of the character before it, so
// 🏳️‍🌈 written with the selector shows as its two pictures. A character no font has stays
// with the colour font, which shows nothing for it.
QList<Piece> piecesOf(const QString &cluster, const ColourShaper &shaper, const QFontMetricsF &text)
{
    QList<Piece> pieces;
    for (const char32_t point : cluster.toUcs4()) {
        const bool afterText = !pieces.isEmpty() && !pieces.back().colour;
        const bool colour = isJoiner(point) ? shaper.has(point) && !afterText
                                            : shaper.has(point) || !text.inFontUcs4(point);
        if (pieces.isEmpty() || pieces.back().colour != colour)
            pieces.append({ {}, colour });
        pieces.back().text += QString::fromUcs4(&point, 1);
    }
    return pieces;
}

// A colour emoji measured without Qt laying it out: the colour font's pieces shaped from its
// tables, the others (marks and selectors, which the colour font lacks) laid out in the text font
// alone, each piece after the one before as Qt places them. Its glyphs are kept to draw from,
// unless Qt may place them otherwise (a piece no font has, or one that runs right to left): then
// Qt lays it out when its picture is made. None without the colour font.
std::optional<Shape> measured(const QString &cluster, const QFont &font, ColourShaper &shaper)
{
    if (!isColourEmoji(cluster))
        return std::nullopt;
    const QFont colour = fontFor(cluster, font);
    const std::optional<double> scale = shaper.scaleIn(colour);
    if (!scale)
        return std::nullopt;
    Shape shape;
    const QFontMetricsF emoji(colour);
    const QFontMetricsF text(font);
    shape.ascent = std::max(emoji.ascent(), text.ascent());
    shape.descent = std::max(emoji.descent(), text.descent());
    bool placed = true;
    // Glyphs placed from a baseline at 0, moved down to the shape's once its ascent is known.
    QList<quint32> indexes;
    QList<QPointF> places;
    QList<QGlyphRun> written;
    for (const Piece &piece : piecesOf(cluster, shaper, text)) {
        if (piece.colour) {
            // Its glyphs placed as HarfBuzz placed them: drawing them decodes their pictures once.
            for (const auto &[glyph, units] : shaper.shape(piece.text)) {
                placed = placed && glyph != 0;
                indexes << glyph;
                places << QPointF(shape.advance, 0);
                shape.advance += units * *scale;
            }
            continue;
        }
        const QList<uint> points = piece.text.toUcs4();
        if (std::all_of(points.begin(), points.end(), isInvisible))
            continue;
        placed = placed && std::all_of(points.begin(), points.end(), keepsItsPlace);
        QTextLayout layout(piece.text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        shape.ascent = std::max(shape.ascent, line.ascent());
        shape.descent = std::max(shape.descent, line.descent());
        for (QGlyphRun run : layout.glyphRuns()) {
            QList<QPointF> at = run.positions();
            for (QPointF &place : at)
                place += QPointF(shape.advance, -line.ascent());
            run.setPositions(at);
            written << run;
        }
        shape.advance += line.naturalTextWidth();
    }
    if (!placed)
        return shape;
    QGlyphRun run;
    run.setRawFont(QRawFont::fromFont(colour));
    run.setGlyphIndexes(indexes);
    run.setPositions(places);
    // The text font's glyphs after the pictures, as Qt draws a mark over the emoji before it.
    shape.glyphs = QList<QGlyphRun> { run } + written;
    for (QGlyphRun &glyphs : shape.glyphs) {
        QList<QPointF> at = glyphs.positions();
        for (QPointF &place : at)
            place.ry() += shape.ascent;
        glyphs.setPositions(at);
    }
    shape.drawable = true;
    return shape;
}

// `run` with its font and places `scale` times larger. The font is made anew for each picture:
// one kept for all would keep every emoji it drew in Qt's glyph cache too, which then grows, and
// copies itself each time, with every new emoji.
QGlyphRun scaledRun(const QGlyphRun &run, double scale)
{
    if (scale == 1)
        return run;
    QGlyphRun scaled = run;
    QRawFont font = run.rawFont();
    font.setPixelSize(font.pixelSize() * scale);
    scaled.setRawFont(font);
    QList<QPointF> places = run.positions();
    for (QPointF &place : places)
        place *= scale;
    scaled.setPositions(places);
    return scaled;
}

void drawMark(QPainter &painter, const QRectF &place)
{
    QColor mark = painter.pen().color();
    mark.setAlphaF(mark.alphaF() * kMarkOpacity);
    const double side = std::min(place.width(), place.height()) * 0.8;
    QRectF box(0, 0, side, side);
    box.moveCenter(place.center());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark);
    painter.drawRoundedRect(box, side / 4, side / 4);
    painter.restore();
}

QString clusterOf(const QTextFormat &format)
{
    return format.property(kClusterProperty).toString();
}

double scaleOf(const QTextFormat &format)
{
    const QVariant scale = format.property(kScaleProperty);
    return scale.isValid() ? scale.toDouble() : 1.0;
}

// Shows the emoji objects of the documents it is registered with.
class EmojiObjects : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    EmojiObjects(const std::function<QSizeF(const QTextFormat &)> &size,
                 const std::function<void(QPainter &, const QRectF &, const QTextFormat &)> &draw)
        : _size(size)
        , _draw(draw)
    { }

    // As wide as the emoji and as high as its part above the baseline: the line keeps the
    // font's own descent under it.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        return _size(format);
    }

    void drawObject(QPainter *painter,
                    const QRectF &rect,
                    QTextDocument *,
                    int,
                    const QTextFormat &format) override
    {
        _draw(*painter, rect, format);
    }

private:
    std::function<QSizeF(const QTextFormat &)> _size;
    std::function<void(QPainter &, const QRectF &, const QTextFormat &)> _draw;
};

} // namespace

bool isColourEmoji(QStringView cluster)
{
    bool emoji = false;
    bool text = false;
    for (const char32_t point : cluster.toUcs4()) {
        if (point == kVariationEmoji || point == kKeycap)
            return true;
        text = text || point == kVariationText;
        emoji = emoji || showsAsEmoji(point);
    }
    return emoji && !text;
}

bool isEmojiPicture(QStringView cluster)
{
    if (isColourEmoji(cluster))
        return true;
    const QList<uint> points = cluster.toUcs4();
    return std::any_of(
        points.begin(), points.end(), [](uint point) { return isPictograph(point); });
}

QString emojiFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

QTextCharFormat emojiFormat(const QString &cluster, const QFont &font, double scale)
{
    QTextCharFormat format;
    format.setObjectType(kEmojiObject);
    format.setProperty(kClusterProperty, cluster);
    if (scale != 1)
        format.setProperty(kScaleProperty, scale);
    format.setFont(font);
    return format;
}

void insertEmojiText(QTextCursor &cursor,
                     const QString &text,
                     const QFont &font,
                     EmojiTextBreaks breaks,
                     double scale,
                     std::vector<int> *toText)
{
    const auto record = [toText](qsizetype place) {
        if (toText)
            toText->push_back(int(place));
    };
    const bool inBlock = breaks == EmojiTextBreaks::InBlock;
    cursor.beginEditBlock();
    QTextCharFormat plain;
    plain.setFont(font);
    QString run;
    const auto flush = [&] {
        if (!run.isEmpty())
            cursor.insertText(run, plain);
        run.clear();
    };
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1;
         end = characters.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        if (!inBlock
            && (cluster.contains(QLatin1Char('\n'))
                || cluster.contains(QChar::ParagraphSeparator))) {
            flush();
            cursor.insertBlock();
            record(start);
        } else if (isEmojiPicture(cluster)) {
            flush();
            cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                              emojiFormat(cluster, font, scale));
            record(start);
        } else {
            for (qsizetype i = start; i < end; ++i) {
                const QChar unit = text.at(i);
                const bool endsLine = unit == QLatin1Char('\r')
                    || (inBlock
                        && (unit == QChar::ParagraphSeparator || unit.unicode() == 0xFDD0
                            || unit.unicode() == 0xFDD1));
                run += endsLine ? QChar::LineSeparator : unit;
                record(i);
            }
        }
        start = end;
    }
    flush();
    cursor.endEditBlock();
    record(text.size());
}

struct EmojiPictures::Kept
{
    // Least recently used first out.
    QCache<ShapeKey, Shape> shapes { kKept };
    QCache<PictureKey, QImage> pictures { kKept };
    // Made on first use: loading the colour font and reading its tables costs a frame or so.
    std::unique_ptr<ColourShaper> shaper;

    ColourShaper &colourShaper()
    {
        if (!shaper)
            shaper = std::make_unique<ColourShaper>();
        return *shaper;
    }

    std::unique_ptr<EmojiObjects> objects;
    int laidOut = 0;
    int made = 0;
    int putOff = 0;
    int madeThisTurn = 0;

    Shape &shapeOf(const QString &cluster, const QFont &font)
    {
        ShapeKey key { cluster, font };
        if (Shape *found = shapes.object(key))
            return *found;
        auto *shape = new Shape;
        if (std::optional<Shape> quick = measured(cluster, font, colourShaper())) {
            *shape = *quick;
        } else {
            ++laidOut;
            layOut(cluster, font, *shape, true);
        }
        shapes.insert(std::move(key), shape);
        return *shape;
    }

    // The turn's count starts again once the event loop turns.
    void countMade()
    {
        ++made;
        if (madeThisTurn++ == 0) {
            QMetaObject::invokeMethod(
                objects.get(), [this] { madeThisTurn = 0; }, Qt::QueuedConnection);
        }
    }

    // The cluster drawn once at `scale` with `pen` from its kept layout, or none while this turn
    // has made its share.
    const QImage *pictureOf(const QString &cluster, const QFont &font, double scale, QRgb pen)
    {
        PictureKey key { cluster, font, scale, pen };
        if (const QImage *found = pictures.object(key))
            return found;
        if (madeThisTurn >= kEmojiPicturesPerTurn) {
            ++putOff;
            return nullptr;
        }
        countMade();
        Shape &shape = shapeOf(cluster, font);
        if (!shape.drawable) {
            ++laidOut;
            layOut(cluster, font, shape, false);
        }
        const QSize pixels(std::max(1, int(std::ceil(shape.advance * scale))),
                           std::max(1, int(std::ceil((shape.ascent + shape.descent) * scale))));
        auto *picture = new QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture->fill(Qt::transparent);
        {
            // Drawn from the font at the size it shows, not through a scaled painter: Qt draws
            // no colour glyph that a painter's transform makes smaller.
            QPainter painter(picture);
            painter.setPen(QColor::fromRgba(pen));
            for (const QGlyphRun &run : shape.glyphs)
                painter.drawGlyphRun(QPointF(0, 0), scaledRun(run, scale));
        }
        picture->setDevicePixelRatio(scale);
        pictures.insert(std::move(key), picture);
        return picture;
    }

    QSizeF sizeOf(const QTextFormat &format)
    {
        const Shape &shape = shapeOf(clusterOf(format), format.toCharFormat().font());
        return { shape.advance, shape.ascent };
    }

    void draw(QPainter &painter, const QRectF &rect, const QTextFormat &format)
    {
        const QPaintDevice *device = painter.device();
        const double scale = (device ? device->devicePixelRatio() : 1.0) * scaleOf(format);
        const QImage *picture = pictureOf(
            clusterOf(format), format.toCharFormat().font(), scale, painter.pen().color().rgba());
        if (picture)
            painter.drawImage(rect.topLeft(), *picture);
        else
            drawMark(painter, rect);
    }
};

EmojiPictures::EmojiPictures()
    : _kept(std::make_unique<Kept>())
{
    Kept *kept = _kept.get();
    kept->objects = std::make_unique<EmojiObjects>(
        [kept](const QTextFormat &format) { return kept->sizeOf(format); },
        [kept](QPainter &painter, const QRectF &rect, const QTextFormat &format) {
            kept->draw(painter, rect, format);
        });
}

EmojiPictures::~EmojiPictures() = default;

double EmojiPictures::advanceOf(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    double advance = 0;
    QString run;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1;
         end = characters.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        if (isEmojiPicture(cluster)) {
            advance += metrics.horizontalAdvance(run) + _kept->shapeOf(cluster, font).advance;
            run.clear();
        } else {
            run += cluster;
        }
        start = end;
    }
    return advance + metrics.horizontalAdvance(run);
}

QString
EmojiPictures::elided(const QString &text, const QFont &font, double width, const QString &ellipsis)
{
    if (advanceOf(text, font) <= width)
        return text;
    std::vector<qsizetype> ends;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary())
        ends.push_back(end);
    // The most whole characters that fit before the ellipsis.
    size_t fit = 0;
    size_t over = ends.size();
    while (fit + 1 < over) {
        const size_t middle = (fit + over) / 2;
        if (advanceOf(text.left(ends[middle - 1]) + ellipsis, font) <= width)
            fit = middle;
        else
            over = middle;
    }
    if (fit == 0)
        return advanceOf(ellipsis, font) <= width ? ellipsis : QString();
    return text.left(ends[fit - 1]) + ellipsis;
}

void EmojiPictures::showIn(QTextDocument &document)
{
    document.documentLayout()->registerHandler(kEmojiObject, _kept->objects.get());
}

int EmojiPictures::layoutsMade() const
{
    return _kept->laidOut;
}

int EmojiPictures::picturesMade() const
{
    return _kept->made;
}

int EmojiPictures::putOff() const
{
    return _kept->putOff;
}

void EmojiPictures::keep(int count)
{
    _kept->shapes.setMaxCost(count);
    _kept->pictures.setMaxCost(count);
}

} // namespace df::kit

#include "emoji_pictures.moc"
