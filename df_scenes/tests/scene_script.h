#pragma once
// What the tests of the scene scripts share: a scene's canvas with fixed texts and the sample
// avatar, frames recorded on the recording paint device, a sweep through a scene's length that
// checks every frame stays finite and clean, frames that depend on their inputs alone, and the
// areas where two frames may differ.

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <df_motion/testing/recording_paint_device.h>
#include <df_scenes/cinema_kit.h>
#include <df_scenes/scenes.h>
#include <df_scenes/testing/scene_fixture.h>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

namespace df::scenes::testing {

// The texts and palette match the frame writer's, so its frames compare byte for byte.
SceneCanvas scriptCanvas(const char *id, double t, bool still = false, bool partner = false);

std::vector<df::testing::PaintOp> recordFrame(const SceneCanvas &canvas,
                                              QSize size = QSize(1440, 900));

// Paints the scene at every 0.1 s of its length and at the given instants, normal, still,
// partner and without avatar, in windows from 1920 x 1080 to 1440 x 1: no Qt warning, every
// transform, shape and colour reaching the painter finite, and the painter's transform as it
// was before the frame.
void expectCleanSweep(const char *id, const QList<double> &instants);
// The same checks at the given times and window sizes only.
void expectCleanFrames(const char *id, const QList<double> &times, const QList<QSize> &sizes);

struct Take
{
    double t;
    bool still;
    bool partner;
};
// Still and moving, plain and partner, early and late in a show: the takes most scenes check.
inline const std::vector<Take> kSpreadOfTakes {
    { 0.6, false, false }, { 1.7, false, true }, { 2.5, false, false },
    { 3.6, false, true },  { 1.0, true, true },  { 5.8, false, false },
};
// The same spread with its later partner take at `partnerAt`, where the scene's own beat falls.
inline std::vector<Take> spreadOfTakesWithPartnerAt(double partnerAt)
{
    std::vector<Take> takes = kSpreadOfTakes;
    takes[3].t = partnerAt;
    return takes;
}
// Takes painted in shuffled order equal those painted in order, and a frame painted by the frame
// writer in another process equals this one's.
void expectFramesDependOnInputsAlone(const char *id,
                                     const std::vector<Take> &takes = kSpreadOfTakes);

// One colour a frame must show: at `t` (still or not, in the partner tone or not), the pixel at
// the design point is within the tolerance of the expected colour, or, with `apart` set, further
// than that from it (the colour is not there yet). A null avatar means the sample avatar. On a
// layer that moves with the camera, `depth` shifts the point down by depth x the frame's camY.
struct Probe
{
    double t;
    bool still;
    QPointF design;
    QColor expected;
    int tolerance = 2;
    bool partner = false;
    QImage avatar = {};
    int apart = 0;
    double depth = 0;
};

// What a scene's frame values at a time give for mapping design points.
struct ProbeView
{
    double zoom;
    double camY = 0;
};
using ViewOf = std::function<ProbeView(double t, bool still, QSizeF size)>;

void expectProbes(const char *id,
                  const ViewOf &viewOf,
                  std::span<const Probe> probes,
                  QSize size = QSize(1920, 1080));

// `frameOf` is the scene's `<id>Frame(t, still, size)`.
template<class FrameOf>
void expectProbes(const char *id,
                  FrameOf frameOf,
                  std::span<const Probe> probes,
                  QSize size = QSize(1920, 1080))
{
    expectProbes(id,
                 ViewOf([frameOf](double t, bool still, QSizeF s) {
                     const auto v = frameOf(t, still, s);
                     if constexpr (requires { v.camY; })
                         return ProbeView { v.zoom, v.camY };
                     else
                         return ProbeView { v.zoom };
                 }),
                 std::span<const Probe>(probes),
                 size);
}

// What a differential changes in a frame: the partner tone on, or the avatar gone.
enum class Change { Partner, NoAvatar };

struct Moment
{
    double t;
    bool still;
};

// The window-pixel areas a change may touch in the frame at a moment; none: it touches nothing.
using ChangeAreas = std::function<QList<QRectF>(const Moment &moment, QSizeF size)>;

// At each moment the frame with the change differs from the frame without it only inside the
// areas; where there are areas, the frames do differ (so the change is seen at all), and where
// there are none they are byte for byte equal.
void expectChangesOnlyInside(const char *id,
                             Change change,
                             std::initializer_list<Moment> moments,
                             const ChangeAreas &areas,
                             QSize size = QSize(1440, 900));

// The same with the areas worked out from the scene's frame values: `areasOf(v, map, moment)`,
// `v` being `frameOf(t, still, size)` and `map` the design map at its zoom.
template<class FrameOf, class AreasOf>
void expectChangesOnlyInside(const char *id,
                             Change change,
                             std::initializer_list<Moment> moments,
                             FrameOf frameOf,
                             AreasOf areasOf,
                             QSize size = QSize(1440, 900))
{
    expectChangesOnlyInside(id,
                            change,
                            moments,
                            ChangeAreas([&](const Moment &m, QSizeF s) {
                                const auto v = frameOf(m.t, m.still, s);
                                return QList<QRectF>(areasOf(v, designMap(s, v.zoom), m));
                            }),
                            size);
}

// At each moment the change leaves the frame byte for byte as it was.
void expectUnchanged(const char *id,
                     Change change,
                     std::initializer_list<Moment> moments,
                     QSize size = QSize(960, 600));

// The bounding rectangle of the pixels (logical) where two frames differ by more than the
// tolerance outside every one of the areas (logical pixels); empty when there are none.
QRect differingOutside(const QImage &a,
                       const QImage &b,
                       const QList<QRectF> &areas,
                       int tolerance = 0);

// Where the actor may paint, in window pixels: its picture's square grown by 8, turned and
// squashed as the actor is, and its soft shadow. `offset` is the layer's camera offset.
QList<QRectF> actorArea(const DesignMap &map,
                        QPointF at,
                        double size,
                        const Jump &pose,
                        double rot,
                        QPointF offset = QPointF());

// A window-pixel rectangle of a design rectangle, grown by a few pixels for antialiasing.
QRectF windowArea(const DesignMap &map, const QRectF &design, QPointF offset = QPointF());

// A picture of one flat colour, so the actor's pixels can be probed.
QImage flatAvatar(const QColor &colour, int side = 256);

} // namespace df::scenes::testing
