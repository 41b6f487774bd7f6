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
// Takes painted in shuffled order equal those painted in order, and a frame painted by the frame
// writer in another process equals this one's.
void expectFramesDependOnInputsAlone(const char *id, const std::vector<Take> &takes);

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
