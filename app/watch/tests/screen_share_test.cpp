// Sharing a screen from a room made of fakes: what the picker offers and shares, the help when the
// desktop offers nothing, an error kept in the message bar for 8 s, nothing opening once the
// calling view has gone, and the chip that stops the share.

#include "tests/themed.h"
#include "watch/room/tests/view_room.h"
#include "watch/screen_picker.h"
#include "watch/sharing_chip.h"
#include "widgets/message_area.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <df_build/paths.h>
#include <df_core/async.h>
#include <df_testkit/processes.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::ViewRoom;

// The dialog opens inside a detached task and is not handed back to the test, so it is looked up
// among the application's top-level widgets. Hidden dialogs are passed over, so one that was
// rejected no longer counts; null means nothing is open.
QDialog *openDialog()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Each test starts with the user in the room, a shown window, and two things to share. `clock` is
// declared before `rig` because the room is built on it, and the message bar counts its 8 s on the
// same clock, so time passes only when a test advances it.
class ScreenShare : public ::testing::Test
{
protected:
    // The app's look, as the program has it.
    testing::Themed themed;

    ScreenShare()
    {
        rig.enter();
        window.resize(800, 600);
        area = new MessageArea(&window, clock);
        view = new QWidget(&window);
        window.show();
        // The ids are what the fake call writes down when asked to share, so choosing the second
        // tile shows up in the record as "call shares window:42".
        rig.call->shareable = {
            { QStringLiteral("screen:0"), QStringLiteral("Entire screen"), true, std::nullopt },
            { QStringLiteral("window:42"), QStringLiteral("Test card"), false, std::nullopt },
        };
    }

    ~ScreenShare() override
    {
        // Rejecting hides a dialog, so each turn finds the next one and the loop ends. The settle
        // after it lets the tasks that waited on those dialogs finish while the room and the
        // window still exist, as members are destroyed only after this body.
        while (QDialog *dialog = openDialog())
            dialog->reject();
        testing::settle();
    }

    FakeClock clock;
    ViewRoom rig { clock };
    QWidget window;
    // Owned by `window`, as `view` is.
    MessageArea *area;
    // The widget a pick is started from. A test may delete it itself: a deleted child leaves its
    // parent's list, so `window` does not delete it again.
    QWidget *view;
};

TEST_F(ScreenShare, TheChosenTileIsSharedAndAnErrorStaysEightSeconds)
{
    // The pick lasts until the person has chosen, so it is detached rather than waited for; the
    // settle then lets it run as far as the open dialog.
    detach(pickScreenToShare(view, *rig.room), QStringLiteral("test"));
    testing::settle();
    auto *picker = qobject_cast<ScreenPickerDialog *>(openDialog());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->windowTitle(), "Share your screen");
    ASSERT_EQ(picker->tiles().size(), 2);
    EXPECT_EQ(picker->tiles()[0]->accessibleName(), "Entire screen");
    EXPECT_EQ(picker->tiles()[1]->accessibleName(), "Test card");

    // Set after the picker is open, so it is the share that fails, not the listing.
    rig.call->shareFailure = QStringLiteral("Your screen could not be shared. Please try again.");
    QTest::mouseClick(picker->tiles()[1], Qt::LeftButton);
    testing::settle();
    // The record holds the request although it failed, which shows the error came from the share
    // of the chosen tile.
    EXPECT_TRUE(rig.record->contains("call shares window:42"));
    EXPECT_EQ(area->current(), "Your screen could not be shared. Please try again.");
    // The two steps pin the time from both sides: the text still shows at 7999 ms and has gone at
    // 8000 ms.
    clock.advance(7999ms);
    EXPECT_FALSE(area->current().isEmpty());
    clock.advance(1ms);
    EXPECT_TRUE(area->current().isEmpty());

    // Without this the second share would fail like the first one.
    rig.call->shareFailure.reset();
    detach(pickScreenToShare(view, *rig.room), QStringLiteral("test"));
    testing::settle();
    picker = qobject_cast<ScreenPickerDialog *>(openDialog());
    ASSERT_TRUE(picker);
    QTest::mouseClick(picker->tiles()[0], Qt::LeftButton);
    testing::settle();
    EXPECT_TRUE(rig.room->avOf(rig.room->me()).screen);
    EXPECT_TRUE(area->current().isEmpty());
}

// To a screen reader each tile is a button named as it shows, and its press action shares it.
TEST_F(ScreenShare, EachTileIsAButtonAScreenReaderCanPress)
{
    struct Case
    {
        int tile;
        const char *name;
        const char *shared;
    };
    // The cases run in the same room one after the other, so each has to clear the record first
    // and end its share last.
    for (const Case &c : { Case { 0, "Entire screen", "call shares screen:0" },
                           Case { 1, "Test card", "call shares window:42" } }) {
        SCOPED_TRACE(c.name);
        rig.record->clear();
        detach(pickScreenToShare(view, *rig.room), QStringLiteral("test"));
        testing::settle();
        auto *picker = qobject_cast<ScreenPickerDialog *>(openDialog());
        ASSERT_TRUE(picker);
        QAccessibleInterface *tile = QAccessible::queryAccessibleInterface(picker->tiles()[c.tile]);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->role(), QAccessible::Button);
        EXPECT_EQ(tile->text(QAccessible::Name), c.name);
        EXPECT_TRUE(tile->state().focusable);
        // One picture of the picker is enough, so only the first case takes it; it must come
        // before the press, which closes the dialog.
        if (c.tile == 0) {
            ASSERT_TRUE(QDir().mkpath(paths::screenshots()));
            picker->grab().save(paths::screenshots() + QStringLiteral("/screen-picker.png"));
        }
        QAccessibleActionInterface *actions = tile->actionInterface();
        ASSERT_TRUE(actions);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // A button pressed this way shows itself down for a moment before it clicks.
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The button's short press runs on Qt's own timer, which the fake clock does not move, so
        // this waits in real time for the dialog to go.
        EXPECT_TRUE(testing::waitUntil([] { return !openDialog(); }, testing::kPatienceMs))
            << "the press chose it";
        testing::settle();
        // Compares the whole filtered list, so a press that shared twice or shared the other tile
        // fails too.
        EXPECT_EQ(rig.record->filter("call shares"), QStringList({ c.shared }));
        // Ends this case's share, so the next one starts from a room that shares nothing.
        testing::runOn(clock, rig.room->stopSharing());
    }
}

TEST_F(ScreenShare, CancellingSharesNothingAndAnEmptyListAsksForPermission)
{
    detach(pickScreenToShare(view, *rig.room), QStringLiteral("test"));
    testing::settle();
    ASSERT_TRUE(openDialog());
    openDialog()->reject();
    testing::settle();
    EXPECT_FALSE(rig.record->filter("call shares").size());

    // An empty list must lead to the help dialog instead of a picker without tiles.
    rig.call->shareable.clear();
    detach(pickScreenToShare(view, *rig.room), QStringLiteral("test"));
    testing::settle();
    QDialog *help = openDialog();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->windowTitle(), "Allow screen sharing");
    QStringList texts;
    for (QLabel *label : help->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("This desktop offered no screens or windows to share. Screen "
                               "sharing needs an X11 session."))
        << texts.join('|').toStdString();
    help->reject();
    testing::settle();
    EXPECT_FALSE(rig.record->filter("call shares").size());
}

TEST_F(ScreenShare, NothingOpensOnceTheCallingViewHasGone)
{
    // The list now takes 300 ms of the fake clock, which leaves a gap between asking and opening
    // in which the view can go.
    rig.call->screensTake = 300ms;
    detach(pickScreenToShare(view, *rig.room), QStringLiteral("test"));
    testing::settle();
    view->hide(); // the theatre closed while the list was read
    clock.advance(300ms);
    testing::settle();
    EXPECT_FALSE(openDialog());

    view->show();
    detach(pickScreenToShare(view, *rig.room), QStringLiteral("test"));
    // This time the view is destroyed, not just hidden, while the pick still holds a pointer to
    // it; the pick has to notice that before it uses the view as a parent.
    delete view;
    clock.advance(300ms);
    testing::settle();
    EXPECT_FALSE(openDialog());
}

TEST_F(ScreenShare, TheChipStopsTheShare)
{
    // Runs the share to its end on the fake clock, so the chip is built while the share is already
    // on.
    testing::runOn(clock, rig.room->shareScreen(QStringLiteral("screen:0")));
    SharingChip chip(*rig.room);
    EXPECT_EQ(chip.text(), "You are sharing your screen");
    ASSERT_TRUE(chip.actionButton());
    EXPECT_EQ(chip.actionButton()->text(), "Stop");
    chip.actionButton()->click();
    testing::settle();
    EXPECT_FALSE(rig.room->avOf(rig.room->me()).screen);

    // A chip built with an empty last argument only tells something, so it has no button.
    Chip caption(QStringLiteral("🖥️ Ann is sharing their screen"), std::nullopt, {});
    EXPECT_FALSE(caption.actionButton());
}

} // namespace
} // namespace df
