// Writes contact sheets of the drawn characters for a person to look at, under
// build/contact-sheets/: every creature in every style, each gesture with its props and effects,
// the states and moods, and the emoji symbols.
#include "sheet_support.h"

#include <QImage>
#include <df_motion/character/character_painter.h>
#include <df_motion/character/idle_images.h>
#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_motion/character/rig.h>
#include <df_motion/testing/contact_sheet.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;
using df::testing::ContactSheet;
using sheets::addFrame;
using sheets::expectWritten;
using sheets::kDesign;

namespace {

// Each test fills a ContactSheet with rows of labelled cells, where every cell holds a drawing
// callback and the part of the design it shows, and then hands the sheet to expectWritten. The
// list's order matters: the mood row picks a mood by position, and the gesture test takes the
// first six ids, which leaves the robot out.
const QStringList kCreatures
    = { u"fox"_s, u"cat"_s, u"dragon"_s, u"bunny"_s, u"panda"_s, u"penguin"_s, u"robot"_s };
// Options for one moment of a gesture; everything else keeps its default, so a caller can still
// change a field afterwards, as the reduced row does.
DrawOptions at(const QString &gesture, double time)
{
    DrawOptions o;
    o.gesture = gesture;
    o.time = time;
    return o;
}

TEST(CharacterContactSheet, EveryCreatureInEveryStyle)
{
    ContactSheet sheet(u"creatures"_s, QSize(200, 230));
    for (int style = 0; style < 3; ++style) {
        sheet.addRow(u"style %1"_s.arg(style));
        for (const QString &id : kCreatures)
            addFrame(sheet, id, CharacterLook(id, style), DrawOptions());
    }
    sheet.addRow(u"blink, sad,\nhappy, plans"_s);
    for (const QString &id : kCreatures) {
        // Each creature gets two cells side by side in this row, closed eyes and then a mood, so
        // the row is 14 cells long.
        DrawOptions closed;
        closed.eyesClosed = true;
        // Moods go round by position: fox is 0 % 3, sad; cat is happy, dragon plans, bunny sad
        // again. The chosen string is copied out before the temporary list dies.
        const QString mood
            = QStringList { u"sad"_s, u"happy"_s, u"plans"_s }[kCreatures.indexOf(id) % 3];
        addFrame(sheet, id + u" closed"_s, CharacterLook(id), closed);
        addFrame(sheet, id + u' ' + mood, CharacterLook(id, 0, { { u"mood"_s, mood } }), {});
    }
    sheet.addRow(u"close-ups\nstyle 2"_s);
    for (const QString &id : kCreatures) {
        const CharacterLook look(id, 2);
        // The whole figure is drawn at design size and the area picks x 100 to 300 and y 60 to 260
        // of it. The look is captured by value, because the loop's own ends with each turn.
        sheet.addCell(id, QRectF(100, 60, 200, 200), [look](QPainter &canvas) {
            CharacterRenderer::draw(canvas, kDesign.size(), look);
        });
    }
    expectWritten(sheet);
}

TEST(CharacterContactSheet, EveryGestureOfEveryCreatureInEveryStyle)
{
    // The two half rows below index this list from 0 to 33, so it must hold at least 34 ids; ids
    // after those get no cell.
    const QStringList gestures = df::motion::Rig::gestureIds();
    for (const QString &id : kCreatures.mid(0, 6)) {
        // The id in the sheet's name keeps the six creatures' sheets apart.
        ContactSheet sheet(u"gestures-"_s + id, QSize(150, 172));
        for (int style = 0; style < 3; ++style) {
            for (int half = 0; half < 2; ++half) {
                sheet.addRow(u"style %1"_s.arg(style));
                // Half 0 covers gestures 0 to 16 and half 1 covers 17 to 33, both labelled with
                // the same style.
                for (int i = half * 17; i < half * 17 + 17; ++i)
                    addFrame(sheet, gestures[i], CharacterLook(id, style), at(gestures[i], 2.5));
            }
        }
        expectWritten(sheet);
    }
}

TEST(CharacterContactSheet, HandsUpClose)
{
    ContactSheet sheet(u"hands"_s, QSize(220, 220));
    struct Pose
    {
        QString label;
        QString gesture;
        double t;
    };
    // Each pose is a label, the gesture that brings the hands into it, and the time to stop at.
    // Rest is the idle gesture at its start, to compare the others against.
    const Pose poses[]
        = { { u"rest"_s, u"idle"_s, 0 },          { u"open"_s, u"wave"_s, 2.5 },
            { u"thumbs"_s, u"thumbsup"_s, 2.5 },  { u"heart"_s, u"loveyou"_s, 2.5 },
            { u"cup"_s, u"coffee"_s, 2.5 },       { u"blanket"_s, u"blanket"_s, 2.5 },
            { u"applause"_s, u"applause"_s, 2.5 } };
    for (const QString &id : { u"fox"_s, u"cat"_s, u"panda"_s, u"penguin"_s }) {
        for (int style : { 0, 2 }) {
            sheet.addRow(u"%1 style %2"_s.arg(id).arg(style));
            for (const Pose &pose : poses) {
                const CharacterLook look(id, style);
                const DrawOptions o = at(pose.gesture, pose.t);
                // The window is 240 units square, from x 80 to 320 and y 130 to 370, the same for
                // every pose so that hands can be compared along a row.
                sheet.addCell(pose.label, QRectF(80, 130, 240, 240), [look, o](QPainter &canvas) {
                    CharacterRenderer::draw(canvas, kDesign.size(), look, o);
                });
            }
        }
    }
    expectWritten(sheet);
}

TEST(CharacterContactSheet, PropsAlongTheRampAndPartnerVariants)
{
    ContactSheet sheet(u"props"_s, QSize(170, 196));
    const QStringList props
        = { u"sorry"_s, u"cookie"_s, u"photo"_s, u"waiting"_s, u"adventure"_s, u"checkin"_s,
            u"cheer"_s, u"tea"_s,    u"music"_s, u"coffee"_s,  u"blanket"_s };
    // Two early times only 0.1 s apart, one near the middle and one close to the end: the painter
    // tests have a wave finished at 5.5 s.
    for (double t : { 0.3, 0.4, 2.9, 5.2 }) {
        sheet.addRow(u"t = %1"_s.arg(t));
        for (const QString &g : props)
            addFrame(sheet, g, CharacterLook(u"bunny"_s, 1), at(g, t));
    }
    sheet.addRow(u"partner"_s);
    const CharacterLook partner(u"panda"_s, 0, { { u"affection"_s, u"partner"_s } });
    // The wave is added for this row only, so the partner variant is also seen on a gesture
    // outside the props list.
    for (const QString &g : props + QStringList { u"wave"_s })
        addFrame(sheet, g, partner, at(g, 3.4));
    sheet.addRow(u"reduced"_s);
    for (const QString &g : { u"photo"_s, u"music"_s, u"loveyou"_s, u"confetti"_s }) {
        // Time 0 is what a reduced view really shows, since its time stands still there; each prop
        // has to be visible without any ramp.
        DrawOptions o = at(g, 0);
        o.reduced = true;
        addFrame(sheet, g, CharacterLook(u"penguin"_s), o);
    }
    expectWritten(sheet);
}

TEST(CharacterContactSheet, StatesEffectsAndOutfits)
{
    ContactSheet sheet(u"states"_s, QSize(200, 230));
    sheet.addRow(u"states"_s);
    DrawOptions sleeping;
    sleeping.sleeping = true;
    sleeping.time = 1;
    addFrame(sheet, u"sleeping"_s, CharacterLook(u"cat"_s), sleeping);
    DrawOptions peeking;
    peeking.peeking = true;
    addFrame(sheet, u"peeking"_s, CharacterLook(u"fox"_s), peeking);
    addFrame(sheet,
             u"birthday"_s,
             CharacterLook(u"dragon"_s, 1, { { u"birthday"_s, u"yes"_s } }),
             DrawOptions());
    // The same gesture at two moments, next to each other, to show how it changes between 2.1 s
    // and 3 s.
    addFrame(sheet, u"missyou 2.1"_s, CharacterLook(u"bunny"_s), at(u"missyou"_s, 2.1));
    addFrame(sheet, u"missyou 3"_s, CharacterLook(u"bunny"_s), at(u"missyou"_s, 3));
    addFrame(sheet, u"loveyou"_s, CharacterLook(u"panda"_s, 2), at(u"loveyou"_s, 2));
    addFrame(sheet, u"confetti"_s, CharacterLook(u"penguin"_s, 2), at(u"confetti"_s, 2));
    sheet.addRow(u"stand-ins"_s);
    // None of these ids is in kCreatures; the row shows what is drawn when a look asks for one of
    // them.
    for (const QString &id : { u"human-1"_s, u"kitty"_s, u"owl"_s, u"frog"_s, u"lamb"_s })
        addFrame(sheet, id, CharacterLook(id), DrawOptions());
    expectWritten(sheet);
}

TEST(CharacterContactSheet, EmojiSymbols)
{
    ContactSheet sheet(u"symbols"_s, QSize(200, 230));
    // One image cache serves every cell. The callbacks hold it by reference, so it has to stay
    // alive until the sheet has been drawn.
    df::motion::IdleImages images;
    // One burst, one fall and one rise, then the doubled popper, which rises although a single one
    // bursts.
    for (const QString &effect : { u"🎉"_s, u"💧"_s, u"💖"_s, u"🎉🎉"_s }) {
        sheet.addRow(effect);
        // All times lie inside the wave: symbols are faded out at 0 and gone from 5.5 s on.
        for (double t : { 0.4, 1.2, 2.5, 4.0, 5.3 }) {
            df::motion::DrawnCharacterState view;
            view.look = CharacterLook(u"fox"_s);
            // The effect needs a playing gesture: an idle view shows no symbols at all.
            view.gesture = u"wave"_s;
            view.effect = effect;
            // The view's size is its width, so it has to agree with the 400 wide design box passed
            // to paint below.
            view.size = 400;
            sheet.addCell(u"%1 s"_s.arg(t), kDesign, [view, t, &images](QPainter &canvas) {
                df::motion::CharacterPainter(view, t, 0, 1, images).paint(canvas, kDesign.size());
            });
        }
    }
    expectWritten(sheet);
}

} // namespace
