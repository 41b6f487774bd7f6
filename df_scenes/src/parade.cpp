// The parade scene. Every value comes from the scene time and the cast it is given, so any frame
// can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <df_scenes/parade.h>

namespace df::scenes {

namespace {

// Paints a street parade: a leader with a baton and a row of cast members come in from the right,
// raise a banner and march on the spot under pennants and confetti. paradeFrame() works out the
// shared values, above all the offset v.D, which moves avatar, cast, baton and banner together,
// and the step phase v.P. paradePlace() spaces the cast, and paradeBanner() builds on it so that
// the poles stay just outside the first and last member.
constexpr quint32 kFlags[4] = { 0xE8607D, 0xF2C46B, 0x6CB5A3, 0x8E7CC3 };
constexpr quint32 kHouses[6] = { 0xF7C8D0, 0xFBE3B5, 0xCFE3D2, 0xE3D3EE, 0xF9D2BE, 0xCFE2F3 };

void houses(QPainter &canvas, const Stage &stage)
{
    for (int i = 0; i < 9; ++i) {
        const double x = -stage.bleedX - 60 + 230 * i;
        // The remainder gives uneven but fixed heights from 300 to 429: house 3 gets 300 + 159 %
        // 130 = 329.
        const double h = 300 + (53 * i) % 130;
        const QColor colour = rgb(kHouses[i % 6]);
        shade(canvas,
              rectPath(QRectF(QPointF(x, 640 - h), QPointF(x + 220, 640))),
              mix(colour, rgb(0xFFFFFF), 0.3),
              colour);
        fill(canvas,
             polygonPath({ { x - 10, 640 - h }, { x + 110, 640 - h - 80 }, { x + 230, 640 - h } }),
             rgb(0xD98B7A, 0.85));
        // Two columns by two rows: j % 2 picks the column and the whole-number j / 2 the row.
        for (int j = 0; j < 4; ++j)
            fill(
                canvas,
                roundedPath(QRectF(x + 34 + 96 * (j % 2), 640 - h + 50 + 110 * (j / 2), 56, 70), 8),
                rgb(0xFFFFFF, 0.7));
    }
}

void pennants(QPainter &canvas, const ParadeFrame &v, const Stage &stage)
{
    for (int r = 0; r < 2; ++r) {
        QPainterPath rope(QPointF(-stage.bleedX, 30 + 70 * r));
        rope.quadTo(720, 200 + 60 * r, 1440 + stage.bleedX, 30 + 70 * r);
        stroke(canvas, rope, rgb(0x8A6A5A, 0.5), 3);
        for (int j = 1; j <= 19; ++j) {
            // Dividing by 20.0 keeps the fraction; whole numbers would put each pennant at the
            // rope's start. Running j from 1 to 19 leaves the two ends free.
            const Along at = along(rope, j / 20.0);
            canvas.save();
            canvas.translate(at.position);
            // Against the rope's slope, so the pennants hang down from it.
            canvas.rotate(degrees(-at.angle + 0.1 * std::sin(j + 2.2 * v.T * v.M + r)));
            fill(canvas,
                 polygonPath({ { -20, 0 }, { 20, 0 }, { 0, 46 } }),
                 rgb(kFlags[(r + j) % 4]));
            canvas.restore();
        }
    }
}

// Needs n > 0, which street() checks. As v.u grows from 0 to 1 the top climbs from 640 to 240 and
// the cloth lengthens to 210, so the banner rises and unrolls at once. The sway w bends the
// cloth's edges and moves the words with them.
void banner(QPainter &canvas, const ParadeFrame &v, const Shot &shot, int n)
{
    const ParadeBanner ends = paradeBanner(n, v.D);
    const double L = ends.left;
    const double R = ends.right;
    const double m = (L + R) / 2;
    const double g = v.top;
    const double w = v.sway;
    const double u = v.u;
    const QColor wood = rgb(0x9A7A5A);
    stroke(canvas, segment({ L, 640 }, { L + 0.3 * w, g }), wood, 9);
    stroke(canvas, segment({ R, 640 }, { R + 0.3 * w, g }), wood, 9);
    QPainterPath cloth(QPointF(L, g));
    cloth.quadTo(m, g + 22 + w, R, g);
    cloth.lineTo(R, g + 210 * u);
    cloth.quadTo(m, g + 232 * u + w, L, g + 210 * u);
    cloth.closeSubpath();
    soft(canvas, cloth.translated(0, 14), rgb(0x5A4A3A, 0.2), 16);
    shade(canvas, cloth, rgb(0xFFFDF6), rgb(0xFFF0DD));
    stroke(canvas, cloth, rgb(shot.partner ? 0xD1364B : 0x6CB5A3), 6);
    words(shot,
          QPointF(m, g + 116 * u + 0.6 * w),
          rgb(0x5D6750),
          R - L - 110,
          180,
          span(v.T, 2.9, 3.8));
}

void street(QPainter &canvas, const ParadeFrame &v, const Stage &stage, const Shot &shot)
{
    shade(canvas,
          rectPath(QRectF(QPointF(-stage.bleedX, 640),
                          QPointF(1440 + stage.bleedX, 900 + stage.bleedY))),
          rgb(0xE9DCC6),
          rgb(0xD9C8B0));
    for (int i = 0; i < 12; ++i)
        fill(canvas,
             roundedPath(QRectF(QPointF(-stage.bleedX + 170 * i, 850),
                                QPointF(-stage.bleedX + 170 * i + 100, 862)),
                         6),
             rgb(0xFFFFFF, 0.5));
    // Caps the row at kParadeMembers. An empty cast leaves n at 0, which skips both the banner and
    // the loop, and the avatar marches alone.
    const int n = int(std::min<qsizetype>(shot.cast.size(), kParadeMembers));
    if (n > 0 && v.u > 0)
        banner(canvas, v, shot, n);
    for (int i = 0; i < n; ++i) {
        // The 1.3 between neighbours keeps them out of step. A member is highest when f is 1 and,
        // at f = 0, is pressed to 1.04 wide and 0.95 high, as if landing.
        const double s = std::sin(1.3 * i + v.P);
        const double f = std::abs(s);
        actor(canvas,
              shot.cast[i],
              paradePlace(i, n) + v.D,
              800,
              250,
              { .lift = -22 * f,
                .rot = 0.05 * s,
                .sx = 1 + 0.04 * (1 - f),
                .sy = 1 - 0.05 * (1 - f) });
    }
    // The avatar's step fades with v.pause so that it does not add to the big hop; its rocking
    // goes on.
    const double s = std::sin(v.P);
    const double f = std::abs(s);
    actor(
        canvas,
        shot.avatar,
        v.D + 230,
        830,
        340,
        { .lift = v.hop.lift - 26 * f * v.pause, .rot = 0.05 * s, .sx = v.hop.sx, .sy = v.hop.sy });
    // The baton keeps its full hop while the avatar's is paused.
    canvas.save();
    canvas.translate(v.D + 350, 600 + v.hop.lift - 26 * f);
    canvas.rotate(degrees(0.5 * s - 0.5));
    stroke(canvas, segment({ 0, 60 }, { 0, -90 }), rgb(0xFFFFFF), 8);
    fill(canvas, circlePath(0, -96, 13), rgb(0xF2C46B));
    canvas.restore();
}

void confetti(QPainter &canvas, const ParadeFrame &v)
{
    for (int i = 0; i < 70; ++i) {
        // A piece's way down, from 0 at y = -40 to 1 at y = 920, then back to the top. The random
        // part gives each its own speed and start.
        const double q = floorMod((0.1 + 0.1 * sceneRandom(i, 1)) * v.T + sceneRandom(i, 2), 1);
        const double squash = std::cos(30 * q + i);
        // Edge on, a piece shows nothing; a zero scale would only reach the painter.
        if (std::abs(squash) < 1e-9)
            continue;
        canvas.save();
        canvas.translate(1440 * sceneRandom(i, 3) + 40 * std::sin(14 * q + i), 960 * q - 40);
        canvas.rotate(degrees(20 * q + i));
        // Scaling after the turn squeezes the piece along its own short side, which looks like
        // tumbling.
        canvas.scale(1, squash);
        fill(canvas,
             rectPath(QRectF(QPointF(-8, -4), QPointF(8, 4))),
             rgb(kFlags[i % 4], v.confetti));
        canvas.restore();
    }
}

} // namespace

double paradePlace(int i, int n)
{
    // Spreads n places evenly from 500 to 1260: three members stand at 500, 880 and 1260. The max
    // avoids dividing by zero for a single member, who stands at 500.
    return 500 + i * 760.0 / std::max(1, n - 1);
}

ParadeBanner paradeBanner(int n, double D)
{
    // Without members there are no outer places to measure from. For three members and D = 0 the
    // ends are 430 and 1330.
    if (n <= 0)
        return {};
    return { paradePlace(0, n) + D - 70, paradePlace(n - 1, n) + D + 70 };
}

ParadeFrame paradeFrame(double t, bool still, QSizeF)
{
    ParadeFrame v;
    v.T = still ? 5.6 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.035 * inOut(span(t, 0, 6.6));
    const double T = v.T;
    // Starts 1800 to the right, which puts even the leader at 2030, and reaches 0 at 2.5 s, before
    // the banner is fully up at 3.0.
    v.D = 1800 * (1 - outCubic(span(T, 0.3, 2.5)));
    // In a still the phase is 0, so the avatar stands upright while the cast keep the different
    // poses their index gives them.
    v.P = 7.5 * T * v.M;
    v.u = outBack(span(T, 2.3, 3.0));
    v.top = 640 - 400 * v.u;
    v.sway = 6 * std::sin(v.P / 2);
    v.hop = jump(T, 4.2, { .air = 0.7, .height = 90 });
    // Falls from 1 to 0 between 4.1 and 4.3 s and climbs back between 5.0 and 5.2, around the hop
    // that starts at 4.2. At T = 4.2 it is 0.5.
    v.pause = 1 - span(T, 4.1, 4.3) * (1 - span(T, 5.0, 5.2));
    v.confetti = still ? 0 : span(T, 1.6, 2.4);
    return v;
}

void parade(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const ParadeFrame v = paradeFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xFFF1D8), rgb(0xF3EED6), rgb(0xD9EAD2) });
    {
        Stage stage(shot, v.zoom, 5.6);
        stage.layer([&] { houses(canvas, stage); }, 0.5);
        stage.layer([&] { pennants(canvas, v, stage); }, 0.7);
        stage.layer([&] { street(canvas, v, stage, shot); }, 1);
        // Painted after the street, so pieces fall in front of the marchers. A still has
        // v.confetti at 0 and skips it.
        if (v.confetti > 0)
            confetti(canvas, v);
        stage.end();
    }
    vignette(shot, rgb(0x7A6A4A), 0.16);
}

} // namespace df::scenes
