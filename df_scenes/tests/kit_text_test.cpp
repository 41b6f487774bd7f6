// The kit's text blocks and the scenes' words judged by their pixels.

#include "tests/kit_pixels_support.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <df_motion/kit/text_block.h>
#include <df_motion/testing/pixel_difference.h>
#include <df_scenes/cinema_kit.h>
#include <df_testkit/testkit.h>
#include <vector>

using df::kit::TextBlock;
using df::kit::TextStyle;
using df::testing::largestDifference;
namespace scenes = df::scenes;

namespace {

using kit_pixels::alphaMass;
using kit_pixels::inkColumns;
using kit_pixels::inkRows;
using kit_pixels::render;

// ---- Text blocks -----------------------------------------------------------------------------

TextStyle style(double size, double lineHeight = 0, int maxLines = 0)
{
    TextStyle s;
    s.size = size;
    s.lineHeight = lineHeight;
    s.maxLines = maxLines;
    s.colour = Qt::black;
    return s;
}

TEST(TextBlock, StacksLinesAtTheLineHeightWithinTheWidth)
{
    struct Case
    {
        QString text;
        double size;
        double lineHeight;
        int lines;
    };
    for (const Case &c : { Case { QStringLiteral("One"), 20, 1.5, 1 },
                           Case { QStringLiteral("One\nTwo\nThree"), 20, 1.5, 3 },
                           Case { QStringLiteral("One\nTwo"), 30, 1.22, 2 } }) {
        SCOPED_TRACE(c.text.toStdString());
        const TextBlock block(c.text, style(c.size, c.lineHeight), 300);
        EXPECT_EQ(block.lineCount(), c.lines);
        // Height counts whole lines, not ink: three lines of 20 at 1.5 make 90, two of 30 at 1.22
        // make 73.2. The width likewise stays at the 300 asked for, however short the text is.
        EXPECT_NEAR(block.height(), c.lines * c.size * c.lineHeight, 1e-9);
        EXPECT_EQ(block.width(), 300);
        EXPECT_FALSE(block.elided());
    }
    // Words wrap inside the width; a word longer than the width breaks anywhere.
    const QString longText
        = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do "
                         "Pneumonoultramicroscopicsilicovolcanoconiosis");
    // At least four lines are certain to be needed, and the last word is wider than 150 by itself,
    // so wrapping between words and breaking inside one are both used.
    const TextBlock wrapped(longText, style(20, 1.2), 150);
    EXPECT_GE(wrapped.lineCount(), 4);
    const QImage image = render([&](QPainter &canvas) { wrapped.paint(canvas, QPointF(25, 10)); },
                                QSize(200, 400));
    const auto [left, right] = inkColumns(image);
    EXPECT_GE(left, 25);
    EXPECT_LE(right, 25 + 150);
    // Breaks between words swallow a space and breaks inside a word have none, while the join adds
    // one at both. With all spaces removed, the comparison shows that no letter was lost or
    // doubled.
    EXPECT_EQ(wrapped.lines().join(u' ').remove(u' '), QString(longText).remove(u' '));
}

// The ink bounds hold every pixel a block paints, and are no wider than its ink: one line, lines
// spaced out and wrapped, a cut line with its ellipsis.
TEST(TextBlock, InkBoundsHoldWhatIsPainted)
{
    struct Case
    {
        const char *name;
        QString text;
        double letterSpacing;
        int maxLines;
    };
    for (const Case &c :
         { Case { "one line", QStringLiteral("Hello, gjy"), 0, 0 },
           Case { "spaced and wrapped", QStringLiteral("Tall Ågrip sky\nbelow qp"), 3, 0 },
           Case { "cut", QStringLiteral("lorem ipsum dolor sit amet consectetur elit"), 0, 2 } }) {
        SCOPED_TRACE(c.name);
        TextStyle spaced = style(23.5, 1.1);
        spaced.letterSpacing = c.letterSpacing;
        spaced.maxLines = c.maxLines;
        const TextBlock block(c.text, spaced, 150);
        // A position between whole pixels keeps the test from passing just because the bounds
        // happen to fall on the pixel grid.
        const QPointF at(20.5, 30.25);
        const QImage image
            = render([&](QPainter &canvas) { block.paint(canvas, at); }, QSize(220, 200));
        const QRectF ink = block.inkBounds().translated(at);
        ASSERT_FALSE(ink.isEmpty());
        const auto [left, right] = inkColumns(image);
        const auto [top, bottom] = inkRows(image);
        // Painted pixels lie within a pixel of the bounds, and reach within two of each side.
        EXPECT_GE(left, ink.left() - 1);
        // Columns and rows are indexes of pixels, so the far edge of the last one is its index
        // plus 1.
        EXPECT_LE(right + 1, ink.right() + 1);
        EXPECT_GE(top, ink.top() - 1);
        EXPECT_LE(bottom + 1, ink.bottom() + 1);
        // The checks above would also pass for bounds that are far too large. These four demand
        // that the ink comes close to all sides.
        EXPECT_LE(left, ink.left() + 2);
        EXPECT_GE(right + 1, ink.right() - 2);
        EXPECT_LE(top, ink.top() + 2);
        EXPECT_GE(bottom + 1, ink.bottom() - 2);
    }
    EXPECT_TRUE(TextBlock(QString(), style(20, 1.2), 100).inkBounds().isEmpty());
}

TEST(TextBlock, CutsTheLastLineWithAnEllipsis)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    for (const int maxLines : { 1, 2, 5 }) {
        SCOPED_TRACE(maxLines);
        // Sixty words at a width of 200 overflow all three limits. A line is 20 * 1.25 = 25 high,
        // and the block counts the lines it kept, not those the whole text would need.
        const TextBlock block(text, style(20, 1.25, maxLines), 200);
        EXPECT_TRUE(block.elided());
        EXPECT_EQ(block.lineCount(), maxLines);
        EXPECT_NEAR(block.height(), maxLines * 25, 1e-9);
        const QStringList lines = block.lines();
        ASSERT_EQ(lines.size(), maxLines);
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…"))) << lines.last().toStdString();
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("word0")));
        const QImage image = render([&](QPainter &canvas) { block.paint(canvas, QPointF(0, 0)); },
                                    QSize(260, 200));
        // The ellipsis has to fit inside the width too, so letters must give way to it instead of
        // it being added after the cut.
        EXPECT_LE(inkColumns(image).second, 200);
        EXPECT_LE(inkRows(image).second, maxLines * 25 + 2);
    }
    // Text that fits is not cut.
    const TextBlock fits(QStringLiteral("word0 word1"), style(20, 1.25, 1), 400);
    EXPECT_FALSE(fits.elided());
    EXPECT_EQ(fits.lines(), QStringList { QStringLiteral("word0 word1") });
}

TEST(TextBlock, CentresSpacesAndScalesWithTheCanvas)
{
    // The image grows with the scale, so the enlarged text is not cut off by the picture's edge
    // and its ink can be measured in full.
    const auto inkOf = [](const TextBlock &block, double scale) {
        return render(
            [&](QPainter &canvas) {
                canvas.scale(scale, scale);
                block.paint(canvas, QPointF(0, 0));
            },
            QSize(int(400 * scale), int(100 * scale)));
    };
    const TextBlock centred(QStringLiteral("Hello"), style(30, 1.2), 400);
    const auto [left, right] = inkColumns(inkOf(centred, 1));
    // The style leaves the alignment at its default, and the ink's middle has to fall at half of
    // the block's 400 units.
    EXPECT_NEAR((left + right) / 2.0, 200, 3);

    // Letter spacing adds its amount between letters: four gaps in "Hello".
    TextStyle spaced = style(30, 1.2);
    spaced.letterSpacing = 6;
    const auto [spacedLeft, spacedRight]
        = inkColumns(inkOf(TextBlock(QStringLiteral("Hello"), spaced, 400), 1));
    EXPECT_NEAR((spacedRight - spacedLeft) - (right - left), 4 * 6, 6);

    // Laid out once in the canvas's units; a canvas scaled by 2 draws it twice as large.
    const auto [top, bottom] = inkRows(inkOf(centred, 1));
    const auto [top2, bottom2] = inkRows(inkOf(centred, 2));
    // Spans are last index minus first, one less than the pixels covered, so doubling is off by
    // one even when exact: 20 rows give 19, 40 rows give 39 and not 38. The tolerance takes this
    // up along with the soft edges.
    EXPECT_NEAR(bottom2 - top2, 2 * (bottom - top), 3);
    const auto [left2, right2] = inkColumns(inkOf(centred, 2));
    EXPECT_NEAR(right2 - left2, 2 * (right - left), 4);
}

TEST(TextBlock, FractionalSizesLayOutBetweenWholeOnes)
{
    // Shrinking text takes sizes like 26.9: they must not snap to whole pixels.
    const TextBlock small(QStringLiteral("Wide words here"), style(26, 1), 1000);
    // If sizes were rounded, 26.5 would be as wide as one of its neighbours, and one of the two
    // strict comparisons below would fail.
    const TextBlock between(QStringLiteral("Wide words here"), style(26.5, 1), 1000);
    const TextBlock large(QStringLiteral("Wide words here"), style(27, 1), 1000);
    const auto width = [](const TextBlock &b) {
        const auto [l, r]
            = inkColumns(render([&](QPainter &c) { b.paint(c, QPointF(0, 0)); }, QSize(1000, 60)));
        return r - l;
    };
    EXPECT_LT(width(small), width(between));
    EXPECT_LT(width(between), width(large));
}

// A long line of large words is drawn a word at a time (Qt would walk the whole line's outlines
// again for every band of rows): its pixels must be those of the line drawn whole, upright and
// turned, and where words' ink nearly meets (tight letters) too.
TEST(TextBlock, AWideLineDrawnWordByWordLaysThePixelsOfTheWholeLine)
{
    struct Case
    {
        const char *name;
        double turn; // degrees
        double letterSpacing;
    };
    const QString text = QStringLiteral("Happy birthday, dear friend");
    const double size = 70;
    const double width = 1300;
    for (const Case &c :
         { Case { "upright", 0, 0 }, Case { "turned", -2.5, 0 }, Case { "tight", 1, -30 } }) {
        SCOPED_TRACE(c.name);
        TextStyle s = style(size);
        s.alignment = Qt::AlignLeft;
        s.letterSpacing = c.letterSpacing;
        const TextBlock block(text, s, width);
        ASSERT_EQ(block.lineCount(), 1);
        // Both pictures get the same shift and turn through this one function, so any difference
        // between them comes from the drawing of the text.
        const auto placed = [&](QPainter &canvas) {
            canvas.translate(40, 60);
            canvas.rotate(c.turn);
        };
        const QImage byBlock = render(
            [&](QPainter &canvas) {
                placed(canvas);
                block.paint(canvas, QPointF(0, 0));
            },
            QSize(1400, 200));
        // The layout the block makes, drawn as one line.
        const double factor = size / 100;
        QFont font;
        font.setPixelSize(100);
        font.setWeight(QFont::Weight(s.weight));
        if (c.letterSpacing != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, c.letterSpacing / factor);
        // Hinting would fit glyphs to the pixel grid at the layout's size, and that fit would no
        // longer hold once the canvas is scaled or turned.
        font.setHintingPreference(QFont::PreferNoHinting);
        QTextLayout layout(text, font);
        QTextOption option(s.alignment);
        // The text options have to match the block's layout, since a different advance or break
        // would shift glyphs and fail a comparison that allows no difference at all.
        option.setUseDesignMetrics(true);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width / factor);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        const QImage whole = render(
            [&](QPainter &canvas) {
                placed(canvas);
                canvas.setPen(s.colour);
                canvas.scale(factor, factor);
                layout.draw(&canvas, QPointF());
            },
            QSize(1400, 200));
        // Two blank pictures would be equal as well, so first make sure that something was
        // painted.
        EXPECT_GT(alphaMass(whole), 1000);
        EXPECT_EQ(largestDifference(byBlock, whole), 0);
    }
}

// ---- Words --------------------------------------------------------------------------------------

QString repeated(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

TEST(Words, SizeFollowsTheMessageLengthInCodePoints)
{
    struct Case
    {
        const char *name;
        QString message;
        double size; // of big = 58
    };
    const QString letter = QStringLiteral("a");
    // An emoji is one code point in two UTF-16 units: it must count once.
    const QString emoji = QString::fromUcs4(U"\U0001F338");
    // The steps lie at 28, 70 and 130 code points, and the upper end belongs to the larger size:
    // 28 letters keep 58, 29 drop to 45.24, 71 to 35.96 and 131 to 29. The 28 emoji fill 56 UTF-16
    // units, so counting units would pick 45.24 for them.
    for (const Case &c : { Case { "28 letters", repeated(letter, 28), 58 },
                           Case { "29 letters", repeated(letter, 29), 0.78 * 58 },
                           Case { "70 letters", repeated(letter, 70), 0.78 * 58 },
                           Case { "71 letters", repeated(letter, 71), 0.62 * 58 },
                           Case { "130 letters", repeated(letter, 130), 0.62 * 58 },
                           Case { "131 letters", repeated(letter, 131), 0.5 * 58 },
                           Case { "28 emoji", repeated(emoji, 28), 58 },
                           Case { "empty", QString(), 58 } }) {
        SCOPED_TRACE(c.name);
        // A box this large needs no shrinking.
        const auto fitted = scenes::fitMessage(c.message, {}, Qt::black, 100000, 100000, 58);
        EXPECT_DOUBLE_EQ(fitted.size, c.size);
        // One layout means that no reduction took place, so the size is the step's own.
        EXPECT_EQ(fitted.layouts, 1);
    }
}

TEST(Words, ShrinksAtMostSixTimesThenCutsAfterFiveLines)
{
    QString longMessage;
    for (int i = 0; i < 400; ++i)
        longMessage += QStringLiteral("word ");
    const auto fitted = scenes::fitMessage(longMessage, {}, Qt::black, 400, 120, 58);
    // One layout at the first size and one after each of six reductions by 0.88. The 2000
    // characters start at 0.5 * 58 = 29 and end at 29 * 0.88^6, about 13.47. The text still does
    // not fit there, so the cut after five lines takes over, and their height is 5 * 1.22 * 13.47,
    // about 82.
    EXPECT_EQ(fitted.layouts, 7);
    EXPECT_NEAR(fitted.size, 0.5 * 58 * std::pow(0.88, 6), 1e-9);
    EXPECT_EQ(fitted.block.lineCount(), 5);
    EXPECT_TRUE(fitted.block.elided());
    EXPECT_TRUE(fitted.block.lines().last().endsWith(QStringLiteral("…")));
    EXPECT_NEAR(fitted.block.height(), 5 * 1.22 * fitted.size, 1e-9);

    // A message that fits after a few reductions stops there.
    const QString medium = repeated(QStringLiteral("word "), 12);
    const auto some = scenes::fitMessage(medium, {}, Qt::black, 300, 150, 58);
    EXPECT_GT(some.layouts, 1);
    EXPECT_LT(some.layouts, 7);
    // The message does not get the whole box: 2.1 * 0.34 * 58 = 41.41 is kept back, which leaves
    // 108.59 of the 150.
    EXPECT_LE(some.block.height(), 150 - 2.1 * 0.34 * 58);
    // The 60 characters start at the 0.78 step, and the first layout is not a reduction, hence the
    // exponent of one less than the layouts.
    EXPECT_NEAR(some.size, 0.78 * 58 * std::pow(0.88, some.layouts - 1), 1e-9);
}

// Paints the same card at a given stage of the wipe. Box, colour and title stay fixed, so two
// pictures differ by the reveal and the message alone.
QImage wordsAt(double reveal, const QString &message = QStringLiteral("Hello there, friend"))
{
    return render(
        [&](QPainter &canvas) {
            scenes::Shot shot { canvas, QSizeF(600, 300), 0 };
            shot.title = QStringLiteral("A LANTERN");
            shot.detail = message;
            scenes::words(shot, QPointF(300, 150), QColor(20, 20, 60), 460, 200, reveal);
        },
        QSize(600, 300));
}

TEST(Words, TheWipeRevealsFromTheLeft)
{
    EXPECT_EQ(alphaMass(wordsAt(0)), 0);
    EXPECT_EQ(alphaMass(wordsAt(-1)), 0);
    const QImage full = wordsAt(1);
    // Reveal is held between 0 and 1: 1.7 gives the same pixels as 1, and -1 shows nothing, as 0
    // does.
    EXPECT_EQ(wordsAt(1.7), full);
    const auto [left, right] = inkColumns(full);
    ASSERT_GE(left, 0);

    // The edge stands at L0 - 70 + outCubic(reveal) (R0 - L0 + 140), L0..R0 being the layer's
    // 500 units across the centre 300: at 0.5 (0.875) past this text, at 0.15 inside it.
    const double l0 = 300 - 250.0, r0 = 300 + 250.0;
    // The layer's 500 units are the width of 460 with 20 more on each side. At 0.5 the edge is at
    // 50 - 70 + 0.875 * 640 = 540. At 0.15 outCubic gives 0.385875, which puts the edge at about
    // 227.
    for (const double reveal : { 0.5, 0.15 }) {
        SCOPED_TRACE(reveal);
        const double edge = l0 - 70 + scenes::outCubic(reveal) * (r0 - l0 + 140);
        const QImage part = wordsAt(reveal);
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                const int a = qAlpha(part.pixel(x, y));
                // Up to the edge the pixels equal the full picture, and 70 units further on
                // nothing shows. In the band between them the words fade, so a pixel may be weaker
                // than in the full picture but not stronger. One pixel of slack on the limits
                // covers the soft step at both ends.
                if (x < edge - 1)
                    ASSERT_EQ(part.pixel(x, y), full.pixel(x, y)) << x << "," << y;
                else if (x > edge + 71)
                    ASSERT_EQ(a, 0) << x << "," << y;
                else
                    ASSERT_LE(a, qAlpha(full.pixel(x, y)) + 1) << x << "," << y;
            }
        }
        // The amounts of ink say something only when the wipe really ends inside the text, so the
        // check is skipped when the band has passed the last letter.
        if (edge + 71 < right) {
            EXPECT_LT(alphaMass(part), 0.8 * alphaMass(full));
            EXPECT_GT(alphaMass(part), 0.1 * alphaMass(full));
        }
    }
    // Makes sure that the reveal of 0.15 did enter the branch above: its band ends at about 298
    // and the text has to go further. With a narrower font that branch would otherwise be skipped
    // without notice.
    EXPECT_LT(scenes::outCubic(0.15) * 640 - 70 + 50 + 71, right);
}

// Words laid out for one card and drawn again: each input must name its own layout.
TEST(Words, DrawnAgainEachInputKeepsItsOwnLayout)
{
    // The defaults describe the first card, and the others change a single field, so a picture
    // that differs from the first one can be traced to that input.
    struct Card
    {
        const char *name;
        QString title = QStringLiteral("A LANTERN");
        QString message = QStringLiteral("Hello there, friend");
        QColor colour = QColor(20, 20, 60);
        double width = 460;
        double height = 200;
        double big = 58;
    };
    const auto draw = [](const Card &card) {
        return render(
            [&](QPainter &canvas) {
                scenes::Shot shot { canvas, QSizeF(600, 300), 0 };
                shot.title = card.title;
                shot.detail = card.message;
                scenes::words(shot,
                              QPointF(300, 150),
                              card.colour,
                              card.width,
                              card.height,
                              1,
                              { .big = card.big });
            },
            QSize(600, 300));
    };
    const std::vector<Card> cards {
        { .name = "first" },
        { .name = "title", .title = QStringLiteral("A KITE") },
        { .name = "message", .message = QStringLiteral("Hello there, friends") },
        { .name = "colour", .colour = QColor(120, 20, 60) },
        { .name = "width", .width = 300 },
        { .name = "height", .height = 60 },
        { .name = "big", .big = 40 },
    };
    // All cards are drawn once before any is repeated, so between the two drawings of a card the
    // other layouts have been asked for.
    std::vector<QImage> first;
    for (const Card &card : cards)
        first.push_back(draw(card));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].name);
        EXPECT_GT(alphaMass(first[i]), 0);
        if (i > 0) {
            // If an input were left out when a layout is looked up, the changed card would show
            // the first card's layout. This also proves that the chosen change is visible at all.
            EXPECT_NE(first[i], first[0]);
        }
        // Exact equality is wanted: a layout that is used again must paint the very pixels of the
        // first time.
        EXPECT_EQ(draw(cards[i]), first[i]);
    }
}

// Words too long for their box are cut at its edge, upright or turned, while words inside it
// show whole.
TEST(Words, NothingShowsBeyondTheBox)
{
    const QString tooLong = QStringLiteral(
        "Pneumonoultramicroscopicsilicovolcanoconiosis and Supercalifragilisticexpialidocious");
    for (const double rot : { 0.0, 0.3 }) {
        SCOPED_TRACE(rot);
        const QImage image = render(
            [&](QPainter &canvas) {
                scenes::Shot shot { canvas, QSizeF(400, 300), 0 };
                shot.title = QStringLiteral("A LANTERN");
                shot.detail = tooLong;
                scenes::words(
                    shot, QPointF(200, 150), QColor(20, 20, 60), 160, 40, 1, { .rot = rot });
            },
            QSize(400, 300));
        // The box: the width and height with 20 and 10 more on each side, about the centre.
        const QTransform back
            = QTransform().translate(200, 150).rotate(rot * 180 / M_PI).inverted();
        bool nearEdge = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0)
                    continue;
                // The 0.5 takes the middle of the pixel, so the limits apply alike on opposite
                // sides.
                const QPointF p = back.map(QPointF(x + 0.5, y + 0.5));
                // The half sizes are 160 / 2 + 20 = 100 and 40 / 2 + 10 = 30. The result is
                // positive outside the box and negative inside, and the 1 allowed below is for the
                // soft pixels along a turned edge.
                const double beyond = std::max(std::abs(p.x()) - 100, std::abs(p.y()) - 30);
                ASSERT_LE(beyond, 1) << x << "," << y;
                // Ink has to come within 2 units of the edge at least once. Otherwise words that
                // were shrunk to fit, or not painted, would pass without any cut being tested.
                nearEdge = nearEdge || beyond > -2;
            }
        }
        EXPECT_TRUE(nearEdge);
    }
}

TEST(Words, AnEmptyMessageStillShowsTheTitle)
{
    const QImage image = wordsAt(1, QString());
    const auto [top, bottom] = inkRows(image);
    ASSERT_GE(top, 0);
    // Just the title's one line, just above the centre.
    EXPECT_LT(bottom - top, 0.34 * 58 * 1.5);
    EXPECT_LT((top + bottom) / 2.0, 150);
    EXPECT_GT((top + bottom) / 2.0, 150 - 0.95 * 0.34 * 58);
}

} // namespace
