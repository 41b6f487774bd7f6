// Contact sheets of drawn people for a person to look at, under build/contact-sheets/: the six
// presets in every style and pose, and every value of every trait on one base look.
#include "human_support.h"

#include <df_motion/character/character_painter.h>
#include <df_motion/character/idle_images.h>
#include <df_motion/character/wardrobe.h>
#include <df_motion/testing/contact_sheet.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;
using df::motion::Wardrobe;
using df::testing::ContactSheet;

namespace {

const QRectF kDesign(0, 0, 400, 460);
// A square close-up of the same design space, from (80, 30) to (320, 270), for traits that show on
// the head.
const QRectF kHead(80, 30, 240, 240);

void addFrame(ContactSheet &sheet,
              const QString &label,
              const CharacterLook &look,
              const DrawOptions &options)
{
    // Look and options are copied into the cell, so it does not depend on the caller's locals or
    // temporaries, whenever the sheet paints it.
    sheet.addCell(label, kDesign, [look, options](QPainter &canvas) {
        CharacterRenderer::draw(canvas, kDesign.size(), look, options);
    });
}

// A failed assertion leaves this helper only, not the test that called it, so the tests call it
// last. Reading the file back shows that it holds an image that can be decoded, not just that a
// path was returned.
void expectWritten(const ContactSheet &sheet)
{
    const QString file = sheet.write();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(QImage(file).isNull());
}

// Fixes the time, so that a gesture is drawn at the same moment in each cell that uses the
// default.
DrawOptions at(const QString &gesture, double time = 2.5)
{
    DrawOptions o;
    o.gesture = gesture;
    o.time = time;
    return o;
}

TEST(HumanContactSheet, PresetsInEveryStyleAndPose)
{
    // Declared before the sheet because the resting cells hold a reference to it: locals are
    // destroyed in reverse order, so it outlives them.
    df::motion::IdleImages images;
    ContactSheet sheet(u"humans-presets"_s, QSize(150, 172));
    // Six presets in three styles make 18 rows of ten cells each.
    for (int i = 0; i < 6; ++i) {
        const QString id = u"human-%1"_s.arg(i);
        for (int style = 0; style < 3; ++style) {
            sheet.addRow(u"%1\nstyle %2"_s.arg(id).arg(style));
            const CharacterLook look(id, style);
            df::motion::DrawnCharacterState view;
            view.look = look;
            view.size = 400;
            // The resting cell through the view's painter: its idle image.
            sheet.addCell(u"rest"_s, kDesign, [view, &images](QPainter &canvas) {
                df::motion::CharacterPainter(view, 0, 0, 1, images).paint(canvas, kDesign.size());
            });
            addFrame(sheet, u"wave"_s, look, at(u"wave"_s));
            addFrame(sheet, u"hug"_s, look, at(u"hug"_s));
            addFrame(sheet, u"heart hands"_s, look, at(u"loveyou"_s));
            addFrame(sheet, u"coffee"_s, look, at(u"coffee"_s));
            addFrame(sheet, u"salute"_s, look, at(u"salute"_s));
            // Sadness comes from the mood trait rather than a gesture, so the look changes and the
            // options stay at their defaults.
            addFrame(sheet, u"sad"_s, look.withTrait(u"mood"_s, u"sad"_s), DrawOptions());
            DrawOptions sleeping;
            sleeping.sleeping = true;
            sleeping.time = 1;
            addFrame(sheet, u"sleeping"_s, look, sleeping);
            DrawOptions peeking;
            peeking.peeking = true;
            addFrame(sheet, u"peeking"_s, look, peeking);
            DrawOptions closed;
            closed.eyesClosed = true;
            addFrame(sheet, u"closed eyes"_s, look, closed);
        }
    }
    expectWritten(sheet);
}

TEST(HumanContactSheet, EveryValueOfEveryTrait)
{
    ContactSheet sheet(u"humans-traits"_s, QSize(130, 150));
    // Serves only the row of odd values at the end; the loop builds its own looks from the same
    // id.
    const CharacterLook base(u"human-9"_s);
    for (const auto &[trait, values] : CharacterLook::traitChoices()) {
        // Traits named here get the full figure. Any other falls to the head close-up, so a new
        // trait that shows on the body has to be added to this list.
        const bool body = trait == u"figure" || trait == u"bodyBuild" || trait == u"top"
            || trait == u"topColor" || trait == u"bottom" || trait == u"bottomColor"
            || trait == u"shoes" || trait == u"neckwear";
        const bool perStyle = trait == u"hairStyle";
        // These two are drawn for both figures, the rest for Boy alone. No trait is both perStyle
        // and perFigure, so hairStyle gives three blocks of rows and top gives two.
        const bool perFigure = trait == u"top" || trait == u"faceShape";
        const QList<int> styles = perStyle ? QList<int> { 0, 1, 2 } : QList<int> { 0 };
        const QStringList figures
            = perFigure ? QStringList { u"Boy"_s, u"Girl"_s } : QStringList { u"Boy"_s };
        for (int style : styles) {
            for (const QString &figure : figures) {
                QString title = trait;
                if (perStyle)
                    title += u"\nstyle %1"_s.arg(style);
                if (perFigure)
                    title += u'\n' + figure;
                // Long rows wrap after ten cells.
                for (qsizetype from = 0; from < values.size(); from += 10) {
                    // Only the first row of a block carries the title: 15 values give a titled row
                    // of ten and an untitled row of five.
                    sheet.addRow(from == 0 ? title : QString());
                    for (const QString &value : values.mid(from, 10)) {
                        // When hairStyle is the trait being shown its key is listed twice, so the
                        // last entry repeats the value and the two agree.
                        const CharacterLook look = CharacterLook(
                            u"human-9"_s,
                            style,
                            { { u"figure"_s, figure },
                              { trait, value },
                              // Hats and glasses show best without curls over them.
                              { u"hairStyle"_s,
                                trait == u"hairStyle" ? value : u"Short straight"_s } });
                        // Head traits close up, the rest as the whole figure.
                        sheet.addCell(value, body ? kDesign : kHead, [look](QPainter &canvas) {
                            // The whole figure is drawn either way; the rectangle given to the
                            // sheet picks what the cell shows.
                            CharacterRenderer::draw(canvas, kDesign.size(), look);
                        });
                    }
                }
            }
        }
    }
    sheet.addRow(u"odd values"_s);
    for (const QString &trait :
         { u"hairStyle"_s, u"headwear"_s, u"eyewear"_s, u"earrings"_s, u"top"_s, u"bottom"_s }) {
        addFrame(sheet, trait + u" ?"_s, base.withTrait(trait, u"Zigzag"_s), DrawOptions());
    }
    expectWritten(sheet);
}

TEST(HumanContactSheet, EveryPaletteColour)
{
    ContactSheet sheet(u"humans-palettes"_s, QSize(90, 90));
    const std::pair<QString, Wardrobe::Palette> palettes[] = {
        { u"skinTone"_s, Wardrobe::skinPalette() }, { u"hairColor"_s, Wardrobe::hairPalette() },
        { u"topColor"_s, Wardrobe::topPalette() },  { u"bottomColor"_s, Wardrobe::bottomPalette() },
        { u"eyeColor"_s, Wardrobe::eyePalette() },
    };
    for (const auto &[trait, palette] : palettes) {
        sheet.addRow(trait);
        for (const Wardrobe::Swatch &s : palette) {
            // Looks the colour up by trait and name instead of taking it from the entry. The
            // result is dereferenced at once, so each listed name must be one that swatch finds
            // under that trait.
            const QColor colour = *Wardrobe::swatch(trait, s.name);
            sheet.addCell(s.name.toString(), QRectF(0, 0, 40, 40), [colour](QPainter &canvas) {
                canvas.fillRect(QRectF(2, 2, 36, 36), colour);
            });
        }
    }
    expectWritten(sheet);
}

} // namespace
