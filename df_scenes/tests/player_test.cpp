// The spark player on the fake clock: how long a show lasts whatever the frame rate, how it ends
// once, how it fades as one, what it makes of bad palettes, tiny windows and huge messages, and
// how its pictures arrive, each in its place and only while it lives.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <df_build/paths.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/testing/recording_paint_device.h>
#include <df_scenes/parade.h>
#include <df_scenes/spark_player.h>
#include <df_scenes/testing/scene_fixture.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace df::scenes {
namespace {

using df::testing::FakeClock;

// `detail` differs from the message that showOf sets, so a test can tell which of the two a label
// was built from.
Spark sparkWithId(const QString &id)
{
    Spark spark;
    spark.id = id;
    spark.title = QStringLiteral("A title");
    spark.detail = QStringLiteral("The spark's own line");
    spark.palette = Spark::defaultPalette();
    return spark;
}

// The fallback length matters only for an id without a scene of its own. That is why many tests
// use "no-such-scene": its show lasts the 4 seconds given here.
SparkShowInput showOf(const QString &id, bool still = false, double fallback = 4)
{
    SparkShowInput show;
    show.spark = sparkWithId(id);
    show.text = QStringLiteral("Thinking of you");
    show.still = still;
    show.fallbackSeconds = fallback;
    return show;
}

// A single colour survives scaling and cropping, so one pixel is enough to recognise the picture
// later.
QImage flat(QColor colour, QSize size = QSize(8, 8))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Waits for pictures in flight on `pool` and hands what they posted to their players.
void deliver(QThreadPool &pool)
{
    // The order matters: the decodes have to finish first, because only then are their results
    // queued for this thread, where settling delivers them.
    pool.waitForDone(30'000);
    df::testing::settle();
}

// The clock is declared before the frame clock that refers to it, so it is destroyed after it.
// Players made in a test body are locals there and go before any of these members.
class Player : public ::testing::Test
{
protected:
    // The callback captures the fixture and counts into `done`, so a player must not outlive the
    // fixture. Pictures decode on the fixture's own pool, which lets a test wait for them without
    // touching the global one.
    std::unique_ptr<SparkPlayer>
    make(SparkShowInput show, std::chrono::microseconds period = kit::FrameClock::kDisplayFrame)
    {
        return std::make_unique<SparkPlayer>(
            std::move(show), frames, [this] { ++done; }, nullptr, period, &pool);
    }

    // Steps the clock until the show ends, at most `limit`; the time it took.
    Millis runToEnd(Millis step, Millis limit = 20s)
    {
        // The loop stops as soon as `done` is not 0, so a caller that runs several shows must
        // reset it first. The result is exact to one `step`; if the show never ends, it is at
        // least `limit` and `done` stays 0.
        const Millis start = clock.elapsed();
        while (done == 0 && clock.elapsed() - start < limit)
            clock.advance(step);
        return clock.elapsed() - start;
    }

    FakeClock clock;
    kit::FrameClock frames { clock };
    QThreadPool pool;
    int done = 0;
};

TEST_F(Player, LengthsComeFromTheClockWhateverTheFrameRate)
{
    struct Case
    {
        const char *id;
        bool still;
        double fallback;
        double seconds;
    };
    // A known scene brings its own length and ignores the fallback. For an unknown one the
    // fallback is held between 3 and 5 seconds: 1 becomes 3 and 9 becomes 5. A fallback that is
    // not a number also gives 3, and a still show lasts 3 whatever its scene.
    const Case cases[] = {
        { "lanterns", false, 4, 6.6 },    { "Lanterns", false, 4, 4 }, // ids match exactly
        { "no-such-scene", false, 4, 4 }, { "no-such-scene", false, 1, 3 },
        { "no-such-scene", false, 9, 5 }, { "no-such-scene", false, std::nan(""), 3 },
        { "lanterns", true, 4, 3 },       { "no-such-scene", true, 9, 3 },
    };
    // The second period is much longer than a display frame. A show that counted frames instead of
    // reading the clock would change its length between the two.
    for (const std::chrono::microseconds period :
         { std::chrono::microseconds(kit::FrameClock::kDisplayFrame),
           std::chrono::microseconds(40ms) }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.id << " still " << c.still << " fallback "
                                              << c.fallback << " period " << period.count());
            done = 0;
            clock.advance(7ms); // shows start anywhere between frames
            auto player = make(showOf(QString::fromUtf8(c.id), c.still, c.fallback), period);
            EXPECT_DOUBLE_EQ(player->seconds(), c.seconds);
            EXPECT_EQ(player->still(), c.still);

            // Mid-show the time is the clock's, not a count of frames.
            clock.advance(1000ms);
            EXPECT_NEAR(player->time(), 1.0, 1e-9);

            // 6.6 has no exact binary form, so the product is rounded; cutting it off could lose a
            // millisecond.
            const Millis length(std::llround(c.seconds * 1000));
            // The second spent before the mid-show check belongs to the show, so it is added back.
            const Millis took = 1000ms + runToEnd(1ms);
            EXPECT_EQ(done, 1);
            EXPECT_GE(took, length);
            // The end is noticed on a frame, so it may come up to one period late. At 40 ms per
            // frame the lanterns end between 6600 and 6640 ms, never before their time.
            EXPECT_LE(took, length + std::chrono::ceil<Millis>(period));
            EXPECT_DOUBLE_EQ(player->time(), c.seconds) << "it keeps showing its last frame";
            clock.advance(10s);
            EXPECT_EQ(done, 1);
        }
    }
}

TEST_F(Player, EndsOnceWhateverEndsItAndInWhateverOrder)
{
    // escRepeat is the Esc key held down, whose events are marked as automatic repeats. It has to
    // dismiss the show like a fresh press.
    enum class Way { clock, click, esc, escRepeat, accessible };
    // In each order the first way ends the show and the others arrive after it has ended. Every
    // way comes first at least once.
    const std::vector<std::vector<Way>> orders = {
        { Way::clock, Way::click, Way::esc },        { Way::click, Way::esc, Way::clock },
        { Way::esc, Way::clock, Way::click },        { Way::escRepeat, Way::escRepeat, Way::click },
        { Way::accessible, Way::click, Way::clock }, { Way::click, Way::click, Way::accessible },
    };
    for (const std::vector<Way> &order : orders) {
        SCOPED_TRACE(int(order.front()));
        done = 0;
        auto player = make(showOf(QStringLiteral("no-such-scene")));
        player->resize(640, 400);
        clock.advance(100ms);
        EXPECT_EQ(done, 0);
        for (const Way way : order) {
            switch (way) {
            case Way::clock:
                // Six seconds is beyond the show's 4, so the clock alone is enough to end it here.
                clock.advance(6s);
                break;
            case Way::click: {
                // The click lands near the bottom left corner, away from the captions: the whole
                // surface dismisses the show.
                QMouseEvent press(QEvent::MouseButtonPress,
                                  QPointF(3, 390),
                                  QPointF(3, 390),
                                  Qt::LeftButton,
                                  Qt::LeftButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(player.get(), &press);
                break;
            }
            case Way::esc:
            case Way::escRepeat: {
                QKeyEvent esc(QEvent::KeyPress,
                              Qt::Key_Escape,
                              Qt::NoModifier,
                              QString(),
                              way == Way::escRepeat);
                QApplication::sendEvent(player.get(), &esc);
                break;
            }
            case Way::accessible: {
                QAccessibleInterface *node = QAccessible::queryAccessibleInterface(player.get());
                ASSERT_TRUE(node && node->actionInterface());
                node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                break;
            }
            }
            // Checked after every step and not only at the end, so it fails both when the first
            // way does not end the show and when a later one ends it again.
            EXPECT_EQ(done, 1);
            EXPECT_TRUE(player->finished());
        }
    }

    // Other keys leave the show alone; Space is no dismissal.
    done = 0;
    auto player = make(showOf(QStringLiteral("no-such-scene")));
    // Both press and release are sent, because Qt's own buttons act on Space when it is released.
    // A player that had taken over this habit would pass with the press alone.
    for (const Qt::Key key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_A }) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(player.get(), &press);
        QApplication::sendEvent(player.get(), &release);
    }
    EXPECT_EQ(done, 0);
}

TEST_F(Player, IsAnAccessibleButtonThatTakesTheFocus)
{
    struct Case
    {
        const char *text;
        const char *label;
    };
    // White space round the message is trimmed. If nothing is left, the spark's own detail takes
    // its place, so the label does not read out an empty message.
    const Case cases[] = {
        { "  Hi there  ", "Special message: Hi there. Click to dismiss." },
        { "   ", "Special message: The spark's own line. Click to dismiss." },
        { "", "Special message: The spark's own line. Click to dismiss." },
    };
    for (const Case &c : cases) {
        SparkShowInput show = showOf(QStringLiteral("no-such-scene"));
        show.text = QString::fromUtf8(c.text);
        auto player = make(show);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(player.get());
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_EQ(node->text(QAccessible::Name), QString::fromUtf8(c.label));
    }

    QWidget window;
    window.resize(640, 400);
    auto *other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    window.show();
    // Another widget holds the focus first; otherwise the player could get it merely as the only
    // candidate.
    other->setFocus();
    auto *player = new SparkPlayer(showOf(QStringLiteral("no-such-scene")), frames, [] {});
    // From here on the window owns the player and deletes it at the end of the test.
    player->setParent(&window);
    player->resize(window.size());
    player->show();
    window.activateWindow();
    df::testing::settle();
    EXPECT_EQ(window.focusWidget(), player) << "Esc reaches the show without a click first";
}

// The frame's values: the fade and the design space in the window.
TEST(PlayerFrameValues, FadeAndLetterbox)
{
    struct Case
    {
        double t;
        double seconds;
        bool still;
        QSizeF size;
        double opacity;
        double c;
        double x0;
        double y0;
    };
    // A running show is at half opacity 0.15 s after its start and 0.2 s before its end, while a
    // still one is opaque at both. The last two rows fit the 1440 by 900 design by the smaller
    // ratio: 2880 by 1200 gives min(2, 1.333), so the design is 1920 wide with (2880 - 1920) / 2 =
    // 480 left at each side.
    const Case cases[] = {
        { 0, 4, false, QSizeF(1440, 900), 0, 1, 0, 0 },
        { 0.15, 4, false, QSizeF(1440, 900), 0.5, 1, 0, 0 },
        { 2, 4, false, QSizeF(1440, 900), 1, 1, 0, 0 },
        { 3.8, 4, false, QSizeF(1440, 900), 0.5, 1, 0, 0 },
        { 4, 4, false, QSizeF(1440, 900), 0, 1, 0, 0 },
        { 9, 4, false, QSizeF(1440, 900), 0, 1, 0, 0 }, // past the end: the end
        { 0, 3, true, QSizeF(1440, 900), 1, 1, 0, 0 },
        { 3, 3, true, QSizeF(1440, 900), 1, 1, 0, 0 },
        { 1, 4, false, QSizeF(2880, 1200), 1, 1200.0 / 900, 480, 0 },
        { 1, 4, false, QSizeF(1000, 1000), 1, 1000.0 / 1440, 0, 187.5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << " of " << c.seconds);
        const PlayerFrame frame = playerFrame(c.t, c.seconds, c.still, c.size);
        EXPECT_TRUE(frame.drawn);
        EXPECT_NEAR(frame.opacity, c.opacity, 1e-9);
        EXPECT_NEAR(frame.c, c.c, 1e-9);
        EXPECT_NEAR(frame.x0, c.x0, 1e-9);
        EXPECT_NEAR(frame.y0, c.y0, 1e-9);
    }
}

// A frame mid-fade is the whole overlay at that opacity: the captions hide the scene under them
// as they do at full opacity.
TEST_F(Player, AFadedFrameIsTheFullFrameAtThatOpacity)
{
    // A third of 1440 by 900 in both directions, so the design fills the window without borders.
    const QSize size(480, 300);
    QImage background(size, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&background);
        p.fillRect(QRect(QPoint(), size), QColor(30, 120, 200));
        // Two very different colours lie underneath, so a wrong opacity shows against at least one
        // of them.
        p.fillRect(QRect(0, 0, 240, 300), QColor(250, 240, 20));
    }
    for (const char *id : { "no-such-scene", "lanterns" }) {
        SCOPED_TRACE(id);
        auto player = make(showOf(QString::fromUtf8(id)));
        player->resize(size);
        // 0.2 s before the end the show is at half opacity. The assertion makes sure of that, as
        // the reference below is blended with a fixed 0.5.
        const double t = player->seconds() - 0.2;
        ASSERT_NEAR(playerFrame(t, player->seconds(), false, size).opacity, 0.5, 1e-9);

        // The reference: the full frame is painted on an empty layer, and that layer is drawn once
        // at half opacity. Fading each shape on its own would instead let the scene shine through
        // the captions.
        QImage content(size, QImage::Format_ARGB32_Premultiplied);
        content.fill(Qt::transparent);
        {
            QPainter p(&content);
            p.setRenderHint(QPainter::Antialiasing);
            player->paintContent(p, size, t);
        }
        QImage expected = background;
        {
            QPainter p(&expected);
            p.setOpacity(0.5);
            p.drawImage(0, 0, content);
        }
        QImage faded = background;
        {
            QPainter p(&faded);
            p.setRenderHint(QPainter::Antialiasing);
            player->paintFrame(p, size, t);
        }
        EXPECT_NE(faded, background) << "something was painted";
        int worst = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = faded.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // The largest difference of any channel in any pixel. One step is allowed because
                // the two ways of blending may round differently.
                worst = std::max({ worst,
                                   std::abs(qRed(a) - qRed(b)),
                                   std::abs(qGreen(a) - qGreen(b)),
                                   std::abs(qBlue(a) - qBlue(b)) });
            }
        }
        EXPECT_LE(worst, 1);

        QImage start = background;
        {
            QPainter p(&start);
            player->paintFrame(p, size, 0);
        }
        EXPECT_EQ(start, background) << "at 0 s the overlay is not there yet";
    }
}

TEST_F(Player, OnceOpaqueItCoversTheAppWhichIsNotRepaintedBeneath)
{
    // Stands in for the app under the show and counts how often it is asked to paint.
    struct Counting : QWidget
    {
        int paints = 0;
        void paintEvent(QPaintEvent *) override
        {
            ++paints;
            QPainter(this).fillRect(rect(), Qt::darkGreen);
        }
    };
    for (const bool still : { false, true }) {
        SCOPED_TRACE(still);
        QWidget window;
        window.resize(480, 300);
        auto *app = new Counting;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(app);
        window.show();
        df::testing::settle();

        auto *player
            = new SparkPlayer(showOf(QStringLiteral("no-such-scene"), still), frames, [] {});
        player->setParent(&window);
        player->setGeometry(window.rect());
        player->show();
        clock.advance(50ms);
        // At 50 ms a running show is still see-through and must let Qt paint the app under it. A
        // still show does not fade and is opaque from its first frame.
        EXPECT_EQ(player->testAttribute(Qt::WA_OpaquePaintEvent), still) << "fading in";
        clock.advance(1000ms);
        df::testing::settle();
        QApplication::processEvents();
        EXPECT_TRUE(player->testAttribute(Qt::WA_OpaquePaintEvent));
        // Taken only after the fade and its pending paints are done, so the count holds nothing
        // but what the next 200 ms add.
        const int before = app->paints;
        for (int i = 0; i < 10; ++i) {
            clock.advance(20ms);
            QApplication::processEvents();
        }
        EXPECT_EQ(app->paints, before) << "the app beneath was repainted under an opaque show";
        clock.advance(Millis(std::llround(player->seconds() * 1000)) - 1150ms);
        EXPECT_EQ(player->testAttribute(Qt::WA_OpaquePaintEvent), still) << "fading out";
    }
}

TEST(PlayerPalette, EntriesThatAreNoNumberTakeTheirPlacesDefault)
{
    struct Case
    {
        const char *entry;
        std::optional<QRgb> colour; // none: each place's default
    };
    // Entries are read as hexadecimal after trimming, with an optional sign, and the lowest 24
    // bits are kept. "80FFAA00" thus loses its 80, "-1" is all ones and so white, and the 22
    // digits of the last row leave 123456. "abc" is the number 0x000ABC, not a short form for
    // three doubled digits. A prefix or an inner space makes the entry no number.
    const Case cases[] = {
        { "teal", std::nullopt },
        { "#FFAA00", std::nullopt },
        { "", std::nullopt },
        { "0x00FF00", std::nullopt },
        { "ff aa00", std::nullopt },
        { "+", std::nullopt },
        { " ffaa00 ", 0xFFAA00 },
        { "80FFAA00", 0xFFAA00 },
        { "ffaa00", 0xFFAA00 },
        { "+00ff00", 0x00FF00 },
        { "-1", 0xFFFFFF },
        { "abc", 0x000ABC },
        { "123456789abcdef0123456", 0x123456 },
    };
    const std::array<QRgb, 3> defaults = { 0xFFF5E8, 0xD8EACD, 0x714A57 };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        Spark spark = sparkWithId(QStringLiteral("stars"));
        const QString entry = QString::fromUtf8(c.entry);
        // The same entry goes in all three places, so a rejected one has to bring up three
        // different defaults.
        spark.palette = { entry, entry, entry };
        const std::array<QColor, 3> palette = showPalette(spark);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(palette[i].rgb() & 0xFFFFFF, c.colour.value_or(defaults[i])) << "place " << i;
            // The leading 80 of "80FFAA00" must not come back as transparency.
            EXPECT_EQ(palette[i].alpha(), 255);
        }
    }
    // Fewer than three entries: the missing places take theirs.
    Spark shortOne = sparkWithId(QStringLiteral("stars"));
    shortOne.palette = { QStringLiteral("102030") };
    const std::array<QColor, 3> palette = showPalette(shortOne);
    EXPECT_EQ(palette[0].rgb() & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(palette[1].rgb() & 0xFFFFFF, defaults[1]);
    EXPECT_EQ(palette[2].rgb() & 0xFFFFFF, defaults[2]);
}

// Windows under one pixel either way paint nothing; one pixel wide or high paints with finite
// numbers; the show goes on in all of them.
TEST_F(Player, TinyWindowsPaintNothingAndStillEnd)
{
    struct Case
    {
        QSize size;
        bool paints;
    };
    const Case cases[] = {
        { QSize(0, 0), false }, { QSize(0, 720), false }, { QSize(1280, 0), false },
        { QSize(1, 1), true },  { QSize(1440, 1), true },
    };
    QStringList warnings;
    // Qt takes a plain function as its message handler, so the lambda cannot capture the list. It
    // reaches the list through this static pointer, which is set anew on every run.
    static QStringList *sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) {
            // Debug and info messages are let go; warnings and worse are collected, such as those
            // Qt prints when a painter is given an unusable size.
            if (type != QtDebugMsg && type != QtInfoMsg)
                sink->append(text);
        });
    for (const char *id : { "no-such-scene", "lanterns" }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << id << " " << c.size.width() << "x" << c.size.height());
            done = 0;
            auto player = make(showOf(QString::fromUtf8(id)));
            player->resize(c.size);
            // Two seconds in, the show is fully opaque, so an empty recording comes from the
            // window's size and not from the fade.
            clock.advance(2s);
            // The device has its own fixed size. The window's size reaches the player only as the
            // argument of paintFrame, so even an empty window gets a working painter.
            df::testing::RecordingPaintDevice device(QSize(1440, 900));
            {
                QPainter canvas(&device);
                player->paintFrame(canvas, QSizeF(c.size), player->time());
            }
            if (!c.paints) {
                EXPECT_TRUE(device.ops().empty());
            } else {
                EXPECT_FALSE(device.ops().empty());
            }
            for (const df::testing::PaintOp &op : device.ops()) {
                const QTransform &m = op.transform;
                // Dividing by a tiny or zero scale would leave infinities or NaN in the matrix, so
                // all nine entries are looked at.
                for (const double v : { m.m11(),
                                        m.m12(),
                                        m.m13(),
                                        m.m21(),
                                        m.m22(),
                                        m.m23(),
                                        m.m31(),
                                        m.m32(),
                                        m.m33() })
                    ASSERT_TRUE(std::isfinite(v)) << ::testing::PrintToString(op);
                // A finite matrix can still be applied to a shape with broken coordinates, so the
                // transformed shape is checked as well.
                const QRectF bounds = op.deviceShape().boundingRect();
                ASSERT_TRUE(std::isfinite(bounds.width()) && std::isfinite(bounds.height()))
                    << ::testing::PrintToString(op);
            }
            // A window too small to paint in must still let the user end the show.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(player.get(), &esc);
            EXPECT_EQ(done, 1);
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Whatever a peer sends, the show lays out at most 120 characters and 1,000 code units.
TEST(PlayerMessage, IsCutBeforeItIsLaidOut)
{
    // Each of these is one character to a reader but several code units: the accented letter has
    // 2, the family 8 and the flag 4. Even 120 families take only 960 units, so for all three the
    // limit of 120 characters applies first.
    const QString acute = QStringLiteral("e\u0301");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // A letter under ten and under eleven marks: the unit cap falls on and inside a character.
    const QString tenUnits = QStringLiteral("a") + QString(9, QChar(0x0301));
    const QString elevenUnits = QStringLiteral("a") + QString(10, QChar(0x0301));
    struct Case
    {
        QString character;
        qsizetype characters; // how many of them are shown
    };
    // For the last two rows the limit of 1,000 units applies first. Ten units go into it exactly
    // 100 times. Eleven go 90 times, making 990, and a 91st would reach 1001, so it is dropped
    // whole and not cut through its marks.
    const Case cases[] = {
        { QStringLiteral("a"), 120 },
        { acute, 120 },
        { family, 120 },
        { flag, 120 },
        { tenUnits, 100 },
        { elevenUnits, 90 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.character.size());
        // About a megabyte of it, with white space around.
        const QString sent = QStringLiteral("  ")
            + c.character.repeated(1'000'000 / c.character.size()) + QStringLiteral("  ");
        // Comparing with whole repetitions also shows that the leading spaces are gone and use up
        // none of the limit.
        EXPECT_EQ(shownMessage(sent, QStringLiteral("unused")), c.character.repeated(c.characters));
    }
    EXPECT_EQ(cutForShow(QStringLiteral("short")), QStringLiteral("short"));
    EXPECT_EQ(shownMessage(QStringLiteral(" \n\t "), QString(500, QLatin1Char('d'))),
              QString(120, QLatin1Char('d')))
        << "the detail is cut as well";
}

TEST_F(Player, AHugeMessageReachesTheLabelAndTheSceneCut)
{
    SparkShowInput show = showOf(QStringLiteral("no-such-scene"));
    // 1 << 20 is 1,048,576 characters, of which 120 may get through.
    show.text = QString(1 << 20, QLatin1Char('x'));
    auto player = make(show);
    EXPECT_EQ(player->message(), QString(120, QLatin1Char('x')));
    EXPECT_EQ(player->label(),
              QStringLiteral("Special message: ") + QString(120, QLatin1Char('x'))
                  + QStringLiteral(". Click to dismiss."));
    // A frame lays out only the cut message.
    player->resize(1280, 720);
    QImage frame(player->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter canvas(&frame);
    player->paintFrame(canvas, QSizeF(player->size()), 2);
}

// A spark's message full of emoji sequences: the captions measure and draw them from the
// pictures the player is handed, never asking Qt to lay one out; a picture this turn had no room
// for shows on a later turn.
TEST_F(Player, CaptionEmojiAreDrawnFromThePicturesItIsHanded)
{
    // The show keeps only a pointer to this, so it is declared before the player and outlives it.
    kit::EmojiPictures pictures;
    SparkShowInput show = showOf(QStringLiteral("no-such-scene"));
    show.text = QString::fromUtf8(
        "Kiss 👩‍❤️‍💋‍👨 fire ❤️‍🔥 flags 🇩🇪🇯🇵🇧🇷 "
        "tones 👍🏻👋🏽🙌🏿 family 👨‍👩‍👧‍👦");
    show.emoji = &pictures;
    auto player = make(show);
    player->resize(1440, 900);
    QImage frame(player->size(), QImage::Format_ARGB32_Premultiplied);
    // Drawing repeats over three turns of the event loop, as pictures may be spread over several.
    // Each turn starts from black, so the last frame has to hold all the emoji by itself.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        frame.fill(Qt::black);
        QPainter canvas(&frame);
        player->paintContent(canvas, QSizeF(player->size()), 2);
    }
    EXPECT_EQ(pictures.layoutsMade(), 0) << "laid out by Qt";
    // One for the kiss, one for the fire, three flags, three tones and one family make 9. A
    // sequence broken into its parts would give more, and a redraw that made its picture again
    // would too.
    EXPECT_EQ(pictures.picturesMade(), 9) << "each drawn once from its picture";
    // At 1440 by 900 one design unit is one pixel, so the caption card can be cut out by its
    // design coordinates.
    const QImage card = frame.copy(200, 703, 1040, 126);
    int coloured = 0;
    for (int y = 0; y < card.height(); ++y) {
        for (int x = 0; x < card.width(); ++x) {
            const QColor pixel = card.pixelColor(x, y);
            // Counts a pixel when its strongest and weakest channels are more than 120 apart. Text
            // and card stay below that: the default palette's widest gap is 39, in 714A57. Only
            // real colour, such as that of flags and skin tones, gets over it.
            coloured += std::max({ pixel.red(), pixel.green(), pixel.blue() })
                    - std::min({ pixel.red(), pixel.green(), pixel.blue() })
                > 120;
        }
    }
    EXPECT_GT(coloured, 500) << "the emoji in colour on the card";
    ASSERT_TRUE(QDir().mkpath(paths::screenshots()));
    EXPECT_TRUE(frame.copy(150, 650, 1140, 250)
                    .save(paths::screenshots() + QStringLiteral("/spark-caption-emoji.png")));
}

// The parade's companions keep their order whatever order they decode in; a failure leaves a
// gap that closes, not a wrong companion.
TEST_F(Player, CastPicturesKeepTheirSourcesPlaces)
{
    // These hold back the first and fourth sources until the test lets them go, so the second and
    // third are certain to finish earlier.
    QSemaphore bunnyGo;
    QSemaphore penguinGo;
    SparkShowInput show = showOf(QStringLiteral("parade"));
    show.cast = {
        [&bunnyGo] {
            bunnyGo.acquire();
            return flat(Qt::white);
        },
        [] { return flat(Qt::black); }, // panda
        [] { return QImage(); }, // cat: fails
        [&penguinGo] {
            penguinGo.acquire();
            return flat(Qt::blue);
        },
        [] { return flat(Qt::red); }, // a fifth the parade does not take
    };
    // Two sources block the threads they run on, so the pool needs more threads than that for the
    // others to get through.
    pool.setMaxThreadCount(5);
    auto player = make(show);
    auto colours = [&player] {
        QList<QRgb> list;
        for (const QImage &image : player->castImages())
            list << image.pixel(0, 0);
        return list;
    };
    // Panda and the failing cat are done first.
    const QDeadlineTimer deadline(30s);
    // The decodes run on real threads and take real time, which the fake clock does not move. The
    // test therefore polls, and the deadline keeps it from hanging if no picture comes.
    while (colours().isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(5);
        df::testing::settle();
    }
    // The first source is still waiting and the third has failed, so the list holds the second
    // alone, without placeholders for the others.
    EXPECT_EQ(colours(), QList<QRgb> { QColor(Qt::black).rgb() });
    bunnyGo.release();
    penguinGo.release();
    deliver(pool);
    // The late first picture goes in front of the one already there and the fourth behind it. The
    // failed third leaves no gap, and the fifth does not appear.
    EXPECT_EQ(
        colours(),
        (QList<QRgb> { QColor(Qt::white).rgb(), QColor(Qt::black).rgb(), QColor(Qt::blue).rgb() }));

    // Any other scene takes no companions.
    SparkShowInput other = show;
    other.spark = sparkWithId(QStringLiteral("stars"));
    // This source would succeed, so an empty list can only mean that the scene does not take
    // companions.
    other.cast = { [] { return flat(Qt::black); } };
    auto plain = make(other);
    deliver(pool);
    EXPECT_TRUE(plain->castImages().isEmpty());
}

// Through the player, the parade marches its companions in their sources' order whichever
// decode finishes first: the unreadable second is left out, a fifth never marches, and the
// still frames are the same bytes every time.
TEST_F(Player, TheParadeMarchesCompanionsInTheirSourcesOrderWhateverFinishesFirst)
{
    const QColor colours[5] = { QColor(200, 60, 60),
                                QColor(60, 160, 80),
                                QColor(70, 90, 200),
                                QColor(230, 200, 40),
                                QColor(20, 20, 20) };
    const QSize size(1920, 1080);
    // next_permutation visits all 24 orders only when it starts from the sorted one.
    std::vector<int> order = { 0, 1, 2, 3 };
    std::optional<QImage> first;
    pool.setMaxThreadCount(5);
    do {
        SCOPED_TRACE(::testing::Message()
                     << "finishing " << order[0] << order[1] << order[2] << order[3]);
        QSemaphore go[4];
        QSemaphore finished;
        SparkShowInput show = showOf(QStringLiteral("parade"), true);
        for (int i = 0; i < 5; ++i) {
            show.cast << [i, &go, &finished, colour = colours[i]] {
                // There are gates for the first four sources only; a fifth would have none to wait
                // at.
                if (i < 4)
                    go[i].acquire();
                // Signalled before the picture is returned or the exception thrown, so the failing
                // source wakes the loop below too.
                finished.release();
                if (i == 1)
                    throw std::runtime_error("unreadable");
                return flat(colour, QSize(64, 64));
            };
        }
        auto player = make(show);
        for (const int i : order) {
            go[i].release();
            // Waiting here before opening the next gate is what forces the finishing order. The
            // signal comes just before the source returns, so the short sleep leaves time for its
            // picture to be posted.
            finished.acquire();
            // Its picture reaches the player before the next decode finishes.
            QThread::msleep(20);
            df::testing::settle();
        }
        deliver(pool);
        // Four are taken and one fails, which leaves three. The companions therefore stand at the
        // places for three members: 500, 880 and 1260.
        ASSERT_EQ(player->castImages().size(), 3);
        player->resize(size);
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        {
            QPainter canvas(&frame);
            player->paintContent(canvas, QSizeF(size), 1.0);
        }
        const scenes::testing::DesignMap map
            = scenes::testing::designMap(QSizeF(size), paradeFrame(1.0, true, QSizeF(size)).zoom);
        // The second colour is missing because its source throws, so the third source moves up to
        // the second place.
        const std::pair<double, QColor> marching[]
            = { { 500, colours[0] }, { 880, colours[2] }, { 1260, colours[3] } };
        for (const auto &[x, colour] : marching) {
            const QColor found = scenes::testing::probe(frame, map, { x, 690 });
            EXPECT_LE(scenes::testing::channelDistance(found, colour), 3)
                << x << ": " << found.red() << "," << found.green() << "," << found.blue();
        }
        // The first order's frame is the reference for the other 23, and the comparison is exact,
        // without a tolerance.
        if (!first)
            first = frame;
        else
            EXPECT_TRUE(frame == *first) << "frames differ between runs";
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(Player, PicturesAreShownAtMost1024PixelsAndFailuresLeftOut)
{
    struct Case
    {
        QSize size; // none: the source fails
        QSize shown;
    };
    // Larger pictures shrink until their longer side is 1024 and keep their proportions: 300 by
    // 4000 becomes 300 * 1024 / 4000 = 76.8, cut to 76, by 1024. Smaller ones are not enlarged,
    // and a failed source leaves a null image, whose size is 0 by 0.
    const Case cases[] = {
        { QSize(2048, 1024), QSize(1024, 512) },
        { QSize(300, 4000), QSize(76, 1024) },
        { QSize(512, 512), QSize(512, 512) },
        { QSize(), QSize(0, 0) },
    };
    for (const Case &c : cases) {
        SparkShowInput show = showOf(QStringLiteral("stars"));
        // The size is captured by value, because the source runs later on a pool thread.
        show.avatar = [size = c.size] {
            if (size.isEmpty())
                throw std::runtime_error("unreadable");
            return flat(Qt::green, size);
        };
        auto player = make(show);
        EXPECT_TRUE(player->avatar().isNull()) << "decoded on the pool, not at once";
        deliver(pool);
        EXPECT_EQ(player->avatar().size(), c.shown);
    }
}

// A player removed while its pictures decode is never reached by them (run under ASan too).
TEST_F(Player, PicturesOfAPlayerRemovedMidDecodeGoNowhere)
{
    QSemaphore go;
    SparkShowInput show = showOf(QStringLiteral("parade"));
    show.avatar = [&go] {
        go.acquire();
        return flat(Qt::green);
    };
    // The avatar's source is used for a companion as well, so two decodes wait at the same gate
    // and two permits are needed to free them.
    show.cast = { show.avatar, [] { return flat(Qt::black); } };
    auto gone = make(show);
    // The pointer clears itself when the player is destroyed, which shows that removal does not
    // wait for the blocked decodes.
    QPointer<SparkPlayer> watch = gone.get();
    gone.reset();
    EXPECT_FALSE(watch);
    // The gate opens only after the player is gone, so both pictures finish with nobody left to
    // receive them.
    go.release(2);
    deliver(pool);

    // A player made after it still gets its own.
    SparkShowInput next = showOf(QStringLiteral("stars"));
    next.avatar = [] { return flat(Qt::red); };
    // It uses the same pool, so this also shows that the abandoned decodes gave their threads
    // back.
    auto live = make(next);
    deliver(pool);
    EXPECT_EQ(live->avatar().pixel(0, 0), QColor(Qt::red).rgb());
}

} // namespace
} // namespace df::scenes
