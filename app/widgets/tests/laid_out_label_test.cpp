#include "widgets/emoji_scope.h"
#include "widgets/laid_out_label.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QTextLayout>
#include <df_build/paths.h>
#include <df_motion/character/character_painter.h>
#include <df_motion/testing/pixel_difference.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <memory>

namespace df {
namespace {

// A moment's worth of families: each one a colour glyph Qt decodes again whenever it shapes it.
QString families()
{
    QString text;
    for (int i = 0; i < 120; ++i)
        text += QString::fromUtf8(i % 2 ? "👨‍👩‍👧‍👦"
                                        : "👩‍❤️‍💋‍👨");
    return text;
}

void paintOnce(QWidget &widget)
{
    QPixmap canvas(widget.size());
    widget.render(&canvas);
}

// Painted on a turn of its own, again on each later turn while an emoji in it waits for its
// picture.
QImage shownWhole(QWidget &widget)
{
    const kit::EmojiPictures &pictures = EmojiScope::of(&widget);
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents();
        const int waited = pictures.putOff();
        const QImage shown = widget.grab().toImage();
        if (pictures.putOff() == waited)
            return shown;
    }
    ADD_FAILURE() << "an emoji never showed";
    return {};
}

// Black words on white.
void blackOnWhite(QLabel &label)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
}

// `count` flags, and pairs of flag letters that name no country, each unlike the others.
QString flagPairs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        const char32_t pair[] = { char32_t(0x1F1E6 + i / 26), char32_t(0x1F1E6 + i % 26) };
        text += QString::fromUcs4(pair, 2);
    }
    return text;
}

// Asked about its size and painted as a chat asks, a label lays its text out once for each width
// and again only when what it shows changes.
TEST(LaidOutLabel, LaysItsTextOutOncePerWidthHoweverOftenAsked)
{
    struct Case
    {
        const char *name;
        QString text;
        std::function<void(LaidOutLabel &)> ask;
        int layouts;
    };
    const Case cases[] = {
        { "size questions at one width",
          families(),
          [](LaidOutLabel &label) {
              for (int i = 0; i < 5; ++i) {
                  label.heightForWidth(200);
                  label.naturalWidth(200);
              }
          },
          1 },
        { "painted at the width it was measured at",
          families(),
          [](LaidOutLabel &label) {
              label.resize(200, label.heightForWidth(200));
              for (int i = 0; i < 3; ++i)
                  paintOnce(label);
          },
          1 },
        { "two widths in turn",
          families(),
          [](LaidOutLabel &label) {
              for (int i = 0; i < 3; ++i) {
                  label.heightForWidth(200);
                  label.heightForWidth(300);
              }
          },
          2 },
        { "a short line is the same at any width that holds it",
          QStringLiteral("see you 🇩🇪"),
          [](LaidOutLabel &label) {
              for (const int width : { 400, 300, 250, 300 })
                  label.heightForWidth(width);
              label.setAlignment(Qt::AlignRight);
              label.resize(350, 40);
              paintOnce(label);
          },
          1 },
        { "new text",
          families(),
          [](LaidOutLabel &label) {
              label.heightForWidth(200);
              label.setText(QStringLiteral("a 👍🏽"));
              label.heightForWidth(200);
              label.heightForWidth(200);
          },
          2 },
        { "a new font",
          families(),
          [](LaidOutLabel &label) {
              label.heightForWidth(200);
              QFont font = label.font();
              font.setPixelSize(22);
              label.setFont(font);
              label.heightForWidth(200);
          },
          2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LaidOutLabel label(c.text);
        label.setContentsMargins(4, 2, 4, 2);
        c.ask(label);
        EXPECT_EQ(label.layoutsMade(), c.layouts);
    }
}

TEST(LaidOutLabel, MeasuresAndWrapsAsTheFontDoes)
{
    LaidOutLabel label(QStringLiteral("x"));
    label.setContentsMargins(10, 6, 10, 6);
    const QFontMetricsF metrics(label.font());
    const int line = label.heightForWidth(1000) - 12;
    ASSERT_GT(line, 5);

    label.setText(QStringLiteral("hello"));
    const double hello = metrics.horizontalAdvance(QStringLiteral("hello"));
    EXPECT_NEAR(label.naturalWidth(400), hello + 1 + 20, 1.5);
    EXPECT_NEAR(label.heightForWidth(400) - 12, metrics.height(), 1.5) << "one line";

    label.setText(QStringLiteral("one\ntwo\nthree"));
    EXPECT_NEAR(label.heightForWidth(400) - 12, 3 * line, 1.5) << "a line for each break";
    EXPECT_LT(label.naturalWidth(400), 100) << "as wide as the widest line";

    label.setText(QStringLiteral("a sentence long enough to wrap onto more than one line here"));
    EXPECT_EQ(label.naturalWidth(150), 150) << "a wrapping text takes all the room";
    EXPECT_GE(label.heightForWidth(150) - 12, 3 * line);
    EXPECT_NEAR(label.heightForWidth(4000) - 12, line, 1.5);

    label.setText(QString(300, QLatin1Char('x')));
    EXPECT_GE(label.heightForWidth(150) - 12, 2 * line) << "a word longer than a line breaks";

    label.setWordWrap(false);
    EXPECT_FALSE(label.hasHeightForWidth());
    EXPECT_NEAR(label.sizeHint().width(),
                metrics.horizontalAdvance(QString(300, QLatin1Char('x'))) + 1 + 20,
                1.5);
    EXPECT_NEAR(label.sizeHint().height() - 12, line, 1.5);
}

// The columns of `image` that hold a dark pixel: the first and the last.
std::pair<int, int> inkColumns(const QImage &image)
{
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return { first, last };
}

// Placed as a QLabel places it: the alignment as seen for the text's own direction.
TEST(LaidOutLabel, PaintsWhereItsAlignmentSays)
{
    struct Case
    {
        const char *name;
        QString text;
        Qt::Alignment alignment;
        int left; // the ink's first column at least
        int right; // and its last at most
    };
    const Case cases[] = {
        { "left", QStringLiteral("ab ab"), Qt::AlignLeft, 0, 60 },
        { "right", QStringLiteral("ab ab"), Qt::AlignRight, 140, 199 },
        { "centre", QStringLiteral("ab ab"), Qt::AlignHCenter, 60, 140 },
        { "right to left, leading", QStringLiteral("שלום שלום"), Qt::AlignLeft, 120, 199 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LaidOutLabel label(c.text);
        label.setAlignment(c.alignment | Qt::AlignVCenter);
        QPalette palette = label.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        label.setPalette(palette);
        label.setAutoFillBackground(true);
        label.resize(200, 40);
        const auto [first, last] = inkColumns(label.grab().toImage());
        EXPECT_GE(first, c.left);
        EXPECT_LE(last, c.right);
        EXPECT_LT(first, last) << "something was painted";
    }
}

void mouse(QWidget &widget, QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(LaidOutLabel, SelectsWithTheMouseAndCopies)
{
    LaidOutLabel label(QStringLiteral("hello wide world"));
    label.resize(400, 30);
    label.show();
    const int middle = label.height() / 2;

    mouse(label, QEvent::MouseButtonPress, { 1, middle });
    mouse(label, QEvent::MouseMove, { 399, middle });
    mouse(label, QEvent::MouseButtonRelease, { 399, middle });
    EXPECT_TRUE(label.selectedText().isEmpty()) << "not selectable unless asked";

    label.setSelectable(true);
    mouse(label, QEvent::MouseButtonPress, { 1, middle });
    mouse(label, QEvent::MouseMove, { 399, middle });
    mouse(label, QEvent::MouseButtonRelease, { 399, middle });
    EXPECT_EQ(label.selectedText(), QStringLiteral("hello wide world"));

    const int wide = int(QFontMetricsF(label.font()).horizontalAdvance(QStringLiteral("hello w")));
    QMouseEvent twice(QEvent::MouseButtonDblClick,
                      QPointF(wide, middle),
                      label.mapToGlobal(QPointF(wide, middle)),
                      Qt::LeftButton,
                      Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&label, &twice);
    EXPECT_EQ(label.selectedText(), QStringLiteral("wide"));

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&label, &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("wide"));
}

int inkedPixels(const QImage &image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += qGray(image.pixel(x, y)) < 200;
    }
    return inked;
}

// An emoji whose own look is the emoji one, or that asks for it, shows in colour beside the
// others, never as a black outline from the text font; a character whose own look is text keeps
// it.
TEST(EmojiPictures, ShowInColourWhereTheirLookIsTheEmojiOne)
{
    struct Case
    {
        const char *text;
        bool colour;
    };
    for (const Case &c : { Case { "😀", true },
                           Case { "😂", true },
                           Case { "🐱", true },
                           Case { "❤️", true },
                           Case { "☺️", true },
                           Case { "🎉", true },
                           Case { "✨", true },
                           Case { "🌈", true },
                           Case { "❤", false },
                           Case { "☺", false },
                           Case { "😀︎", false },
                           Case { "7", false },
                           Case { "#", false },
                           Case { "©", false } }) {
        SCOPED_TRACE(c.text);
        LaidOutLabel label(QString::fromUtf8(c.text));
        QFont font = label.font();
        font.setPixelSize(28);
        label.setFont(font);
        blackOnWhite(label);
        label.resize(80, 48);
        const QImage shown = shownWhole(label);
        EXPECT_GT(inkedPixels(shown), 20) << "something was drawn";
        if (c.colour)
            EXPECT_GT(df::testing::colouredPixels(shown), 60);
        else
            EXPECT_EQ(df::testing::colouredPixels(shown), 0);
    }
}

// A friend may send new emoji without end: once the pictures kept are as many as may be, the
// one drawn longest ago goes, and the ones drawn lately stay.
TEST(EmojiPictures, KeepTheOnesDrawnLatelyWhenFull)
{
    kit::EmojiPictures pictures;
    pictures.keep(3);
    QFont font;
    font.setPixelSize(23);
    const auto made = [&](const char *emoji) {
        LaidOutLabel label(QString::fromUtf8(emoji));
        EmojiScope::provide(&label, &pictures);
        label.setFont(font);
        label.resize(60, 40);
        const int before = pictures.picturesMade();
        shownWhole(label);
        return pictures.picturesMade() - before;
    };
    EXPECT_EQ(made("🍎"), 1);
    EXPECT_EQ(made("🍐"), 1);
    EXPECT_EQ(made("🍊"), 1);
    EXPECT_EQ(made("🍎"), 0) << "kept";
    EXPECT_EQ(made("🍋"), 1) << "one more than are kept";
    EXPECT_EQ(made("🍎"), 0) << "drawn lately, so kept";
    EXPECT_EQ(made("🍊"), 0) << "drawn lately, so kept";
    EXPECT_EQ(made("🍐"), 1) << "drawn longest ago, so gone";
}

// A moment of emoji never drawn before: one turn makes only its share of pictures, the others
// show a mark where they will stand, and the label paints again on later turns until all show,
// laid out once and nowhere moved.
TEST(LaidOutLabel, ShowsEmojiNeverDrawnBeforeOverTurnsWhereTheyStand)
{
    kit::EmojiPictures pictures;
    QFont font;
    font.setPixelSize(21);
    const QString text = flagPairs(120);
    LaidOutLabel label(text);
    EmojiScope::provide(&label, &pictures);
    label.setFont(font);
    blackOnWhite(label);
    const int height = label.heightForWidth(300);
    label.resize(300, height);

    QCoreApplication::processEvents();
    const int before = pictures.picturesMade();
    const QImage first = label.grab().toImage();
    EXPECT_EQ(pictures.picturesMade() - before, kit::kEmojiPicturesPerTurn);
    label.grab();
    EXPECT_EQ(pictures.picturesMade() - before, kit::kEmojiPicturesPerTurn)
        << "none more in one turn";

    label.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pictures.picturesMade() - before == 120; }, 30000))
        << pictures.picturesMade() - before << " of 120 made";
    EXPECT_EQ(pictures.picturesMade() - before, 120) << "each made once";
    EXPECT_EQ(label.layoutsMade(), 1);
    EXPECT_EQ(label.heightForWidth(300), height);

    const int waited = pictures.putOff();
    const QImage last = label.grab().toImage();
    EXPECT_EQ(pictures.putOff(), waited) << "all shown";
    EXPECT_NE(first, last) << "marks stood for the pictures still to be made";
    LaidOutLabel again(text);
    EmojiScope::provide(&again, &pictures);
    again.setFont(font);
    blackOnWhite(again);
    again.resize(300, height);
    EXPECT_EQ(again.grab().toImage(), last) << "where a label drawn whole puts them";
}

// Each emoji is laid out once for a font and drawn once for its colour, and both are kept: laid
// out at several widths, painted, and shown again in another label, the text lays out and draws
// no emoji again.
TEST(EmojiPictures, AreLaidOutAndMadeOncePerFontAndKept)
{
    kit::EmojiPictures pictures;
    QFont font;
    font.setPixelSize(19);
    const QString text = families(); // two kinds of emoji
    const auto label = [&](int width) {
        auto shown = std::make_unique<LaidOutLabel>(text);
        EmojiScope::provide(shown.get(), &pictures);
        shown->setFont(font);
        QPalette palette = shown->palette();
        palette.setColor(QPalette::WindowText, QColor(0x30, 0x36, 0x4a)); // as a bubble's words
        shown->setPalette(palette);
        shown->resize(width, shown->heightForWidth(width));
        return shown;
    };
    auto first = label(260);
    first->heightForWidth(180);
    shownWhole(*first);
    // Both are shaped from the colour font's tables: the kiss's emoji selector from the text font.
    EXPECT_EQ(pictures.layoutsMade(), 0) << "none laid out by Qt";
    EXPECT_EQ(pictures.picturesMade(), 2) << "each kind drawn once";

    auto second = label(300);
    shownWhole(*second);
    EXPECT_EQ(pictures.layoutsMade(), 0);
    EXPECT_EQ(pictures.picturesMade(), 2);
}

// A colour emoji never seen before is as wide as Qt lays it out in the colour font: a flag, a toned
// hand, symbols with the emoji selector, sequences the font draws as one glyph, and two toned
// hands joined that it draws as two, as Qt draws a rainbow flag and a keycap written with the
// selector (Qt takes the selector from the text font and shapes each side apart). Neither
// measuring nor drawing one asks Qt to lay it out, which decodes its glyphs' pictures to learn
// their advances.
TEST(EmojiPictures, MeasureNewColourEmojiWithoutLayingThemOut)
{
    kit::EmojiPictures pictures;
    QFont font;
    font.setPixelSize(17);
    QFont colour = font;
    colour.setFamilies({ motion::CharacterPainter::emojiFamily(), font.family() });
    const QFontMetricsF metrics(colour);
    const double single = metrics.horizontalAdvance(QString::fromUtf8("👋🏽"));
    const struct
    {
        const char *cluster;
        double glyphs;
    } cases[] = {
        { "🇳🇿", 1 },
        { "🤚🏿", 1 },
        { "❤️", 1 },
        { "☺️", 1 },
        { "#️", 1 },
        { "👨‍👩‍👧", 1 },
        { "🏴󠁧󠁢󠁳󠁣󠁴󠁿", 1 },
        { "👋🏽‍🤚🏿", 2 },
        { "🏳️‍🌈", 2 },
        { "1️⃣", 2 },
    };
    for (const auto &c : cases) {
        const QString cluster = QString::fromUtf8(c.cluster);
        SCOPED_TRACE(c.cluster);
        const int layouts = pictures.layoutsMade();
        const double advance = pictures.advanceOf(cluster, font);
        EXPECT_EQ(pictures.layoutsMade(), layouts) << "laid out to measure";
        EXPECT_NEAR(advance, metrics.horizontalAdvance(cluster), 0.01);
        EXPECT_NEAR(advance, c.glyphs * single, 0.01);

        LaidOutLabel label(cluster);
        EmojiScope::provide(&label, &pictures);
        label.setFont(font);
        label.resize(label.sizeHint());
        blackOnWhite(label);
        EXPECT_GT(inkedPixels(shownWhole(label)), 20) << "drawn";
        EXPECT_EQ(pictures.layoutsMade(), layouts) << "laid out to draw";
    }
}

// The `n`th of the faces from U+1F600 on.
QString face(int n)
{
    const char32_t point = 0x1F600 + char32_t(n % 0x50);
    return QString::fromUcs4(&point, 1);
}

// The `n`th of the hands in each skin tone.
QString tonedHand(int n)
{
    const char32_t hands[]
        = { 0x1F44D, 0x1F44B, 0x270B, 0x1F44C, 0x1F91E, 0x1F918, 0x1F919, 0x1F44F };
    const char32_t points[] = { hands[(n / 5) % 8], char32_t(0x1F3FB + n % 5) };
    return QString::fromUcs4(points, 2);
}

// As wide as Qt lays it out in a line of its own, the colour font first.
double widthInQt(const QString &text, const QFont &font)
{
    QFont colour = font;
    colour.setFamilies({ motion::CharacterPainter::emojiFamily(), font.family() });
    QTextLayout layout(text, colour);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return line.naturalTextWidth();
}

// A moment of colour emoji never seen before that the colour font cannot shape whole: Qt takes
// a mark after an emoji from the text font (or another font when the text font lacks it too), and
// the emoji selector before a joiner from the text font with the joiner, shaping the emoji on
// either side apart. Laying each one out to measure it decodes its pictures, so a moment of them
// held up a turn; they are measured without a layout, as wide as Qt lays them out. Those Qt may
// place in its own way (a character no font has, one written right to left) are laid out when
// their pictures are made, as many a turn as those.
TEST(EmojiPictures, MeasureAMomentOfEmojiWithPartsTheColourFontLacksWithoutLayingThemOut)
{
    struct Kind
    {
        const char *name;
        std::function<QString(int)> nth; // the `n`th of this kind, each unlike the others
        bool laidOutToDraw = false;
    };
    const Kind kinds[] = {
        { "an acute after a face", [](int n) { return face(n) + QChar(0x0301); } },
        { "two marks after a flag",
          [](int n) { return flagPairs(n + 1).right(4) + QChar(0x0301) + QChar(0x0308); } },
        { "a stroke through a toned hand", [](int n) { return tonedHand(n) + QChar(0x0336); } },
        { "a circle from another font around a face",
          [](int n) { return face(n) + QChar(0x20DD); } },
        { "a keycap's frame after a face, not a keycap",
          [](int n) { return face(n) + QChar(0x20E3); } },
        { "the selector before a joiner",
          [](int n) { return face(n) + QString::fromUtf8("\uFE0F\u200D🔥"); } },
        { "selectors on both sides of a joiner",
          [](int n) { return face(n) + QString::fromUtf8("\uFE0F\u200D🗨\uFE0F"); } },
        { "a kiss with the selector inside",
          [](int n) { return QString::fromUtf8("👩\u200D❤\uFE0F\u200D💋\u200D") + face(n); } },
        { "a Hebrew point after a face", [](int n) { return face(n) + QChar(0x05B0); } },
        { "an Arabic sign before a face", [](int n) { return QChar(0x0600) + face(n); }, true },
        { "a mark no font has",
          [](int n) { return face(n) + QString::fromUcs4(U"\U0001D242", 1); },
          true },
    };
    kit::EmojiPictures pictures;
    QFont font;
    font.setPixelSize(27);
    constexpr int kCount = 40;
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        QString text;
        for (int n = 0; n < kCount; ++n)
            text += kind.nth(n);
        QCoreApplication::processEvents();
        const int layouts = pictures.layoutsMade();
        LaidOutLabel label(text);
        EmojiScope::provide(&label, &pictures);
        label.setFont(font);
        label.resize(400, label.heightForWidth(400));
        EXPECT_EQ(pictures.layoutsMade() - layouts, 0) << "laid out to measure";
        label.grab();
        EXPECT_EQ(pictures.layoutsMade() - layouts,
                  kind.laidOutToDraw ? kit::kEmojiPicturesPerTurn : 0)
            << "laid out to draw in one turn";
        for (int n = 0; n < kCount; ++n) {
            const QString cluster = kind.nth(n);
            EXPECT_NEAR(pictures.advanceOf(cluster, font), widthInQt(cluster, font), 0.01) << n;
        }
    }
}

// The part of `image` that holds its ink.
QImage inkOf(const QImage &image)
{
    QRect inked;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int high = std::max({ pixel.red(), pixel.green(), pixel.blue() });
            const int low = std::min({ pixel.red(), pixel.green(), pixel.blue() });
            if (qGray(pixel.rgb()) < 200 || high - low > 64)
                inked |= QRect(x, y, 1, 1);
        }
    }
    return image.copy(inked);
}

// Emoji the colour font cannot shape whole show as Qt draws them in a label of its own: each
// emoji from the colour font, and each mark from its own font over the emoji before it. The
// pictures are saved side by side with Qt's for a person to look at.
TEST(EmojiPictures, DrawEmojiWithPartsTheColourFontLacksAsQtDoes)
{
    QFont font;
    font.setPixelSize(26); // a size no other test uses, so the pictures are new here
    QFont colour = font;
    colour.setFamilies({ motion::CharacterPainter::emojiFamily(), font.family() });
    const char *const clusters[] = { "😀\u0301",
                                     "🇦🇩\u0301\u0308",
                                     "👍🏾\u0336",
                                     "😃\u20DD",
                                     "😃\u20E3",
                                     "🏳\uFE0F\u200D🌈",
                                     "👁\uFE0F\u200D🗨\uFE0F",
                                     "❤\uFE0F\u200D🔥",
                                     "👩\u200D❤\uFE0F\u200D💋\u200D👨",
                                     "1\uFE0F\u20E3",
                                     "😃\u05B0",
                                     "\u0600😃" };
    constexpr QSize kPlace(160, 40);
    QImage sheet(
        2 * kPlace.width(), int(std::size(clusters)) * kPlace.height(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int row = 0;
    for (const char *cluster : clusters) {
        SCOPED_TRACE(cluster);
        const QString text = QString::fromUtf8(cluster);
        LaidOutLabel ours(text, nullptr, false);
        ours.setFont(font);
        QLabel plain(text);
        plain.setFont(colour);
        for (QLabel *label : { static_cast<QLabel *>(&ours), &plain }) {
            blackOnWhite(*label);
            label->resize(kPlace);
        }
        const QImage shown = shownWhole(ours);
        const QImage drawnByQt = plain.grab().toImage();
        // Compared where each has its ink: a label places its line a few pixels from where a
        // QLabel does, by the colour font's line height.
        const QImage ink = inkOf(shown);
        const QImage inkByQt = inkOf(drawnByQt);
        EXPECT_GT(ink.width() * ink.height(), 300) << "drawn";
        EXPECT_LE(df::testing::pixelsAmiss(ink, inkByQt), 8);
        EXPECT_LE(df::testing::pixelsAmiss(inkByQt, ink), 8);
        sheetPainter.drawImage(0, row * kPlace.height(), shown);
        sheetPainter.drawImage(kPlace.width(), row * kPlace.height(), drawnByQt);
        ++row;
    }
    sheetPainter.end();
    ASSERT_TRUE(QDir().mkpath(paths::screenshots()));
    EXPECT_TRUE(sheet.save(paths::screenshots() + QStringLiteral("/emoji-with-marks.png")));
}

} // namespace
} // namespace df
