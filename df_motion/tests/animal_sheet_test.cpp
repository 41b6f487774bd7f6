// Contact sheets of the table's animals for a person to look at, under build/contact-sheets/:
// every animal in every style at rest, and in the poses that move arms, face and held item.
#include "sheet_support.h"

#include <QImage>
#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_motion/character/species.h>
#include <df_motion/testing/contact_sheet.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;
using df::motion::speciesTable;
using df::testing::ContactSheet;
using sheets::addFrame;
using sheets::expectWritten;
using sheets::kDesign;

namespace {

// One pose of the poses sheet. The test that draws it hands options to the frame as they stand,
// while the label is both the cell's caption and, for "sad", the key that adds the mood trait to
// the look.
struct Pose
{
    QString label;
    DrawOptions options;
};

QList<Pose> poses()
{
    // Gestures are caught 2.5 s in, so the arms are drawn at a fixed moment of the gesture and not
    // at its start.
    const auto gesture = [](const QString &id) {
        DrawOptions o;
        o.gesture = id;
        o.time = 2.5;
        return o;
    };
    // The options hold nothing sad, only the time; the face comes from the mood trait the test
    // adds by this pose's label.
    DrawOptions sad;
    sad.time = 1;
    DrawOptions sleeping;
    sleeping.sleeping = true;
    sleeping.time = 1;
    DrawOptions peeking;
    peeking.peeking = true;
    return { { u"wave"_s, gesture(u"wave"_s) },
             { u"hug"_s, gesture(u"hug"_s) },
             { u"heart hands"_s, gesture(u"loveyou"_s) },
             { u"coffee"_s, gesture(u"coffee"_s) },
             { u"sad"_s, sad },
             { u"sleeping"_s, sleeping },
             { u"peeking"_s, peeking } };
}

TEST(AnimalContactSheet, EveryAnimalInEveryStyleAtRest)
{
    // A cell is the 400 × 460 design frame at 0.45: 180 × 207.
    ContactSheet sheet(u"animals"_s, QSize(180, 207));
    for (int style = 0; style < 3; ++style) {
        for (int half = 0; half < 2; ++half) {
            sheet.addRow(u"style %1"_s.arg(style));
            // Two rows of 13 per style: rows 0–12 of the table, then 13–25. The table must hold at
            // least 26 animals, and a 27th would not appear until these bounds change.
            for (qsizetype i = half * 13; i < half * 13 + 13; ++i) {
                const QString &id = speciesTable()[i].id;
                addFrame(sheet, id, CharacterLook(id, style), DrawOptions());
            }
        }
    }
    expectWritten(sheet);
}

TEST(AnimalContactSheet, EveryAnimalInEveryStyleInThePoses)
{
    for (const auto &row : speciesTable()) {
        ContactSheet sheet(u"animal-poses-"_s + row.id, QSize(150, 172));
        for (int style = 0; style < 3; ++style) {
            sheet.addRow(u"style %1"_s.arg(style));
            for (const Pose &pose : poses()) {
                // Matched by text, so renaming the label in poses() would quietly draw this pose
                // with the ordinary mood.
                const bool sad = pose.label == u"sad";
                const CharacterLook look(row.id,
                                         style,
                                         sad ? CharacterLook::Traits { { u"mood"_s, u"sad"_s } }
                                             : CharacterLook::Traits {});
                addFrame(sheet, pose.label, look, pose.options);
            }
        }
        expectWritten(sheet);
    }
}

TEST(AnimalContactSheet, FacesUpClose)
{
    ContactSheet sheet(u"animal-faces"_s, QSize(200, 200));
    for (int style : { 0, 2 }) {
        for (int half = 0; half < 2; ++half) {
            sheet.addRow(u"style %1"_s.arg(style));
            for (qsizetype i = half * 13; i < half * 13 + 13; ++i) {
                const CharacterLook look(speciesTable()[i].id, style);
                // The region is 280 units square and centred on x = 200, the animals' centre line.
                // The look is captured by value, so the cell does not depend on the loop's
                // variable.
                sheet.addCell(look.character(), QRectF(60, 20, 280, 280), [look](QPainter &canvas) {
                    CharacterRenderer::draw(canvas, kDesign.size(), look);
                });
            }
        }
    }
    expectWritten(sheet);
}

} // namespace
