// Paper cards and the words written on them.

#include "kept_recent.h"
#include "kit_numbers.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <df_motion/kit/clipped_layer.h>
#include <df_scenes/cinema_kit.h>
#include <memory>
#include <numbers>

namespace df::scenes {
namespace {

constexpr double kLineHeight = 1.22;
constexpr int kMessageLines = 5;
constexpr int kMostReductions = 6;
constexpr double kReduction = 0.88;
// The soft edge of the wipe, and how far beyond the layer it starts and ends.
constexpr double kWipeEdge = 70;

// The message's first size by its length in code points.
double messageSize(const QString &message, double big)
{
    const qsizetype points = message.toUcs4().size();
    if (points <= 28)
        return big;
    if (points <= 70)
        return 0.78 * big;
    if (points <= 130)
        return 0.62 * big;
    return 0.5 * big;
}

kit::TextBlock messageBlock(
    const QString &message, const QString &font, const QColor &colour, double width, double size)
{
    kit::TextStyle style;
    style.family = font;
    style.size = size;
    style.weight = 700;
    style.lineHeight = kLineHeight;
    style.colour = colour;
    style.alignment = Qt::AlignHCenter;
    style.maxLines = kMessageLines;
    return kit::TextBlock(message, style, width);
}

// The same frame's inputs drawn on another painter (a layer's).
Shot onCanvas(const Shot &shot, QPainter &canvas)
{
    return Shot { canvas,      shot.size, shot.t,       shot.title, shot.detail,
                  shot.avatar, shot.cast, shot.partner, shot.still, shot.font };
}

// Whether every corner of `inner` lies `pixels` or more inside the convex quadrilateral `outer`
// (both closed polygons of device points, four corners each).
bool quadKeepsWithin(const QPolygonF &outer, const QPolygonF &inner, double pixels)
{
    double area = 0;
    for (int i = 0; i < 4; ++i)
        area += outer[i].x() * outer[i + 1].y() - outer[i + 1].x() * outer[i].y();
    const double turn = area > 0 ? 1 : -1;
    for (int i = 0; i < 4; ++i) {
        const QPointF side = outer[i + 1] - outer[i];
        const double length = std::hypot(side.x(), side.y());
        if (!(length > 0))
            return false;
        for (int k = 0; k < 4; ++k) {
            const QPointF to = inner[k] - outer[i];
            const double depth = turn * (side.x() * to.y() - side.y() * to.x()) / length;
            if (!(depth >= pixels))
                return false;
        }
    }
    return true;
}

// The device pixels an upright rectangle keeps whole inside `card` (a rounded rectangle in the
// canvas's coordinates, maybe turned there), clear of its corners' curves; none where the card
// turns too far. Around the quadrilateral's centre, as wide and tall as its sides allow.
QRect pixelsWithinCard(const QTransform &device, const QRectF &card, double radius)
{
    // The corners' quarter ellipses (Qt keeps each radius within half the side along it) pass
    // through the inset rectangle's corners: it lies whole inside the rounded one. A unit more
    // for the flattened curves.
    const double keep = 1 - std::numbers::sqrt2 / 2;
    const double across = std::min(radius, card.width() / 2) * keep + 1;
    const double down = std::min(radius, card.height() / 2) * keep + 1;
    const QPolygonF quad = device.map(QPolygonF(card.adjusted(across, down, -across, -down)));
    const QPointF centre = (quad[0] + quad[2]) / 2;
    const QPointF u = (quad[1] - quad[0]) / 2;
    const QPointF v = (quad[3] - quad[0]) / 2;
    // An upright half-width p and half-height q fit where p|v.y| + q|v.x| and p|u.y| + q|u.x|
    // both stay within |u × v|; both reach it at the widest such rectangle.
    const double cross = std::abs(u.x() * v.y() - u.y() * v.x());
    const double ux = std::abs(u.x()), uy = std::abs(u.y());
    const double vx = std::abs(v.x()), vy = std::abs(v.y());
    const double det = vy * ux - vx * uy;
    if (!(det > 0))
        return {};
    const double p = cross * (ux - vx) / det;
    const double q = cross * (vy - uy) / det;
    // Two pixels inside it, as whole pixels; checked against the quadrilateral after.
    constexpr double kMargin = 2;
    const QRectF within(
        centre.x() - p + kMargin, centre.y() - q + kMargin, 2 * (p - kMargin), 2 * (q - kMargin));
    if (!(within.width() > 0) || !(within.height() > 0)
        || !allFinite({ within.left(), within.top(), within.right(), within.bottom() })
        || !QRectF(-1e6, -1e6, 2e6, 2e6).contains(within))
        return {};
    const QRect pixels(
        QPoint(int(std::ceil(within.left())), int(std::ceil(within.top()))),
        QPoint(int(std::floor(within.right())) - 1, int(std::floor(within.bottom())) - 1));
    if (pixels.isEmpty() || !quadKeepsWithin(quad, QPolygonF(QRectF(pixels)), 1))
        return {};
    return pixels;
}

} // namespace

FittedMessage fitMessage(const QString &message,
                         const QString &font,
                         const QColor &colour,
                         double width,
                         double height,
                         double big)
{
    double size = messageSize(message, big);
    const double titleSize = 0.34 * big;
    kit::TextBlock block = messageBlock(message, font, colour, width, size);
    int layouts = 1;
    while (block.height() > height - 2.1 * titleSize && layouts <= kMostReductions) {
        size *= kReduction;
        block = messageBlock(message, font, colour, width, size);
        ++layouts;
    }
    return { std::move(block), size, layouts };
}

void paper(
    QPainter &canvas, QPointF centre, double width, double height, const PaperOptions &options)
{
    if (!(width > 0) || !(height > 0) || !(options.scale != 0)
        || !allFinite({ centre.x(),
                        centre.y(),
                        width,
                        height,
                        options.radius,
                        options.rot,
                        options.scale,
                        options.shadow }))
        return;
    canvas.save();
    canvas.translate(centre);
    canvas.rotate(degrees(options.rot));
    canvas.scale(options.scale, options.scale);
    const QRectF card(-width / 2, -height / 2, width, height);
    const double radius = std::max(0.0, options.radius);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    const QColor top = mix(options.color, Qt::white, 0.35);
    if (options.shadow > 0) {
        // The opaque card laid right after covers the shadow's middle: it is left out there.
        const bool covers = top.alpha() == 255 && options.color.alpha() == 255
            && canvas.opacity() >= 1
            && canvas.compositionMode() == QPainter::CompositionMode_SourceOver;
        kit::fillBlurred(canvas,
                         shape.translated(0, 14),
                         rgb(0x1E1228, options.shadow),
                         22,
                         covers ? pixelsWithinCard(canvas.deviceTransform(), card, radius)
                                : QRect());
    }
    shade(canvas, shape, top, options.color);
    if (options.edge) {
        const double inner = std::max(0.0, radius - 7);
        QPainterPath line;
        line.addRoundedRect(card.adjusted(7, 7, -7, -7), inner, inner);
        stroke(canvas, line, *options.edge, 2);
    }
    canvas.restore();
}

namespace {

// A card's title and message as laid out for its box.
struct CardWords
{
    FittedMessage message;
    kit::TextBlock title;
    QRectF messageInk;
    QRectF titleInk;
};

// Everything the laid out words depend on.
struct CardWordsKey
{
    QString message;
    QString title;
    QString font;
    QColor colour;
    double width = 0;
    double height = 0;
    double big = 0;

    bool operator==(const CardWordsKey &) const = default;
};

CardWords layCardWords(const CardWordsKey &key)
{
    kit::TextStyle titleStyle;
    titleStyle.family = key.font;
    titleStyle.size = 0.34 * key.big;
    titleStyle.weight = 600;
    titleStyle.letterSpacing = 0.5;
    QColor titleColour = key.colour;
    titleColour.setAlphaF(key.colour.alphaF() * 0.6f);
    titleStyle.colour = titleColour;
    titleStyle.alignment = Qt::AlignHCenter;
    titleStyle.maxLines = 1;
    FittedMessage message
        = fitMessage(key.message, key.font, key.colour, key.width, key.height, key.big);
    kit::TextBlock title(key.title, titleStyle, key.width);
    const QRectF messageInk = message.block.inkBounds();
    const QRectF titleInk = title.inkBounds();
    return { std::move(message), std::move(title), messageInk, titleInk };
}

// Whether `inner` stays `pixels` device pixels or more inside `outer` (both in the canvas's
// coordinates, the canvas maybe turned): then every pixel it touches lies whole inside `outer`.
bool keepsWithin(const QTransform &device, const QRectF &inner, const QRectF &outer, double pixels)
{
    return quadKeepsWithin(device.map(QPolygonF(outer)), device.map(QPolygonF(inner)), pixels);
}

// Laying out a card's words costs more than drawing them, and they stay the same through a
// scene: the last few are kept, per painting thread (a layout is not shared across threads).
// The same layout draws the same pixels.
std::shared_ptr<const CardWords> cardWords(const CardWordsKey &key)
{
    thread_local KeptRecent<CardWordsKey, std::shared_ptr<const CardWords>, 8> kept;
    return kept.get(key, [&] { return std::make_shared<const CardWords>(layCardWords(key)); });
}

} // namespace

void words(const Shot &shot,
           QPointF centre,
           const QColor &colour,
           double width,
           double height,
           double reveal,
           const WordsOptions &options)
{
    if (!(reveal > 0) || !(width > 0) || !(options.big > 0) || !(options.scale != 0)
        || !allFinite(
            { centre.x(), centre.y(), width, height, options.big, options.rot, options.scale }))
        return;
    const double titleSize = 0.34 * options.big;
    const std::shared_ptr<const CardWords> laid
        = cardWords({ shot.detail, shot.title, shot.font, colour, width, height, options.big });
    const FittedMessage &message = laid->message;
    const kit::TextBlock &title = laid->title;

    QPainter &canvas = shot.canvas;
    canvas.save();
    canvas.translate(centre);
    canvas.rotate(degrees(options.rot));
    canvas.scale(options.scale, options.scale);
    const QRectF box(-(width + 40) / 2, -(height + 20) / 2, width + 40, height + 20);
    const auto write = [&](QPainter &layer) {
        const double top = -message.block.height() / 2;
        message.block.paint(layer, QPointF(-width / 2, top + 0.95 * titleSize));
        title.paint(layer, QPointF(-width / 2, top - 0.95 * titleSize));
    };
    if (reveal >= 1) {
        // Nothing to wipe: the box's clip alone does what the layer would, and where the words'
        // pixels all lie whole inside the box, not even that (Qt rasterises a turned clip).
        const double top = -message.block.height() / 2;
        const QRectF ink
            = laid->messageInk.translated(-width / 2, top + 0.95 * titleSize)
                  .united(laid->titleInk.translated(-width / 2, top - 0.95 * titleSize));
        constexpr double kRoomPixels = 3;
        if (ink.isEmpty() || !keepsWithin(canvas.deviceTransform(), ink, box, kRoomPixels))
            canvas.setClipRect(box, Qt::IntersectClip);
        write(canvas);
    } else {
        kit::paintClippedLayer(canvas, box, 1, [&](QPainter &layer) {
            write(layer);
            // Everything right of the edge is wiped out again, through a soft edge.
            const double left = box.left();
            const double right = box.right();
            const double edge
                = left - kWipeEdge + (right - left + 2 * kWipeEdge) * outCubic(reveal);
            QLinearGradient wipe(QPointF(edge, 0), QPointF(edge + kWipeEdge, 0));
            wipe.setColorAt(0, Qt::transparent);
            wipe.setColorAt(1, Qt::black);
            layer.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            layer.fillRect(QRectF(edge, box.top(), right + 80 - edge, box.height()), wipe);
        });
    }
    canvas.restore();
}

namespace {
constexpr double kNoteCardCorner = 28;
} // namespace

void noteCard(const Shot &shot,
              QPointF centre,
              const QColor &ink,
              double appear,
              double height,
              double width,
              double reveal,
              const NoteCardOptions &options)
{
    if (!(appear > 0) || !allFinite({ centre.x(), centre.y(), height, width, options.rot }))
        return;
    const double pop = outBack(appear);
    // The layer only needs to cover the card, its shadow and its overshoot at any turn.
    const double reach = pop * std::hypot(width, height) / 2 + 100;
    const QRectF area(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach);
    const auto draw = [&](QPainter &layer) {
        PaperOptions card;
        card.color = options.color;
        card.edge = options.edge;
        card.radius = kNoteCardCorner;
        card.rot = options.rot;
        card.scale = pop;
        paper(layer, centre, width, height, card);
        WordsOptions text;
        text.rot = options.rot;
        text.scale = pop;
        words(onCanvas(shot, layer), centre, ink, width - 90, height - 50, reveal, text);
    };
    const double opacity = span(appear, 0, 0.35);
    // Once opaque, a layer would change nothing.
    if (opacity >= 1)
        draw(shot.canvas);
    else
        kit::paintClippedLayer(shot.canvas, area, opacity, draw);
}

QRect underNoteCard(
    QPainter &canvas, QPointF centre, double appear, double height, double width, double rot)
{
    if (!(appear > 0) || span(appear, 0, 0.35) < 1)
        return {};
    const double halfWidth = width / 2 - kNoteCardCorner - 10;
    const double halfHeight = height / 2 - kNoteCardCorner - 10;
    const double c = std::cos(rot);
    const double s = std::abs(std::sin(rot));
    if (!(halfWidth > 0) || !(halfHeight > 0)
        || halfWidth * c + halfHeight * s > width / 2 - kNoteCardCorner
        || halfWidth * s + halfHeight * c > height / 2 - kNoteCardCorner)
        return {};
    const double pop = outBack(appear);
    canvas.save();
    canvas.translate(centre);
    canvas.scale(pop, pop);
    const QRect middle
        = pixelsInside(canvas, QRectF(-halfWidth, -halfHeight, 2 * halfWidth, 2 * halfHeight));
    canvas.restore();
    return middle;
}

} // namespace df::scenes
