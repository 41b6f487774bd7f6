#pragma once
// The kit every scene script draws with: the inputs of one frame, the camera, timing curves,
// colours, the scene's randomness, paint helpers, scenery, paper cards and words, and the
// sender's picture as the actor. Scenes draw in a 1440 x 900 design space centred on (720, 450);
// everything here is a pure function of its arguments.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <df_motion/kit/radial_light.h>
#include <df_motion/kit/text_block.h>
#include <functional>
#include <optional>
#include <span>

class QConicalGradient;
class QLinearGradient;
class QPainter;

namespace df::scenes {

// The inputs of one frame of a scene. Made fresh for every frame and never kept by a scene.
struct Shot
{
    QPainter &canvas; // window pixels, origin at the top left
    QSizeF size; // the painted area in logical pixels
    double t = 0; // seconds since the show started
    QString title;
    QString detail; // the message shown
    QImage avatar; // the sender's picture; null until it has arrived
    QList<QImage> cast; // the parade's companions; empty for other scenes
    bool partner = false; // sent in the partner tone: hearts and warmer colours
    bool still = false; // reduced motion: scenes hold their keyframe
    QString font; // font family of all scene text; empty for the default
};

// ---- Timing curves, colour and randomness -------------------------------------------------

// The progress of t through the window a..b, clamped to 0..1.
double span(double t, double a, double b);
double inOut(double x);
double outCubic(double x);
double inCubic(double x);
// Rises past 1 (about 1.099 near 0.58) and settles at 1.
double outBack(double x);
double outBounce(double x);
// Not clamped.
double lerp(double a, double b, double t);
// 0xRRGGBB (bits above the low 24 ignored) at an opacity clamped to 0..1.
QColor rgb(quint32 hex, double opacity = 1.0);
// The colour between a and b at x clamped to 0..1, every channel and the opacity.
QColor mix(const QColor &a, const QColor &b, double x);
// fract(sin(127.1 i + 311.7 k) * 43758.5453): the same (i, k) gives the same number everywhere.
double sceneRandom(double i, double k);

// ---- The camera ------------------------------------------------------------------------------

struct StageOptions
{
    double camX = 0; // horizontal camera offset per unit of layer depth
    double camY = 0;
};

// The camera of one frame: letterboxes the design space into the window, zooms about its centre
// and moves parallax layers by their depth. Built after the backdrop; end() before the vignette.
class Stage
{
public:
    Stage(const Shot &shot, double zoom, double stillTime, StageOptions options = {});
    // Ends the stage when the scene did not.
    ~Stage();
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

    // Paints one layer moved by the camera offset times depth.
    void layer(const std::function<void()> &paint, double depth) const;
    // Restores the canvas as it was before the stage; once.
    void end();
    // The bleed rectangle in design units: covering it covers the whole window.
    QRectF all() const;

    const Shot &shot;
    double time; // the keyframe when still, else the shot's time
    double motion; // 0 when still, else 1
    double camX;
    double camY;
    double width;
    double height;
    double scale; // window pixels per design unit
    double bleedX;
    double bleedY;

private:
    bool _ended = false;
};

// ---- Paint helpers and scenery -------------------------------------------------------------

void fill(QPainter &canvas, const QPainterPath &path, const QColor &colour);
// One of several shapes filled in turn (fillEach).
struct Filled
{
    QPainterPath path;
    QColor colour;
};
// Each shape filled in turn, as fill fills them one after the other. Shapes side by side across
// the window (a fan of beams) are laid row by row together, while each row is in the cache.
void fillEach(QPainter &canvas, std::span<const Filled> fills);
// Filled with a linear gradient.
void fill(QPainter &canvas, const QPainterPath &path, const QLinearGradient &gradient);
// Round caps and joins.
void stroke(QPainter &canvas, const QPainterPath &path, const QColor &colour, double width);
// Round caps and joins, the colours sweeping round the gradient's centre.
void stroke(QPainter &canvas,
            const QPainterPath &path,
            const QConicalGradient &sweep,
            double width);
// A vertical gradient over the path's bounds, top colour to bottom colour.
void shade(QPainter &canvas, const QPainterPath &path, const QColor &top, const QColor &bottom);
// The path filled through a normal blur of that sigma.
void soft(QPainter &canvas, const QPainterPath &path, const QColor &colour, double sigma);
// The device pixels wholly inside `rect` on an upright canvas, a pixel's margin kept: an opaque
// shape filling the rectangle lays them whole, whatever was under them. None on a turned canvas.
QRect pixelsInside(const QPainter &canvas, const QRectF &rect);
// Whether whatever is drawn within `area` (the canvas's coordinates) lands in `covered` (device
// pixels), a shape's antialiased edge included: a shape there need not be drawn when an opaque
// one covers those pixels whole after it.
bool landsWithin(const QPainter &canvas, const QRectF &area, const QRect &covered);
// An additive glow of radius 1.6 r at (x, y).
void glow(QPainter &canvas, const QColor &colour, double x, double y, double r);
// The same glow left out of `covered` (device pixels), which the scene covers whole with an
// opaque shape right after: every other pixel as glow paints it.
void glow(
    QPainter &canvas, const QColor &colour, double x, double y, double r, const QRegion &covered);
// A disc of light round `centre`: `colour` at the opacities `stops` give by the distance from the
// centre over the radius, as a radial gradient has, its rim smoothed as a filled circle's.
void lightDisc(QPainter &canvas,
               QPointF centre,
               double radius,
               const QColor &colour,
               std::initializer_list<kit::LightStop> stops);
// A faint glow and a four-point star.
void sparkle(QPainter &canvas, const QColor &colour, double x, double y, double r);
void cloud(QPainter &canvas, const QColor &colour, double x, double y, double scale);

// The straight line from `from` to `to`.
QPainterPath segment(QPointF from, QPointF to);
QPainterPath starPath(double x, double y, double r, int points = 5, double inner = 0.45);
// Tip down at (x, y + 16 size/40), notch at (x, y - 15 size/40).
QPainterPath heartPath(double x, double y, double size);
// The leading fraction of the path's length, over all its contours.
QPainterPath trim(const QPainterPath &path, double fraction);
struct Along
{
    QPointF position;
    double angle = 0; // radians, clockwise on screen
};
// The point and direction at a fraction of the first contour. A path without length gives its
// first point (or the origin) and angle 0.
Along along(const QPainterPath &path, double fraction);
// A closed band of hills across the stage's whole bleed width.
QPainterPath hills(const Stage &stage, double baseY, double amp, double freq, double phase);
// The part of a band of hills wholly inside it: below its ridge's lowest point, from its first
// point to its last.
QRectF solidPart(const QPainterPath &band);
// The first device row from which `ground`, a rectangle reaching past the stage's sides and
// bottom, covers the canvas's image whole; past the image's last row when it does not.
int rowsCoveredBy(const QPainter &canvas, const QRectF &ground);

// A vertical gradient over the whole window; without stops the colours are spread evenly.
void backdrop(const Shot &shot, const QList<QColor> &colours, const QList<double> &stops = {});
// The same left out of `covered` (device pixels), which the scene's first layer covers whole with
// an opaque shape: every other pixel as the backdrop paints it.
void backdrop(const Shot &shot,
              const QList<QColor> &colours,
              const QList<double> &stops,
              const QRegion &covered);
// The edges of the window darken towards the colour.
void vignette(const Shot &shot, const QColor &colour, double strength);

// ---- Paper cards and words -----------------------------------------------------------------

struct PaperOptions
{
    QColor color = rgb(0xFFFBF2);
    std::optional<QColor> edge;
    double radius = 26;
    double rot = 0;
    double scale = 1;
    double shadow = 0.28;
};
void paper(QPainter &canvas,
           QPointF centre,
           double width,
           double height,
           const PaperOptions &options = {});

struct WordsOptions
{
    double big = 58; // the message's largest font size
    double rot = 0;
    double scale = 1;
};
// The message as `words` lays it out: its size from its length, shrunk until it fits the box
// above the title's room (at most six times), and how many layouts that took.
struct FittedMessage
{
    kit::TextBlock block;
    double size = 0;
    int layouts = 0;
};
FittedMessage fitMessage(const QString &message,
                         const QString &font,
                         const QColor &colour,
                         double width,
                         double height,
                         double big);

// The title and the message fitted into a box and wiped in from the left as reveal goes 0 to 1.
void words(const Shot &shot,
           QPointF centre,
           const QColor &colour,
           double width,
           double height,
           double reveal,
           const WordsOptions &options = {});

struct NoteCardOptions
{
    QColor color = rgb(0xFFFBF2);
    std::optional<QColor> edge;
    double rot = 0;
};
// A card that pops in as appear goes 0 to 1 and then writes itself. Height before width.
void noteCard(const Shot &shot,
              QPointF centre,
              const QColor &ink,
              double appear,
              double height,
              double width,
              double reveal,
              const NoteCardOptions &options = {});
// The device pixels such a card covers whole once it has popped in and is laid opaque, not
// through its fading layer: a rectangle clear of its rounded corners at its turn. Empty before
// then, or where the turn leaves no such rectangle.
QRect underNoteCard(
    QPainter &canvas, QPointF centre, double appear, double height, double width, double rot);

// ---- The actor -----------------------------------------------------------------------------

struct ActorOptions
{
    double lift = 0; // negative is up
    QColor light = rgb(0xFFB060);
    double lightAmt = 0;
    std::optional<QPointF> lightAt; // default (0.34 size, -0.46 size)
    double rot = 0;
    double shadow = 1;
    double sx = 1;
    double sy = 1;
    std::optional<QColor> tint;
};
// The picture standing at (x, y) in a square of side size. Nothing for a null image.
void actor(QPainter &canvas,
           const QImage &image,
           double x,
           double y,
           double size,
           const ActorOptions &options = {});

struct Jump
{
    double lift = 0;
    double sx = 1;
    double sy = 1;
};
struct JumpOptions
{
    double air = 0.62;
    double height = 80;
};
// One jump leaving the ground at `at`: pass its values as actor's lift, sx and sy.
Jump jump(double t, double at, const JumpOptions &options = {});

} // namespace df::scenes
