// Writes the contact sheet of the picture view for a person to look at:
// build/contact-sheets/animated-avatar.png. A thin frame marks each view's box; the picture and
// the emoji may reach past it.
#include "avatar_support.h"

#include <QImage>
#include <df_motion/testing/contact_sheet.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::AnimatedAvatarPainter;
using df::motion::AnimatedAvatarState;
using df::testing::ContactSheet;

namespace {

// One cell of the sheet: a caption, the state to draw and the moment to draw it at. Cells that
// give no time are drawn at 0, which suits the still states; the moving ones name a moment at
// which their motion or emoji can be seen. addFrames lays a list of these out as one titled row.
struct Frame
{
    QString label;
    AnimatedAvatarState state;
    double time = 0;
};

// Starts from a picture of size 100 with the given motion. The adjustment runs last, so it can
// override any of these values; without one the function is empty, and calling it would throw,
// hence the check.
AnimatedAvatarState sheetAvatarState(const QString &motion,
                                     std::function<void(AnimatedAvatarState &)> adjust = {})
{
    AnimatedAvatarState s;
    s.image = avatar::figure();
    s.size = 100;
    s.motion = motion;
    if (adjust)
        adjust(s);
    return s;
}

void addFrames(ContactSheet &sheet, const QString &title, const QList<Frame> &frames)
{
    sheet.addRow(title);
    for (const Frame &f : frames) {
        // Size 100 gives a box of 140 × 150, so a region from -20 to 160 across and -20 to 170
        // down leaves 20 units on every side for what reaches past the box. At 180 × 190 it equals
        // the cell size, one unit to a pixel.
        sheet.addCell(f.label, QRectF(-20, -20, 180, 190), [f](QPainter &canvas) {
            // The dashed pen is undone before the picture is painted, so the frame cannot affect
            // how the painter draws.
            canvas.save();
            canvas.setPen(QPen(QColor(0xc8, 0xc0, 0xd0), 0.8, Qt::DashLine));
            canvas.drawRect(QRectF(QPointF(), AnimatedAvatarPainter::boxSize(f.state.size)));
            canvas.restore();
            AnimatedAvatarPainter(f.state, f.state.image, f.time, 0).paint(canvas);
        });
    }
}

TEST(AnimatedAvatarContactSheet, PosesBadgesAndParticles)
{
    ContactSheet sheet(u"animated-avatar"_s, QSize(180, 190));
    addFrames(sheet,
              u"picture"_s,
              {
                  { u"at rest"_s, sheetAvatarState(u"float"_s, [](auto &s) { s.still = true; }) },
                  { u"mid-hop"_s, sheetAvatarState(u"hop"_s), 0.35 },
                  { u"mirrored"_s,
                    sheetAvatarState(u"float"_s,
                                     [](auto &s) {
                                         s.still = true;
                                         s.mirror = true;
                                     }) },
                  { u"lean, mirrored"_s,
                    sheetAvatarState(u"lean"_s, [](auto &s) { s.mirror = true; }),
                    0.5 },
                  { u"store picture 1.5"_s,
                    sheetAvatarState(u"float"_s,
                                     [](auto &s) {
                                         s.still = true;
                                         // At 1.5 the picture is 150 wide in a box of 140, so it
                                         // should pass the dashed frame by 5 units on the left and
                                         // right.
                                         s.imageScale = 1.5;
                                     }) },
                  { u"wide picture"_s,
                    sheetAvatarState(u"float"_s,
                                     [](auto &s) {
                                         s.still = true;
                                         // Twice as wide as it is high, to show how a picture that
                                         // is not square is fitted.
                                         s.image = avatar::figure(QSize(200, 100));
                                     }) },
              });
    addFrames(sheet,
              u"badges"_s,
              {
                  { u"🥳 at rest"_s,
                    sheetAvatarState(u"float"_s,
                                     [](auto &s) {
                                         s.still = true;
                                         s.badge = u"🥳"_s;
                                     }) },
                  { u"💤 at rest"_s,
                    sheetAvatarState(u"float"_s,
                                     [](auto &s) {
                                         s.still = true;
                                         s.badge = u"💤"_s;
                                     }) },
                  { u"🥳 mid-hop"_s,
                    sheetAvatarState(u"hop"_s, [](auto &s) { s.badge = u"🥳"_s; }),
                    0.35 },
                  { u"💤 swaying, mirrored"_s,
                    sheetAvatarState(u"sway"_s,
                                     [](auto &s) {
                                         s.badge = u"💤"_s;
                                         s.mirror = true;
                                     }),
                    0.4 },
              });
    // The captions name the way the emoji travel, but the states set only a motion and an emoji;
    // the painter works out the rest. All the moving cells are taken at 1.1 s so they can be
    // compared, and the still ones show where the emoji stand without motion.
    addFrames(
        sheet,
        u"particles"_s,
        {
            { u"burst 🎉"_s, sheetAvatarState(u"hop"_s, [](auto &s) { s.effect = u"🎉"_s; }), 1.1 },
            { u"fall 💧"_s, sheetAvatarState(u"droop"_s, [](auto &s) { s.effect = u"💧"_s; }), 1.1 },
            { u"rise 💖"_s, sheetAvatarState(u"sway"_s, [](auto &s) { s.effect = u"💖"_s; }), 1.1 },
            { u"rise 💖, still"_s,
              sheetAvatarState(u"sway"_s,
                               [](auto &s) {
                                   s.effect = u"💖"_s;
                                   s.still = true;
                               }) },
            { u"burst 🎉, still"_s,
              sheetAvatarState(u"hop"_s,
                               [](auto &s) {
                                   s.effect = u"🎉"_s;
                                   s.still = true;
                               }) },
        });
    const QString file = sheet.write();
    // An empty name counts as a failed write and ends the test here; the file is then read back to
    // prove that it holds a picture that can be decoded.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(QImage(file).isNull());
}

} // namespace
