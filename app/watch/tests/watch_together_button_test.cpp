// The couch button on its own, over a watch centre with its rooms faked: hidden without a centre,
// its tooltip following the open room, disabled while the centre is busy, and what a press asks
// of the relay. A screenshot of both looks for a human eye.

#include "centre_fixture.h"
#include "tests/themed.h"
#include "watch/watch_together_button.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <df_build/paths.h>

namespace df {
namespace {

using testing::Centre;
using testing::drain;
using testing::profile;
using testing::runOn;
using namespace std::chrono_literals;

using CouchButton = Centre;

TEST_F(CouchButton, ShowsNothingWithoutAWatchCentre)
{
    QWidget header;
    auto *row = new QHBoxLayout(&header);
    auto *button = new WatchTogetherButton(
        nullptr, profile(QStringLiteral("B1"), QStringLiteral("Bea")), &header);
    row->addWidget(button);
    header.show();
    EXPECT_FALSE(button->isVisible());
}

TEST_F(CouchButton, StartsOrInvitesAndWaitsWhileTheCentreIsBusy)
{
    ready();
    WatchTogetherButton button(centre.get(), profile(QStringLiteral("B1"), QStringLiteral("Bea")));
    EXPECT_EQ(button.toolTip(), WatchTogetherButton::kStart);
    EXPECT_EQ(button.accessibleName(), WatchTogetherButton::kStart);
    EXPECT_TRUE(button.isEnabled());

    // A press starts a party with that friend; the button waits while the relay does.
    holdNext(QStringLiteral("POST v2/watch"));
    button.click();
    drain();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), WatchTogetherButton::kStart);
    ASSERT_EQ(network.heldCount(), 1);
    const testing::FakeRequest held = network.to(QStringLiteral("v2/watch"), "POST").back();
    network.releaseOldest(*handlers[QStringLiteral("POST v2/watch")](held));
    pass(500ms); // the room enters
    ASSERT_TRUE(centre->room());
    EXPECT_EQ(button.toolTip(), WatchTogetherButton::kInvite);
    EXPECT_EQ(button.accessibleName(), WatchTogetherButton::kInvite);
    EXPECT_TRUE(button.isEnabled());

    // With the room open, another friend's button invites them into it.
    WatchTogetherButton other(centre.get(), profile(QStringLiteral("B2"), QStringLiteral("Cal")));
    EXPECT_EQ(other.toolTip(), WatchTogetherButton::kInvite);
    record->clear();
    other.click();
    drain();
    EXPECT_EQ(asked(), QStringList({ "relay invite " + centre->room()->party().id + " [\"B2\"]" }));

    runOn(clock, centre->leave());
    EXPECT_EQ(button.toolTip(), WatchTogetherButton::kStart);
    EXPECT_EQ(other.accessibleName(), WatchTogetherButton::kStart);
}

TEST_F(CouchButton, LooksLikeAnIconBesideTheChatHeadersButtons)
{
    testing::Themed themed;
    ready();
    QWidget header;
    header.setObjectName(QStringLiteral("couch"));
    auto *row = new QHBoxLayout(&header);
    row->addWidget(new QLabel(QStringLiteral("Bea"), &header), 1);
    auto *idle = new WatchTogetherButton(
        centre.get(), profile(QStringLiteral("B1"), QStringLiteral("Bea")), &header);
    row->addWidget(idle);
    header.resize(220, 56);
    header.show();
    drain();

    const QString folder = df::paths::screenshots();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage ready = header.grab().toImage();
    ASSERT_TRUE(ready.save(folder + QStringLiteral("/couch-button.png")));

    holdNext(QStringLiteral("POST v2/watch"));
    idle->click();
    drain();
    ASSERT_FALSE(idle->isEnabled());
    const QImage busy = header.grab().toImage();
    ASSERT_TRUE(busy.save(folder + QStringLiteral("/couch-button-busy.png")));
    EXPECT_NE(ready, busy) << "a disabled button looks disabled";
}

} // namespace
} // namespace df
