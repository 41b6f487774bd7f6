// Pictures of the chat pane for a human look (build/screenshots/): wide and narrow, with every
// kind of bubble, the strips and the stage mid-gesture.
#include "avatars/character_view.h"
#include "chat/gesture_stage.h"
#include "chat_support.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabBar>
#include <df_build/paths.h>

namespace df {
namespace {

using namespace testing;

// Draws the whole chat pane in two window sizes and saves each grab as a PNG. The class puts the
// app's theme on for the length of the test and then gives back the old style sheet and palette.
// The test fills the fake world once and, for each size, makes a new state, opens the pane, raises
// a notice and an error, and lets a fresh hug arrive. The hug has to arrive after the opening,
// because the stage does not play a moment it was opened with.
class ChatSheet : public ChatFixture
{
protected:
    ChatSheet()
    {
        QApplication &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
        _oldSheet = app.styleSheet();
        _oldPalette = app.palette();
        applyTheme(app);
    }

    ~ChatSheet() override
    {
        // The themed widgets go first, so that none of them is restyled while the old look comes
        // back.
        host.reset();
        QApplication &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
        app.setStyleSheet(_oldSheet);
        app.setPalette(_oldPalette);
    }

private:
    QString _oldSheet;
    QPalette _oldPalette;
};

TEST_F(ChatSheet, WideAndNarrow)
{
    QDir().mkpath(df::paths::screenshots());
    world["chatPreferences"] = { { { "kind", "friend" }, { "target", "B1" }, { "pinned", true } } };
    addMoment(QStringLiteral("m1"), QStringLiteral("B1"), {}, QStringLiteral("Morning! ☀️"));
    addMoment(QStringLiteral("m2"), kMe, {}, QStringLiteral("Good morning to you too"));
    addMoment(QStringLiteral("m3"),
              QStringLiteral("B1"),
              {},
              QStringLiteral("Thinking of you, a long line that has to wrap onto a second line "
                             "inside its bubble because bubbles stay narrow"),
              "hug",
              true);
    addMoment(QStringLiteral("m4"), kMe, QStringLiteral("stars"), QStringLiteral("Look up"));
    addMoment(QStringLiteral("m5"), QStringLiteral("B1"), QStringLiteral("comet"), {}, "wave");
    const QDateTime later(QDate(2026, 3, 5), QTime(15, 7));
    sends.planned
        = { { QStringLiteral("p1"), QStringLiteral("B1"), QStringLiteral("rain"), {}, later } };

    struct Shot
    {
        const char *name;
        QSize size;
    };
    for (const Shot &shot :
         { Shot { "chat-wide", { 1280, 720 } }, Shot { "chat-narrow", { 420, 1100 } } }) {
        // A new state for each picture keeps the first one's notice and error out of the second.
        // The world is shared, so the narrow pane opens with the wide pass's hug already in it.
        state = makeState();
        ChatPane &chat = open(withSends(), shot.size);
        chat.composer()->setText(QStringLiteral("hello there"));
        chat.tabs()->setCurrentIndex(1);
        // A sent greeting leaves the notice; a problem afterwards the error.
        tick();
        run(state->send(*state->personById(QStringLiteral("B1")),
                        *state->catalogue().gesture(QStringLiteral("hug"))));
        state->showError(QStringLiteral("The relay could not be reached."));
        // The id ends in the shot's name, so the second pass brings a moment the new pane has not
        // seen. A fixed id would already be there at opening and would not play.
        addMoment(QStringLiteral("m6-") + QString::fromUtf8(shot.name),
                  QStringLiteral("B1"),
                  {},
                  QStringLiteral("A fresh hug"));
        tick();

        ASSERT_TRUE(chat.stage()->playingGesture());
        // The drawn characters move on the display's frame clock, in real time: let the hug
        // get under way for the picture.
        waitUntil([] { return false; }, 1500);
        const QImage image = host->grab().toImage();
        EXPECT_TRUE(image.save(df::paths::screenshots() + QStringLiteral("/")
                               + QString::fromUtf8(shot.name) + QStringLiteral(".png")));
        // The pane was built on *state, so it has to go before the next pass replaces that state.
        host.reset();
    }
}

} // namespace
} // namespace df
