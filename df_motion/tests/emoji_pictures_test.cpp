// The kit's emoji pictures: which characters show as pictures, how far text advances measured
// with them, and the text block that measures and draws its emoji through them.

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTextBoundaryFinder>
#include <df_build/paths.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/text_block.h>
#include <df_motion/testing/pixel_difference.h>
#include <df_testkit/testkit.h>

namespace df::kit {
namespace {

TEST(EmojiPictures, TellColourEmojiFromOtherCharacters)
{
    struct Case
    {
        const char *cluster;
        bool colour; // from the colour emoji font
        bool picture; // drawn from a kept picture
    };
    for (const Case &c : { Case { "😀", true, true },
                           Case { "😂", true, true },
                           Case { "🐱", true, true },
                           Case { "🇩🇪", true, true },
                           Case { "👍🏽", true, true },
                           Case { "👨‍👩‍👧‍👦", true, true },
                           Case { "👩‍❤️‍💋‍👨", true, true },
                           Case { "❤️", true, true },
                           Case { "☺️", true, true },
                           Case { "✨", true, true },
                           Case { "⭐", true, true },
                           Case { "1️⃣", true, true },
                           Case { "😀︎", false, true }, // the text selector
                           Case { "🕊", false, true }, // a pictograph whose own look is text
                           Case { "a", false, false },
                           Case { "á", false, false },
                           Case { "❤", false, false }, // the text form, from the text font
                           Case { "☺", false, false },
                           Case { "7", false, false },
                           Case { "#", false, false },
                           Case { "©", false, false },
                           Case { "字", false, false },
                           Case { "𝒜", false, false } }) {
        SCOPED_TRACE(c.cluster);
        EXPECT_EQ(isColourEmoji(QString::fromUtf8(c.cluster)), c.colour);
        EXPECT_EQ(isEmojiPicture(QString::fromUtf8(c.cluster)), c.picture);
    }
}

// Measured piece by piece with the emoji kept, a text advances as far as Qt measures it whole.
TEST(EmojiPictures, MeasureTextAsTheFontDoes)
{
    EmojiPictures pictures;
    QFont font;
    font.setPixelSize(15);
    const QFontMetricsF metrics(font);
    for (const char *text : { "see you at the lake",
                              "see you 👨‍👩‍👧‍👦 at the 🇩🇪 lake 👍🏽",
                              "🇩🇪🇫🇷🇯🇵👍🏻👋🏼",
                              "" }) {
        SCOPED_TRACE(text);
        const QString shown = QString::fromUtf8(text);
        EXPECT_NEAR(pictures.advanceOf(shown, font), metrics.horizontalAdvance(shown), 0.5);
    }
}

// `block` on white, painted again on each later turn while an emoji in it waits for its picture.
QImage shownWhole(const TextBlock &block, const EmojiPictures *pictures)
{
    QImage image(int(std::ceil(block.width())) + 2,
                 int(std::ceil(block.height())) + 2,
                 QImage::Format_ARGB32_Premultiplied);
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
        const int waited = pictures ? pictures->putOff() : 0;
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool whole = block.paint(painter, QPointF(1, 1));
        painter.end();
        EXPECT_EQ(whole, !pictures || pictures->putOff() == waited);
        if (whole)
            return image;
    }
    ADD_FAILURE() << "an emoji never showed";
    return image;
}

// The emoji of `lines`, each once.
QSet<QString> emojiIn(const QStringList &lines)
{
    QSet<QString> emoji;
    const QString all = lines.join(QString());
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, all);
    for (qsizetype start = 0, end = characters.toNextBoundary(); end != -1;
         start = end, end = characters.toNextBoundary()) {
        if (isEmojiPicture(all.mid(start, end - start)))
            emoji << all.mid(start, end - start);
    }
    return emoji;
}

// A reminder's or a spark caption's text full of emoji sequences: given the pictures, the block
// measures each emoji from the colour font's tables and draws it from a kept picture, never asking
// Qt to lay one out (which decodes its pictures each time). Where the text font has no piece of
// an emoji, it breaks, cuts and draws its lines where the block laid out whole does; where it has
// one (the heart in a kiss, written with the emoji selector), the heart is the colour font's, as
// a label shows it, and not the text font's black one.
TEST(TextBlockEmoji, MeasuresAndDrawsEmojiSequencesWithoutLayingThemOut)
{
    const QString kiss = QString::fromUtf8("👩‍❤️‍💋‍👨");
    const QString fire = QString::fromUtf8("❤️‍🔥");
    struct Case
    {
        const char *name;
        QString text;
        double size;
        double width;
        int maxLines;
        bool asWhole; // the text font has no piece of its emoji
    };
    const Case cases[] = {
        { "a reminder's words, flags and tones",
          QString::fromUtf8(
              "Call Ann tonight 🇩🇪🇯🇵 👍🏻👋🏽 and then 🇧🇷🇺🇦 done"),
          15,
          232,
          3,
          true },
        { "flags and tones wrapped, one more line and an ellipsis",
          QString::fromUtf8("🇩🇪🇫🇷🇯🇵🇧🇷🇺🇦🇨🇦 "
                            "👍🏻👋🏼👍🏽🙌🏾👍🏿 "
                            "🇩🇪🇫🇷🇯🇵"),
          20,
          120,
          2,
          true },
        { "a reminder's kiss and heart on fire",
          QStringLiteral("Call Ann ") + kiss + QStringLiteral(" tonight ") + fire
              + QStringLiteral(" and then the rest of the words"),
          15,
          232,
          3,
          false },
        { "a caption of kisses cut after three lines",
          [&] {
              QString text;
              for (int i = 0; i < 60; ++i)
                  text += i % 2 ? kiss : fire;
              return text;
          }(),
          27,
          960,
          3,
          false },
    };
    QImage sheet(980, 640, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int top = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EmojiPictures pictures;
        TextStyle style;
        style.size = c.size;
        style.weight = 700;
        style.alignment = Qt::AlignLeft;
        style.maxLines = c.maxLines;
        const TextBlock block(c.text, style, c.width, &pictures);
        EXPECT_EQ(pictures.layoutsMade(), 0) << "laid out to measure";
        const QImage shown = shownWhole(block, &pictures);
        EXPECT_EQ(pictures.layoutsMade(), 0) << "laid out to draw";
        EXPECT_EQ(pictures.picturesMade(), emojiIn(block.lines()).size())
            << "each drawn once from its picture";
        EXPECT_GT(testing::colouredPixels(shown), 100);
        EXPECT_LE(block.lineCount(), c.maxLines);
        QString kept = block.lines().join(QString());
        if (kept.endsWith(QStringLiteral("…")))
            kept.chop(1);
        EXPECT_TRUE(
            QString(c.text).remove(QLatin1Char(' ')).startsWith(kept.remove(QLatin1Char(' '))));
        sheetPainter.drawImage(0, top, shown);
        top += shown.height() + 10;
        if (!c.asWhole) {
            top += 20;
            continue;
        }
        const TextBlock whole(c.text, style, c.width);
        EXPECT_EQ(block.lines(), whole.lines());
        EXPECT_NEAR(block.height(), whole.height(), 0.5);
        EXPECT_EQ(block.elided(), whole.elided());
        const QImage drawnWhole = shownWhole(whole, nullptr);
        EXPECT_LE(testing::pixelsAmiss(shown, drawnWhole), shown.width() * shown.height() / 200);
        EXPECT_LE(testing::pixelsAmiss(drawnWhole, shown), shown.width() * shown.height() / 200);
        sheetPainter.drawImage(0, top, drawnWhole);
        top += drawnWhole.height() + 20;
    }
    sheetPainter.end();
    ASSERT_TRUE(QDir().mkpath(paths::screenshots()));
    EXPECT_TRUE(sheet.save(paths::screenshots() + QStringLiteral("/text-block-emoji.png")));
}

// A moment of emoji never drawn before: one turn makes only its share of pictures, the others
// show a mark where they will stand and the paint says so, and later turns show them all.
TEST(TextBlockEmoji, ShowsEmojiNeverDrawnBeforeOverTurns)
{
    EmojiPictures pictures;
    QString flags;
    for (int i = 0; i < 40; ++i) {
        const char32_t pair[] = { char32_t(0x1F1E6 + i / 26), char32_t(0x1F1E6 + i % 26) };
        flags += QString::fromUcs4(pair, 2);
    }
    TextStyle style;
    style.size = 18;
    const TextBlock block(flags, style, 300, &pictures);
    QImage image(300, int(std::ceil(block.height())), QImage::Format_ARGB32_Premultiplied);
    QCoreApplication::processEvents();
    QPainter painter(&image);
    EXPECT_FALSE(block.paint(painter, QPointF()));
    EXPECT_EQ(pictures.picturesMade(), kEmojiPicturesPerTurn);
    EXPECT_FALSE(block.paint(painter, QPointF()));
    EXPECT_EQ(pictures.picturesMade(), kEmojiPicturesPerTurn) << "none more in one turn";
    painter.end();
    shownWhole(block, &pictures);
    EXPECT_EQ(pictures.picturesMade(), 40) << "each made once";
}

} // namespace
} // namespace df::kit
