// The stream stage on rooms made of fakes with a browser: what the chooser and another person see,
// the checks following the extension and the tab, the open and float buttons, and the note while
// the tab blocks playing by itself.

#include "centre_fixture.h"
#include "tests/themed.h"
#include "watch/extension_setup.h"
#include "watch/room/browser_bridge.h"
#include "watch/room/tests/bridge_client.h"
#include "watch/room/tests/view_room.h"
#include "watch/stream_stage.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <df_motion/kit/frame_clock.h>

namespace df {
namespace {

using testing::Centre;
using testing::kMe;
using testing::runOn;
using namespace std::chrono_literals;

// The tests build a `ViewRoom`, bring a stream into it, and then build a `StreamStage` over the
// room, the app state and the watch centre. `state`, `centre` and `clock` come from the base
// fixture, which is constructed first, so `frames` can be built on that clock.
class StreamStageTest : public Centre
{
protected:
    // The app's look, as the program has it.
    testing::Themed themed;

    // `by` chose a stream of `url` in a room where the user is `kMe`.
    void chosenBy(testing::ViewRoom &rig, const QString &by, const QString &url)
    {
        watch::WatchMedia media;
        media.kind = watch::MediaKind::stream;
        media.title = QStringLiteral("Heist");
        media.url = url;
        media.seq = 5;
        media.by = by;
        // The message arrives as from the network, with the sender and the media's own `by` naming
        // the same person. The room has to be entered before this is called.
        rig.deliver({ { "t", "media" }, { "from", by.toStdString() }, { "m", media.toJson() } });
    }

    kit::FrameClock frames { clock };
};

TEST_F(StreamStageTest, TheChooserSeesTheCheckedStateAndNoOpenButton)
{
    ready();
    testing::ViewRoom rig(clock, kMe, true);
    rig.enter();
    // The assertion holds when the choice reports no problem. The title and the site checked below
    // are not set here: they come from the fake browser's defaults.
    ASSERT_FALSE(runOn(clock, rig.room->chooseStream()));
    StreamStage stage(*rig.room, *state, *centre, frames);
    EXPECT_EQ(stage.emoji(), "🍿");
    EXPECT_EQ(stage.title(), "“Heist”");
    EXPECT_EQ(stage.pickedLine(),
              "You picked this on Netflix. Everyone watches in their own browser, in step.");
    EXPECT_TRUE(stage.extensionCheck()->done());
    EXPECT_TRUE(stage.tabCheck()->done());
    EXPECT_EQ(stage.tabCheck()->text(), "Your Netflix tab is in step");
    // The extension is already there, so there is nothing to add.
    EXPECT_TRUE(stage.addButton()->isHidden());
    EXPECT_TRUE(stage.openButton()->isHidden()) << "the chooser never sees it";
    EXPECT_FALSE(stage.floatButton()->isHidden());
    EXPECT_TRUE(stage.blockedCheck()->isHidden());

    // The click reaches the watch centre, so the result is read there and not on the stage.
    stage.floatButton()->click();
    testing::drain();
    EXPECT_TRUE(centre->floating());
}

// Each row changes what the browser reports and works out the stage from it. The extension's check
// follows `socket` alone, while the tab's check needs the extension, a known site and the film's
// own address together.
TEST_F(StreamStageTest, AnotherPersonsFilmOnAnUnknownSiteOrAnotherTab)
{
    ready();
    struct Row
    {
        const char *url;
        bool socket;
        const char *tab; // the browser's current address
        const char *emoji;
        const char *service;
        bool inStep;
    };
    // Only the first row is in step. In the second the tab is on another site than the film; in
    // the third the addresses match but the site is unknown, so it gets the general name "your
    // browser"; in the fourth the addresses match but there is no extension to report the tab.
    const Row rows[] = {
        { "https://www.netflix.com/watch/7",
          true,
          "https://www.netflix.com/watch/7",
          "🍿",
          "Netflix",
          true },
        { "https://www.primevideo.com/detail/1",
          true,
          "https://www.netflix.com/watch/7",
          "📦",
          "Prime Video",
          false },
        { "https://films.example/watch/1",
          true,
          "https://films.example/watch/1",
          "📺",
          "your browser",
          false },
        { "https://www.youtube.com/watch?v=1",
          false,
          "https://www.youtube.com/watch?v=1",
          "▶️",
          "YouTube",
          false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        // A fresh room for each row, with the browser set up before entering, so nothing carries
        // over from the row before.
        testing::ViewRoom rig(clock, kMe, true);
        rig.browser->socket = row.socket;
        rig.browser->film = row.socket; // without the extension no tab reports a film
        rig.browser->address = QString::fromUtf8(row.tab);
        rig.enter();
        chosenBy(rig, QStringLiteral("B1"), QString::fromUtf8(row.url));
        StreamStage stage(*rig.room, *state, *centre, frames);
        const QString service = QString::fromUtf8(row.service);
        EXPECT_EQ(stage.emoji(), QString::fromUtf8(row.emoji));
        EXPECT_EQ(stage.pickedLine(),
                  "Bea picked this on " + service
                      + ". Everyone watches in their own browser, in step.");
        EXPECT_EQ(stage.extensionCheck()->done(), row.socket);
        EXPECT_EQ(stage.tabCheck()->done(), row.inStep);
        if (!row.inStep) {
            EXPECT_EQ(stage.tabCheck()->text(),
                      "Open it in your browser (your own " + service + " account)");
        }
        // "Add" shows exactly when the extension is missing, and "Open on …" whenever the tab is
        // not in step; in the fourth row both show.
        EXPECT_EQ(stage.addButton()->isHidden(), row.socket);
        EXPECT_EQ(stage.openButton()->isHidden(), row.inStep);
        EXPECT_EQ(stage.openButton()->text(), "↗ Open on " + service);
        // Opening is the main step once the extension is there; without it the button steps back
        // to an outline.
        EXPECT_EQ(stage.openButton()->property("variant").toString(),
                  row.socket ? "filled" : "outlined");
        // In step the button is hidden, so there is nothing to press. Otherwise the click must
        // open the film's address, not the one the tab is on.
        if (!row.inStep) {
            rig.record->clear();
            stage.openButton()->click();
            testing::settle();
            EXPECT_TRUE(rig.record->contains("browser open " + QString::fromUtf8(row.url)))
                << rig.record->join('\n').toStdString();
        }
    }
}

TEST_F(StreamStageTest, AllThreeButtonsShowTheirWholeTextsOnTheTheatresStage)
{
    // Without the extension another person sees "Add", "Open on …" and "Float" at once; at the
    // size the theatre gives its stage none of them may be squeezed into a clipped text.
    ready();
    testing::ViewRoom rig(clock, kMe, true);
    rig.browser->socket = false;
    rig.browser->film = false;
    // The right site but not the film's page, and no extension either, so both checks stay open
    // and all three buttons are needed.
    rig.browser->address = QStringLiteral("https://www.netflix.com/browse");
    rig.enter();
    chosenBy(rig, QStringLiteral("B1"), QStringLiteral("https://www.netflix.com/watch/7"));
    StreamStage stage(*rig.room, *state, *centre, frames);
    stage.resize(760, 430);
    stage.show();
    testing::drain();
    // A width of at least the size hint leaves room for the whole text; the layout would go below
    // it if the row were too narrow.
    for (QPushButton *button : { stage.addButton(), stage.openButton(), stage.floatButton() }) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_TRUE(button->isVisible());
        EXPECT_GE(button->width(), button->sizeHint().width());
    }
}

// The blocked note comes from the centre's bridge, not from the room's fake browser, so this test
// runs a real bridge and a fake extension that talks to it.
TEST_F(StreamStageTest, ABlockedTabAddsItsNoteAndATabletHasNoFloatButton)
{
    startReady();
    const QList<quint16> ports = testing::freePorts(1);
    // The bridge gets the system clock and a free port because the extension's message travels
    // over a real connection, which the fake clock cannot drive.
    BrowserBridge bridge(Clock::system(), ports);
    ASSERT_TRUE(testing::await(bridge.start()));
    // Replaces the fixture's centre with one that knows this bridge and has no floating window;
    // its room maker returns null, as the stage gets its room from `rig`.
    centre = std::make_unique<WatchCenter>(
        &bridge,
        nullptr,
        [](auto &&...) { return std::unique_ptr<WatchRoom>(); },
        nullptr,
        *state,
        clock);
    testing::ViewRoom rig(clock, kMe, true);
    rig.enter();
    chosenBy(rig, QStringLiteral("B1"), QStringLiteral("https://www.netflix.com/watch/7"));
    StreamStage stage(*rig.room, *state, *centre, frames);
    EXPECT_TRUE(stage.floatButton()->isHidden()) << "no floating window";
    EXPECT_TRUE(stage.blockedCheck()->isHidden());

    testing::FakeExtension extension;
    ASSERT_TRUE(extension.open(bridge));
    extension.say({ { "t", "blocked" } });
    // Waits in real time, at most 10 s, for the message to arrive. The stage is read right after
    // it without a settle, so it must follow the bridge's change at once.
    ASSERT_TRUE(testing::waitUntil([&] { return bridge.blocked(); }, 10000));
    EXPECT_FALSE(stage.blockedCheck()->isHidden());
    EXPECT_FALSE(stage.blockedCheck()->done());
    EXPECT_EQ(stage.blockedCheck()->text(),
              "Click play once in the browser tab, so it may play by itself");
}

TEST_F(StreamStageTest, OnATabletTheSetupDialogHoldsOnlyTheTabletText)
{
    ready(false); // a tablet's centre: no bridge, no floating window
    // Set before the stage is built, as the setup dialog's content depends on it.
    state->setTablet(true);
    testing::ViewRoom rig(clock, kMe, true);
    rig.browser->socket = false;
    rig.browser->film = false;
    rig.enter();
    chosenBy(rig, QStringLiteral("B1"), QStringLiteral("https://www.netflix.com/watch/7"));
    QWidget window;
    // The window owns the stage, and the dialog is looked for among the window's descendants, so
    // the stage needs this parent.
    auto *stage = new StreamStage(*rig.room, *state, *centre, frames, &window);
    window.show();
    EXPECT_TRUE(stage->floatButton()->isHidden());
    ASSERT_FALSE(stage->addButton()->isHidden());
    stage->addButton()->click();
    testing::settle();
    QDialog *dialog = window.findChild<QDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Watch Netflix, Prime & more together");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    ExtensionSetup *setup = dialog->findChild<ExtensionSetup *>();
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->saveButton());
    QStringList texts;
    for (QLabel *label : setup->findChildren<QLabel *>())
        texts << label->text();
    // Compares the complete list of labels, so a leftover step of the computer's guide would fail
    // the test as well.
    EXPECT_EQ(texts,
              QStringList({ "Streaming sites work in Chrome or Edge on a Mac or Windows computer. "
                            "On iPad, use “On a TV or phone” to start together." }));
    // Closes the dialog and lets its waiting task finish before the window and the room are
    // destroyed.
    dialog->reject();
    testing::settle();
}

} // namespace
} // namespace df
