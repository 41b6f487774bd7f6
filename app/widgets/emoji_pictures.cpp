/*
 * Draws an emoji cluster into an image once and serves measuring and painting from one kept hash.
 * A character format carries the cluster and its font; the handler registered on a document reads
 * them back when Qt asks for the object's size or wants it drawn. Plain strings are measured from
 * the same hash without a document. The hash and the counter are plain statics, so calls belong on
 * one thread.
 */
#include "widgets/emoji_pictures.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <cmath>

namespace df {
namespace {

constexpr int kClusterProperty = QTextFormat::UserProperty + 17;
// A friend may send new emoji without end: past this many kept pictures, all go and are made
// again as they show.
constexpr qsizetype kKept = 2048;

// Counts misses, not lookups; emptying the hash does not reset it, so a picture made again counts
// again.
int made = 0;

// The measures are in logical units, while the image holds `scale` times as many pixels each way.
struct Picture
{
    double advance = 0;
    double ascent = 0;
    QImage image; // the cluster drawn with its baseline at `ascent`
};

// Holds whatever changes the drawn pixels. A new input to the drawing must join the hash below as
// well, or equal pictures will not be told from different ones quickly.
struct Key
{
    QString cluster;
    QFont font;
    double scale;
    QRgb pen;

    bool operator==(const Key &) const = default;
};

size_t qHash(const Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.cluster, key.font, key.scale, key.pen);
}

// The cluster laid out on its own as Qt would lay it in a line, and drawn once.
const Picture &pictureOf(const QString &cluster, const QFont &font, double scale, QRgb pen)
{
    static QHash<Key, Picture> kept;
    const Key key { cluster, font, scale, pen };
    if (const auto found = kept.constFind(key); found != kept.constEnd())
        return *found;
    // Emptied before the insert, so the new entry survives. References handed out earlier die
    // here, and an insert may move entries too: use a returned picture before asking for the next.
    if (kept.size() >= kKept)
        kept.clear();
    ++made;
    QTextLayout layout(cluster, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that the cluster stays on the single line created here.
    line.setLineWidth(1e6);
    layout.endLayout();
    Picture picture;
    picture.advance = line.naturalTextWidth();
    picture.ascent = line.ascent();
    // Rounded up so no edge is lost: an advance of 20.3 at scale 2 takes 41 pixels. At least one
    // pixel each way, since a painter cannot open on an empty image.
    const QSize pixels(std::max(1, int(std::ceil(picture.advance * scale))),
                       std::max(1, int(std::ceil((line.ascent() + line.descent()) * scale))));
    picture.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.image.setDevicePixelRatio(scale);
    picture.image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the hash.
        QPainter painter(&picture.image);
        painter.setPen(QColor::fromRgba(pen));
        layout.draw(&painter, QPointF(0, 0));
    }
    return *kept.insert(key, std::move(picture));
}

QString clusterOf(const QTextFormat &format)
{
    return format.property(kClusterProperty).toString();
}

class EmojiObjects : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    // As wide as the emoji and as high as its part above the baseline: the line keeps the
    // font's own descent under it.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        // Measures do not depend on the screen or pen, so a fixed scale and colour let layouts
        // share one entry. Drawing at another scale or pen keeps a second one.
        const Picture &picture
            = pictureOf(clusterOf(format), format.toCharFormat().font(), 1, qRgb(0, 0, 0));
        return { picture.advance, picture.ascent };
    }

    void drawObject(QPainter *painter,
                    const QRectF &rect,
                    QTextDocument *,
                    int,
                    const QTextFormat &format) override
    {
        const QPaintDevice *device = painter->device();
        const double scale = device ? device->devicePixelRatio() : 1.0;
        const Picture &picture = pictureOf(
            clusterOf(format), format.toCharFormat().font(), scale, painter->pen().color().rgba());
        // The image also holds the part below the baseline, so it reaches under `rect`, which is
        // only as high as the ascent.
        painter->drawImage(rect.topLeft(), picture.image);
    }
};

} // namespace

bool isColourEmoji(QStringView cluster)
{
    // Decoded to whole code points first, because the range lies beyond a single UTF-16 unit. One
    // match decides: U+2764 alone gives false, U+2764 followed by U+FE0F gives true.
    for (const char32_t point : cluster.toUcs4()) {
        if ((point >= 0x1F000 && point <= 0x1FAFF) || point == 0xFE0F || point == 0x20E3)
            return true;
    }
    return false;
}

QTextCharFormat emojiFormat(const QString &cluster, const QFont &font)
{
    QTextCharFormat format;
    format.setObjectType(kEmojiObject);
    format.setProperty(kClusterProperty, cluster);
    format.setFont(font);
    return format;
}

// Gathers plain clusters into a run and measures it whole, which keeps the kerning inside it. For
// "ab", an emoji, then "c", it adds the width of "ab" and the picture's advance at the emoji, and
// "c" at the return.
double advanceOf(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    double advance = 0;
    QString run;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1;
         end = characters.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        if (isColourEmoji(cluster)) {
            advance += metrics.horizontalAdvance(run)
                + pictureOf(cluster, font, 1, qRgb(0, 0, 0)).advance;
            run.clear();
        } else {
            run += cluster;
        }
        start = end;
    }
    return advance + metrics.horizontalAdvance(run);
}

void showEmojiIn(QTextDocument &document)
{
    // One handler serves all documents; the application object owns it, so no document may delete
    // it.
    static EmojiObjects *objects = new EmojiObjects(QCoreApplication::instance());
    document.documentLayout()->registerHandler(kEmojiObject, objects);
}

int emojiPicturesMade()
{
    return made;
}

} // namespace df

#include "emoji_pictures.moc"
