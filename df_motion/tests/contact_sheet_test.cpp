// Writes the contact sheet of every painter primitive in the three styles, for a person to look
// at: build/contact-sheets/painter-primitives.png.
#include <QFileInfo>
#include <QImage>
#include <df_motion/character/painter.h>
#include <df_motion/character/rig.h>
#include <df_motion/testing/contact_sheet.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::Rig;

namespace {

using Draw = std::function<void(const Painter &)>;

// One cell of the sheet: its label, the part of the drawing's own coordinates to show, and the
// callback that draws it. shapes() and face() build lists of these once, and the test draws each
// list again in every style, so a callback must not depend on a style itself.
struct Sample
{
    QString label;
    QRectF area;
    Draw draw;
};

QList<Sample> shapes()
{
    // The callbacks outlive this function inside the returned list, so they capture these colours
    // by value.
    const QColor peach = rgb(u"F2B38F"), sage = rgb(u"9DBF9E"), plum = rgb(u"79618A");
    return {
        { u"flat"_s,
          { 0, 0, 60, 60 },
          [peach](const Painter &p) { p.flat(df::motion::oval(8, 12, 44, 36), peach); } },
        { u"material"_s,
          { 0, 0, 60, 60 },
          [peach](const Painter &p) { p.material(df::motion::rounded(6, 8, 48, 44, 10), peach); } },
        { u"material, no texture"_s,
          { 0, 0, 60, 60 },
          [peach](const Painter &p) {
              // The same shape and colour as the cell before, with the texture switched off, so
              // the two can be compared.
              p.material(df::motion::rounded(6, 8, 48, 44, 10), peach, false);
          } },
        { u"ring (2 contours)"_s,
          { 0, 0, 60, 60 },
          [sage](const Painter &p) {
              // A second ellipse in the same path makes the hole: radius 24 outside and 10 inside
              // leave a band 14 wide.
              QPainterPath ring = df::motion::oval(6, 6, 48, 48);
              ring.addEllipse(QRectF(20, 20, 20, 20));
              p.material(ring, sage);
          } },
        { u"line"_s,
          { 0, 0, 60, 60 },
          [plum](const Painter &p) {
              // The control point at y = -6 is outside the area but the curve is not: its top is
              // at 46 / 4 - 6 / 2 + 46 / 4 = 20.
              p.line(df::motion::path([](QPainterPath &q) {
                         q.moveTo(8, 46);
                         q.quadTo(30, -6, 52, 46);
                     }),
                     plum,
                     3);
          } },
        { u"strokeBody"_s,
          { 0, 0, 60, 60 },
          [sage](const Painter &p) {
              p.strokeBody(df::motion::path([](QPainterPath &q) {
                               q.moveTo(10, 50);
                               q.quadTo(14, 12, 50, 14);
                           }),
                           sage,
                           12);
          } },
        { u"ellipse"_s,
          { 0, 0, 60, 60 },
          [plum](const Painter &p) { p.ellipse(plum, 10, 16, 40, 28); } },
        { u"heart 40 + 20"_s,
          { 0, 0, 60, 60 },
          [](const Painter &p) {
              // Two sizes in one cell, the last argument being the size, to see how the details
              // hold up at half the scale.
              p.heart(rgb(u"E0475B"), 2, 8, 40);
              p.heart(rgb(u"E0475B"), 38, 34, 20);
          } },
        { u"blush"_s,
          { 0, 0, 60, 60 },
          [](const Painter &p) {
              // The blush is laid over a light oval, because it needs a face colour beneath it to
              // be judged.
              p.flat(df::motion::oval(0, 0, 60, 60), rgb(u"F6D8C4"));
              p.blush(30, 30);
          } },
        { u"faded 0.5"_s,
          { 0, 0, 60, 60 },
          [](const Painter &p) {
              // The two squares overlap from 22 to 38. Faded as one group, the second hides the
              // first there; faded one by one, the first would show through.
              p.faded(
                  [](const Painter &q) {
                      q.material(df::motion::rounded(6, 6, 32, 32, 4), rgb(u"E0475B"));
                      q.material(df::motion::rounded(22, 22, 32, 32, 4), rgb(u"4A7BB7"));
                  },
                  0.5);
          } },
        { u"text"_s,
          { 0, 0, 60, 60 },
          [plum](const Painter &p) { p.text(u"Hello"_s, plum, 4, 20, 16); } },
    };
}

QList<Sample> face()
{
    QList<Sample> list;
    for (const QString &mouth : { u"sad"_s, u"kiss"_s, u"oh"_s, u"soft"_s, u"smile"_s }) {
        // The mouth takes no position, only the rig, so the area goes to where it is drawn, around
        // x = 200 and y = 207, and the oval behind it stands in for the face.
        list.append({ u"mouth "_s + mouth, { 170, 177, 60, 60 }, [mouth](const Painter &p) {
                         p.flat(df::motion::oval(160, 170, 80, 80), rgb(u"F6D8C4"));
                         Rig rig;
                         rig.mouth = mouth;
                         p.mouth(rig);
                     } });
    }
    struct Eye
    {
        QString label;
        bool human;
        double openness;
    };
    // Open, half open and just under 0.2, which the label calls closed, followed by the human
    // variant fully open.
    for (const Eye &e : { Eye { u"eye"_s, false, 1 },
                          Eye { u"eye 0.5"_s, false, 0.5 },
                          Eye { u"eye 0.19 (closed)"_s, false, 0.19 },
                          Eye { u"human eye"_s, true, 1 } }) {
        // The eye is captured by value: the list it is read from is gone once the loop ends.
        list.append({ e.label, { 0, 0, 50, 50 }, [e](const Painter &p) {
                         p.flat(df::motion::oval(0, 0, 50, 50), rgb(u"F6D8C4"));
                         p.eye(rgb(u"4A7BB7"), e.human, 25, 25, e.openness);
                     } });
    }
    return list;
}

TEST(PainterContactSheet, WritesEveryPrimitiveInEveryStyle)
{
    df::testing::ContactSheet sheet(u"painter-primitives"_s, QSize(150, 150));
    for (int style = 0; style < 3; ++style) {
        // Two rows for each style, shapes and then face, so six rows in all; the height check at
        // the end counts on that.
        for (const auto &[title, samples] :
             { std::pair(u"shapes"_s, shapes()), std::pair(u"face"_s, face()) }) {
            sheet.addRow(u"style %1\n%2"_s.arg(style).arg(title));
            for (const Sample &s : samples) {
                // Copies the callback, since the sample lists last only as long as this loop, and
                // builds a Painter in the row's style on whatever canvas the cell is given.
                sheet.addCell(s.label, s.area, [style, draw = s.draw](QPainter &canvas) {
                    draw(Painter(canvas, style));
                });
            }
        }
    }
    const QString file = sheet.write();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(df::testing::ContactSheet::directory()));
    const QImage written(file);
    EXPECT_FALSE(written.isNull());
    // Six rows of 176 and a last 8 make 1064 pixels. Another row or style changes this number.
    EXPECT_EQ(written.height(), 6 * (150 + 18 + 8) + 8);
}

TEST(PainterContactSheet, WritesCloseUpsOfTheTextures)
{
    // Specks, stitches and seams are a few units across: look at them up close.
    df::testing::ContactSheet sheet(u"painter-textures"_s, QSize(320, 320));
    const QColor peach = rgb(u"F2B38F");
    for (int style = 0; style < 3; ++style) {
        sheet.addRow(u"style %1"_s.arg(style));
        // Adds one cell to the current row. The style and the callback are copied into the cell,
        // while the sheet itself is used by reference.
        const auto cell = [&sheet, style](const QString &label, QRectF area, Draw draw) {
            sheet.addCell(
                label, area, [style, draw](QPainter &canvas) { draw(Painter(canvas, style)); });
        };
        // Only the top left corner is shown: the shape runs to 84, the area ends at 30, which
        // spreads 30 units over 320 pixels.
        cell(u"material corner"_s, { 0, 0, 30, 30 }, [peach](const Painter &p) {
            p.material(df::motion::rounded(4, 4, 80, 80, 12), peach);
        });
        // The hole runs from 20 to 40, and the area leaves 6 units of the ring around it on each
        // side.
        cell(u"ring, inner contour"_s, { 14, 14, 32, 32 }, [](const Painter &p) {
            QPainterPath ring = df::motion::oval(0, 0, 60, 60);
            ring.addEllipse(QRectF(20, 20, 20, 20));
            p.material(ring, rgb(u"9DBF9E"));
        });
        // The stroke is 8 wide, 4 to each side of the curve, so its right end at x = 26 just fits
        // the area's 30.
        cell(u"body stroke"_s, { 0, 0, 30, 30 }, [](const Painter &p) {
            p.strokeBody(df::motion::path([](QPainterPath &q) {
                             q.moveTo(4, 26);
                             q.quadTo(6, 6, 26, 5);
                         }),
                         rgb(u"9DBF9E"),
                         8);
        });
        cell(u"heart 20"_s, { 0, 0, 24, 24 }, [](const Painter &p) {
            p.heart(rgb(u"E0475B"), 2, 2, 20);
        });
    }
    // An empty name means that the sheet was not written, so the test stops before trying to load
    // it.
    const QString file = sheet.write();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(QImage(file).isNull());
}

} // namespace
