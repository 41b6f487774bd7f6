/*
 * Works out the moving quantities of a sample frame from the shot's time and still flag, then
 * paints the frame with them. kitFrame gets the values first and passes the zoom and camera offset
 * to the stage, whose layers then run back to front at depths from 0.04 to 1.5. The backdrop comes
 * before the stage is set up and the vignette after it has ended. Neither function keeps state of
 * its own between frames.
 */
#include <QPainter>
#include <cmath>
#include <df_scenes/testing/kit_frame.h>

namespace df::scenes::testing {

KitFrameValues kitFrameValues(double t, bool still)
{
    KitFrameValues v;
    // Uses t itself, not the held stage time, so the camera also pans in a still show.
    const double drift = inOut(span(t, 0, kKitFrameSeconds));
    v.zoom = lerp(1.0, 1.04, drift);
    v.camX = lerp(-30, 30, drift);
    v.time = still ? kKitFrameStill : t;
    v.motion = still ? 0 : 1;
    const double T = v.time;
    // Two jumps; the keyframe falls between them, with the actor on the ground.
    v.hop = T < 2.4 ? jump(T, 1.2) : jump(T, 3.6);
    // These spans end at 1.4, 2.6 and 2.2, all before the still time of 3.2, so a still frame has
    // them complete.
    v.appear = span(T, 0.6, 1.4);
    v.reveal = span(T, 1.2, 2.6);
    v.vine = inOut(span(T, 0.2, 2.2));
    // Without the motion factor a still frame would shift the clouds by 40 * 3.2 = 128 units.
    v.drift = 40 * T * v.motion;
    return v;
}

void kitFrame(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const KitFrameValues v = kitFrameValues(shot.t, shot.still);
    const bool partner = shot.partner;

    backdrop(shot,
             partner ? QList<QColor> { rgb(0xF6B3C8), rgb(0xFCE0D2), rgb(0xF3A38F) }
                     : QList<QColor> { rgb(0x8FCBEF), rgb(0xDDEFF6), rgb(0xFCE3C4) },
             { 0, 0.6, 1 });

    // Takes the same keyframe as kitFrameValues, because the layers mix stage.time with values
    // worked out from v.time.
    Stage stage(shot, v.zoom, kKitFrameStill, StageOptions { v.camX, 0 });
    const double T = stage.time;
    const double M = stage.motion;

    // The far sky: the sun and, when moving, a few twinkling sparkles.
    stage.layer(
        [&] {
            glow(canvas, rgb(0xFFE9A8, 0.9), 1180, 170, 90);
            // Leaves only this layer's lambda; the later layers are still painted.
            if (M == 0)
                return;
            for (int i = 0; i < 12; ++i) {
                const double x = 80 + 1280 * sceneRandom(i, 1);
                const double y = 60 + 300 * sceneRandom(i, 2);
                const double twinkle = 0.5 + 0.5 * std::sin(3 * T + 6.28 * sceneRandom(i, 3));
                sparkle(canvas, rgb(0xFFFFFF, 0.9 * twinkle), x, y, 6 + 6 * twinkle);
            }
        },
        0.04);

    stage.layer(
        [&] {
            cloud(canvas, rgb(0xFFFFFF, 0.92), 260 + v.drift, 200, 1.1);
            cloud(canvas, rgb(0xFFFFFF, 0.8), 900 + 0.6 * v.drift, 120, 0.8);
        },
        0.2);

    stage.layer(
        [&] {
            const QPainterPath far = hills(stage, 640, 60, 0.006, 0.8);
            shade(canvas, far, rgb(0xA6D49A), rgb(0x7DB77A));
        },
        0.5);

    stage.layer(
        [&] {
            shade(canvas, hills(stage, 770, 40, 0.009, 2.1), rgb(0x6DB46E), rgb(0x4E9356));
            ActorOptions pose;
            pose.lift = v.hop.lift;
            pose.sx = v.hop.sx;
            pose.sy = v.hop.sy;
            pose.rot = 0.05 * std::sin(2.2 * T) * M;
            pose.lightAmt = 0.25;
            actor(canvas, shot.avatar, 480, 790, 260, pose);
            if (partner) {
                for (int i = 0; i < 3; ++i) {
                    // The thirds stagger the hearts over a two-second cycle: at T = 1 they stand
                    // at 0.5, 0.83 and 0.17. When still, M cancels the rise and the fade.
                    const double rise = std::fmod(T * 0.5 + i / 3.0, 1.0);
                    fill(canvas,
                         heartPath(420 + 60 * i, 560 - 120 * rise * M, 34),
                         rgb(0xE0436A, 0.85 * (1 - rise * M)));
                }
            }
            NoteCardOptions card;
            card.rot = -0.04;
            card.edge = rgb(0xE8C9A8);
            noteCard(shot, QPointF(990, 430), rgb(0x3A2540), v.appear, 300, 460, v.reveal, card);
        },
        1);

    // The foreground vine grows by hand, a star riding its tip.
    stage.layer(
        [&] {
            QPainterPath vine;
            vine.moveTo(-40, 880);
            vine.cubicTo(180, 760, 240, 900, 420, 830);
            vine.cubicTo(560, 780, 640, 880, 760, 850);
            stroke(canvas, trim(vine, v.vine), rgb(0x3F7A48), 9);
            const Along tip = along(vine, v.vine);
            // An ungrown vine has no tip, so the star would sit alone at the path's start.
            if (v.vine > 0)
                sparkle(canvas, rgb(0xFFF3B0), tip.position.x(), tip.position.y(), 16);
        },
        1.5);

    stage.end();
    vignette(shot, rgb(0x2A1838), 0.35);
}

} // namespace df::scenes::testing
