// The flowers scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "kit_tall_shapes.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_scenes/flowers.h>
#include <numbers>

namespace df::scenes {

namespace {

constexpr double kPi = std::numbers::pi;
// The users take indexes modulo a literal 6, so adding or removing a colour means changing row(),
// ring() and drift() too.
constexpr quint32 kPalette[] = { 0xE889A8, 0xF2C46B, 0xB79AD6, 0xFFFFFF, 0xF4A3A0, 0xF7D98B };
constexpr quint32 kStem = 0x7FA36F;
constexpr quint32 kLeaf = 0x8DB37C;
constexpr quint32 kCentre = 0xF2C96B;
// ring() repeats this centre as 830 and 350; moving the card means moving the wreath there.
constexpr QPointF kCardCentre(830, 350);
constexpr double kCardWidth = 800;
constexpr double kCardHeight = 250;
constexpr double kCardTurn = -0.02;

// One flower standing at (x, y), grown as far as grow (0..1) says; the stem first, then the head.
void flower(QPainter &canvas,
            const QColor &colour,
            bool heart,
            double x,
            double y,
            double stem,
            double head,
            double grow,
            double sway)
{
    if (!(grow > 0))
        return;
    // The stem uses the first 70% of the growth and the head opens from 55%, so the two overlap
    // briefly. RowFlower::tip() works out the same height, and the two must agree for the leaf and
    // the head to fit the stem.
    const double h = stem * outCubic(span(grow, 0, 0.7));
    const QPointF tip = RowFlower { x, y, stem, head, grow, sway }.tip();
    QPainterPath line;
    line.moveTo(x, y);
    // The control point lies 10 to the left, just over halfway up, and takes 0.3 of the sway, so
    // the stem stays curved as the tip moves.
    line.quadTo(x - 10 + 0.3 * sway, y - 0.55 * h, tip.x(), tip.y());
    // Small heads would give a hairline stem: a head of 11.4 gives 2.28, which is raised to 2.5.
    stroke(canvas, line, rgb(kStem), std::max(0.2 * head, 2.5));
    // The leaf is centred at 32% of the full stem, so it waits until the stem has grown past that
    // point.
    if (h > 0.35 * stem)
        fill(canvas,
             ovalPath(QRectF(x - 12 + 0.2 * sway - 0.65 * head,
                             y - 0.32 * stem - 0.275 * head,
                             1.3 * head,
                             0.55 * head)),
             rgb(kLeaf));
    const double b = outBack(span(grow, 0.55, 1));
    if (!(b > 0))
        return;
    const double r = head * b;
    if (heart) {
        fill(canvas, heartPath(tip.x(), tip.y(), 2.1 * r), colour);
        return;
    }
    // Petals sit 60 degrees apart at 0.62r with a radius of 0.52r, so neighbours overlap and a gap
    // of 0.1r stays in the middle. The centre disc of 0.38r, painted last, covers it.
    for (int j = 0; j < 6; ++j) {
        const double a = j * kPi / 3 + 0.01 * sway;
        fill(canvas,
             circlePath(
                 tip.x() + 0.62 * r * std::cos(a), tip.y() + 0.62 * r * std::sin(a), 0.52 * r),
             colour);
    }
    fill(canvas, circlePath(tip.x(), tip.y(), 0.38 * r), rgb(kCentre));
}

// Holds what the painting functions share for one frame. The canvas, stage and frame are
// references, so a Scene must not outlive the locals of flowers().
struct Scene
{
    QPainter &canvas;
    const Stage &stage;
    const FlowersFrame &v;
    bool partner;
    QRect underCard; // device pixels the note card covers, laid later
};

// One row of flowers, each in its palette colour, with heart heads on every third for partners.
void row(const Scene &s, int count, double lift, double scale, int stream, double delay)
{
    for (int i = 0; i < count; ++i) {
        const RowFlower f = rowFlower(s.v, i, count, lift, scale, stream, delay, s.stage.bleedX);
        // Adding the stream shifts the palette between rows: the first flower takes colour 3 in
        // stream 3 but colour 1 in stream 7.
        flower(s.canvas,
               rgb(kPalette[(i + stream) % 6]),
               s.partner && i % 3 == 0,
               f.x,
               f.y,
               f.stem,
               f.head,
               f.grow,
               f.sway);
    }
}

void sun(const Scene &s)
{
    const FlowersFrame &v = s.v;
    const double opacity = std::clamp(0.1 * v.sun, 0.0, 1.0);
    if (opacity > 0) {
        // Twelve rays, 30 degrees apart, turn by 0.05 radians a second. They go first so that the
        // glow and the disc cover the place where they meet.
        for (int i = 0; i < 12; ++i) {
            const double a = i * kPi / 6 + 0.05 * v.T * v.M;
            QPainterPath ray;
            ray.moveTo(1120, v.sunY);
            ray.lineTo(1120 + 900 * std::cos(a), v.sunY + 900 * std::sin(a));
            stroke(s.canvas, ray, rgb(0xFFF6D8, opacity), 46);
        }
    }
    glow(s.canvas, rgb(0xFFE9A8, 0.3), 1120, v.sunY, 210, s.underCard);
    fill(s.canvas, circlePath(1120, v.sunY, 62), rgb(0xFFF4CF));
}

void clouds(const Scene &s)
{
    for (int i = 0; i < 4; ++i) {
        // They drift right and wrap round the bleed width.
        const double x = floorMod(420 * i + 80 + 9 * s.v.T * s.v.M, 1640 + 2 * s.stage.bleedX)
            - s.stage.bleedX - 100;
        // x runs from 100 beyond the left bleed edge to 100 beyond the right one before it wraps.
        // Heights alternate between 120 and 190.
        cloud(s.canvas, rgb(0xFFFFFF, 0.7), x, 120 + 70 * (i % 2), 0.9 + 0.25 * (i % 3));
    }
}

QPainterPath meadow(const Stage &stage)
{
    const double left = -stage.bleedX;
    const double right = 1440 + stage.bleedX;
    const double bottom = 900 + stage.bleedY;
    QPainterPath path;
    path.moveTo(left, bottom);
    // Samples the same ground curve that rowFlower() plants on. One wave is about 1960 units long,
    // so steps of 24 look smooth.
    for (double x = left; x <= right; x += 24)
        path.lineTo(x, flowersGround(x));
    path.lineTo(right, bottom);
    path.closeSubpath();
    return path;
}

void ring(const Scene &s)
{
    // The half axes of 425 and 148 reach a little beyond the card's half size of 400 by 125, so
    // the wreath frames the card.
    for (int i = 0; i < 26; ++i) {
        const double size = ringItemSize(i, s.v.T);
        if (!(size > 0))
            continue;
        const double a = 2 * kPi * i / 26;
        const double cx = 830 + 425 * std::cos(a);
        const double cy = 350 + 148 * std::sin(a);
        // Odd places hold leaves and even ones hearts or blossoms. With 26 places, an even number,
        // the alternation also holds where the ring closes.
        if (i % 2) {
            fill(s.canvas,
                 ovalPath(QRectF(cx - 1.1 * size, cy - 0.5 * size, 2.2 * size, size)),
                 rgb(kLeaf));
            continue;
        }
        if (s.partner) {
            fill(s.canvas, heartPath(cx, cy, 2.2 * size), rgb(0xD1364B));
            continue;
        }
        // Five petals, 1.257 radians apart, which is a fifth of a turn. Since i is even here, the
        // blossoms use palette entries 0, 2 and 4.
        for (int j = 0; j < 5; ++j)
            fill(s.canvas,
                 circlePath(cx + 0.6 * size * std::cos(1.257 * j),
                            cy + 0.6 * size * std::sin(1.257 * j),
                            0.5 * size),
                 rgb(kPalette[i % 6]));
        fill(s.canvas, circlePath(cx, cy, 0.34 * size), rgb(kCentre));
    }
}

void drift(const Scene &s)
{
    const double width = 1440 + 2 * s.stage.bleedX;
    const double T = s.v.T;
    for (int i = 0; i < 34; ++i) {
        // u is the share of the width already crossed. A petal covers 0.11 to 0.19 of the width a
        // second from its own starting point, so the slowest needs about 9 seconds to cross.
        const double u = floorMod((0.11 + 0.08 * sceneRandom(i, 12)) * T + sceneRandom(i, 13), 1);
        s.canvas.save();
        // The bob and the turn depend on u as well, so their jump when u wraps from 1 to 0 falls
        // together with the move from the right bleed edge to the left.
        s.canvas.translate(-s.stage.bleedX + width * u,
                           120 + 620 * sceneRandom(i, 14) + 40 * std::sin(9 * u + i));
        s.canvas.rotate(degrees(12 * u + i));
        fill(s.canvas, ovalPath(QRectF(-7.5, -4, 15, 8)), rgb(kPalette[i % 6], s.v.petals));
        s.canvas.restore();
    }
}

} // namespace

FlowersFrame flowersFrame(double t, bool still, QSizeF)
{
    FlowersFrame v;
    v.T = still ? 5.2 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.04 * inOut(span(t, 0, 6.2));
    const double T = v.T;
    v.sun = outCubic(span(T, 0, 2.2));
    // y points down, so the sun climbs from 330 to 210.
    v.sunY = 330 - 120 * v.sun;
    // The avatar's feet start at 1000, below the 900-high picture, and come up to 760.
    v.footY = 1000 - 240 * outBack(span(T, 1.5, 2.2));
    v.appear = span(T, 2.5, 3.1);
    v.reveal = span(T, 3.1, 4.0);
    v.petals = 0.8 * span(T, 0.8, 1.8);
    return v;
}

// The ridge waves between 674 and 726. meadow() and rowFlower() both read it, so the flowers stay
// on the ground when it changes.
double flowersGround(double x)
{
    return 700 - 26 * std::sin((x + 200) * 0.0032);
}

QPointF RowFlower::tip() const
{
    const double h = stem * outCubic(span(grow, 0, 0.7));
    // The sway grows with the stem: at half height the tip moves half as far. The division needs a
    // stem above 0, which rowFlower() gives for a positive scale.
    return { x + sway * h / stem, y - h };
}

// Works out one flower from its index and the time alone, without drawing. It uses the random
// streams k to k + 3; the rows pass 3, 7 and 11, four apart, so no two rows share a stream.
RowFlower rowFlower(const FlowersFrame &v,
                    int i,
                    int count,
                    double lift,
                    double scale,
                    int stream,
                    double delay,
                    double bleedX)
{
    const int k = stream;
    // One flower in each equal slot of the bleed width; those near the middle start first.
    const double x = -bleedX + (i + sceneRandom(i, k)) * (1440 + 2 * bleedX) / count;
    // With a delay of 0.2, a flower in the middle at x = 720 starts between 0.2 and 0.55, one at x
    // = 0 between 1.3 and 1.65.
    const double start = delay + 1.1 * std::abs(x - 720) / 720 + 0.35 * sceneRandom(i, k + 1);
    // The values follow the order of RowFlower's fields. A positive lift sets the foot lower on
    // the screen: 150 for the front row, -26 for the back one.
    return { x,
             flowersGround(x) + lift,
             scale * (80 + 130 * sceneRandom(i, k + 2)),
             scale * (19 + 12 * sceneRandom(i, k + 3)),
             span(v.T, start, start + 1.1),
             9 * scale * std::sin(1.3 * i + 1.5 * v.T * v.M + k) };
}

double ringItemSize(int i, double T)
{
    // Items open one by one round the ring: item 0 from 2.9 to 3.5, item 25 from 3.775 to 4.375.
    // Their full size lies between 11 and 19.
    const double p = span(T, 2.9 + 0.035 * i, 3.5 + 0.035 * i);
    return outBack(p) * (11 + 8 * sceneRandom(i, 9));
}

void flowers(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const FlowersFrame v = flowersFrame(shot.t, shot.still, shot.size);
    const QTransform outside = canvas.worldTransform();
    {
        Stage stage(shot, v.zoom, 5.2);
        // The hills and the meadow, opaque, cover whole rows below their ridges, and the card
        // its middle: what is laid before them leaves those out.
        const Scene s { canvas,
                        stage,
                        v,
                        shot.partner,
                        underNoteCard(
                            canvas, kCardCentre, v.appear, kCardHeight, kCardWidth, kCardTurn) };
        const QPainterPath farHills = hills(stage, 560, 90, 0.0046, 0.4);
        const QPainterPath nearHills = hills(stage, 620, 60, 0.0061, 2.3);
        const QPainterPath ground = meadow(stage);
        int underFar = 0;
        int underNear = 0;
        int underGround = 0;
        // These three measurements use the factors 0.3, 0.5 and 0.8, the same as the painting
        // below. A factor changed in one place must be changed in the other.
        stage.layer([&] { underFar = rowsCoveredFrom(canvas, farHills); }, 0.3);
        stage.layer([&] { underNear = rowsCoveredFrom(canvas, nearHills); }, 0.5);
        stage.layer([&] { underGround = rowsCoveredFrom(canvas, ground); }, 0.8);
        // The smallest value is the topmost row from which one of the three opaque shapes covers
        // everything below.
        const int underAll = std::min({ underFar, underNear, underGround });
        canvas.save();
        canvas.setWorldTransform(outside);
        const QSize window = shot.size.toSize();
        // The ridge may lie outside the window; clamping keeps the region's height from going
        // negative. With 900 rows and a ridge at 560, the sky leaves out the last 340.
        const int skyRows = std::clamp(underAll, 0, window.height());
        backdrop(
            shot,
            { rgb(0xFFEFD6), rgb(0xFCE1CF), rgb(0xE3EDCD), rgb(0xCFE3BD) },
            { 0, 0.4, 0.72, 1 },
            QRegion(0, skyRows, window.width(), window.height() - skyRows).united(s.underCard));
        canvas.restore();
        {
            // The sun and clouds lie behind all the hills and the card, so both areas can be left
            // out here.
            const CoveredLater rows(canvas, underAll);
            const CoveredLater card(canvas, s.underCard);
            stage.layer([&] { sun(s); }, 0.08);
            stage.layer([&] { clouds(s); }, 0.14);
        }
        {
            // Counts just the shapes in front of the far hills; including underFar would leave out
            // the hills' own rows.
            const CoveredLater covered(canvas, std::min(underNear, underGround));
            stage.layer([&] { fill(canvas, farHills, rgb(0xBFD9AE)); }, 0.3);
        }
        {
            // The near hills and the back row of flowers are followed by the meadow alone, so its
            // rows are the ones to leave out.
            const CoveredLater covered(canvas, underGround);
            stage.layer([&] { fill(canvas, nearHills, rgb(0xA9CB98)); }, 0.5);
            stage.layer([&] { row(s, 22, -26, 0.6, 3, 0.2); }, 0.7);
        }
        stage.layer([&] { shade(canvas, ground, rgb(0x9CC489), rgb(0x7FAE74)); }, 0.8);
        stage.layer([&] { row(s, 18, 6, 0.85, 7, 0.45); }, 0.9);
        stage.layer(
            [&] {
                const Jump hop = jump(v.T, 3.9, { .height = 60 });
                actor(canvas,
                      shot.avatar,
                      330,
                      v.footY,
                      330,
                      { .lift = hop.lift,
                        .light = rgb(0xFFE6A8),
                        .lightAmt = 0.22,
                        .lightAt = QPointF(120, -200),
                        .rot = 0.02 * std::sin(1.5 * v.T) * v.M,
                        .sx = hop.sx,
                        .sy = hop.sy });
            },
            1);
        // Centre, opening, size and turn must match the values given to underNoteCard() above, as
        // the layers behind the card have already left that area out.
        noteCard(shot,
                 kCardCentre,
                 rgb(0x6A4458),
                 v.appear,
                 kCardHeight,
                 kCardWidth,
                 v.reveal,
                 { .edge = rgb(0xE9C9D2), .rot = kCardTurn });
        // The wreath goes over the card so that its items overlap the card's edges.
        if (v.appear > 0)
            ring(s);
        // The front row gets a factor above 1 and flowers at 1.7 times the size, rooted 150 below
        // the ridge, and is painted over the card and the avatar.
        stage.layer([&] { row(s, 9, 150, 1.7, 11, 0.7); }, 1.25);
        if (!shot.still && v.petals > 0)
            drift(s);
        stage.end();
    }
    vignette(shot, rgb(0x6F8A5C), 0.18);
}

} // namespace df::scenes
