// The gesture stage on the fake clock: who acts, what, and for how long.
#include "../../state/tests/state_support.h"
#include "avatars/character_view.h"
#include "chat/gesture_stage.h"

#include <QLayout>
#include <variant>

namespace df {
namespace {

using testing::FakeClock;

// Feeds moments to the stage and reads from its two character views who is acting. The helpers
// build small profiles and moments, and the fixture opens a stage and hands it new inputs as the
// state would. Time moves only when a test advances the fake clock, so the end of a play can be
// checked to the millisecond. Most of the timing is written as scripts of deliveries and
// expectations; the other tests cover a change of friend, the characters' flags and their places.
api::Profile profile(const char *id, std::optional<bool> online = std::nullopt)
{
    Json json = { { "id", id }, { "name", id } };
    // Without a value the key is left out altogether, which is a different case from online being
    // false.
    if (online)
        json["online"] = *online;
    return api::Profile(std::make_shared<Json>(std::move(json)));
}

// The recipient is neither the friend nor the user, so only the sender can tell the stage who
// acts.
api::Moment momentOf(const char *id, const char *sender, const char *gesture)
{
    return api::Moment(std::make_shared<Json>(
        Json { { "id", id }, { "sender", sender }, { "recipient", "x" }, { "gesture", gesture } }));
}

class Stage : public ::testing::Test
{
protected:
    // Builds a new stage from the profiles as they stand now, so a test sets friendProfile and own
    // first. A moment given here counts as already seen.
    void open(std::optional<api::Moment> newest = std::nullopt)
    {
        stage = std::make_unique<GestureStage>(
            StageInputs { friendProfile, own, freshOf(newest), false }, catalogue, clock);
    }

    void deliver(const api::Moment &moment)
    {
        stage->setInputs({ friendProfile, own, freshOf(moment), false });
    }

    // As the state gives them: a moment it counted new once keeps its mark.
    std::optional<FreshMoment> freshOf(const std::optional<api::Moment> &moment)
    {
        if (!moment)
            return std::nullopt;
        auto found = marks.find(moment->id());
        // Marks count up from 1 in the order the ids first appear: m1 gets 1, m2 gets 2, and m1
        // delivered again still has 1.
        if (found == marks.end())
            found = marks.insert(moment->id(), quint64(marks.size() + 1));
        return FreshMoment { *moment, *found };
    }

    // "friend:hug" while the friend acts, "user:wave" while the user does, "" while both are idle;
    // checked against both views, so a play never shows on the wrong person.
    QString playing() const
    {
        // The user's view is missing when there is no own profile, so a null view counts as idle.
        const auto gestureOf = [](CharacterView *view) {
            return view && view->state().gesture ? view->state().gesture->id : QString();
        };
        const QString left = gestureOf(stage->friendView());
        const QString right = gestureOf(stage->userView());
        // No test expects "both", so two characters acting at once fails whichever check is
        // running.
        if (!left.isEmpty() && !right.isEmpty())
            return QStringLiteral("both");
        if (!left.isEmpty())
            return QStringLiteral("friend:") + left;
        if (!right.isEmpty())
            return QStringLiteral("user:") + right;
        return {};
    }

    // The clock and the catalogue are declared before the stage, which is built on them, so they
    // are destroyed after it.
    FakeClock clock;
    Catalogue catalogue = testing::testCatalogue();
    api::Profile friendProfile = profile("B1", true);
    std::optional<api::Profile> own = profile("me");
    std::unique_ptr<GestureStage> stage;
    QHash<QString, quint64> marks;
};

// A step of a script: deliver a moment, or let time pass (ms) and look at what plays.
struct Deliver
{
    const char *id;
    const char *sender;
    const char *gesture;
};
// The time is counted from the step before, not from the start of the script: 5000, 499 and 1 end
// at 5500 ms.
struct Expect
{
    int afterMs;
    const char *playing;
};
using Step = std::variant<Deliver, Expect>;

struct Script
{
    const char *name;
    std::optional<Deliver> newestAtOpen;
    std::vector<Step> steps;
};

TEST_F(Stage, PlaysFollowTheirScriptOnTheFakeClock)
{
    // The steps stop 1 ms short of an end and then cross it. In the replacing script m2 arrives at
    // 3000 ms, so it still plays at 8499 and is over at 8500. In the last script 4000 + 1500
    // reaches the first play's end at 5500; a restart would have run on to 9500.
    const std::vector<Script> scripts = {
        { "the newest moment at opening is not played again",
          Deliver { "m1", "B1", "wave" },
          { Expect { 0, "" }, Deliver { "m1", "B1", "wave" }, Expect { 10, "" } } },
        { "a received moment plays on the friend for the whole 5.5 s gesture",
          std::nullopt,
          { Deliver { "m1", "b1", "hug" },
            Expect { 0, "friend:hug" },
            Expect { 5000, "friend:hug" },
            Expect { 499, "friend:hug" },
            Expect { 1, "" } } },
        { "a sent moment plays on the user, whatever the letter case of the id",
          std::nullopt,
          { Deliver { "m1", "ME", "cookie" }, Expect { 5499, "user:cookie" }, Expect { 1, "" } } },
        { "an unknown gesture is taken as seen and plays nothing; the next known one plays",
          std::nullopt,
          { Deliver { "m1", "B1", "moonwalk" },
            Expect { 0, "" },
            Deliver { "m1", "B1", "moonwalk" },
            Expect { 0, "" },
            Deliver { "m2", "B1", "wave" },
            Expect { 0, "friend:wave" } } },
        { "an unknown gesture during a play leaves the play to its own end",
          std::nullopt,
          { Deliver { "m1", "B1", "hug" },
            Expect { 2000, "friend:hug" },
            Deliver { "m2", "ME", "moonwalk" },
            Expect { 3499, "friend:hug" },
            Expect { 1, "" } } },
        { "a second moment 3 s later replaces the first and plays 5.5 s from its arrival",
          std::nullopt,
          { Deliver { "m1", "B1", "hug" },
            Expect { 3000, "friend:hug" },
            Deliver { "m2", "ME", "wave" },
            Expect { 0, "user:wave" },
            Expect { 5499, "user:wave" },
            Expect { 1, "" } } },
        { "the same moment again does not restart the play",
          std::nullopt,
          { Deliver { "m1", "B1", "hug" },
            Expect { 4000, "friend:hug" },
            Deliver { "m1", "B1", "hug" },
            Expect { 1500, "" } } },
    };
    for (const Script &script : scripts) {
        SCOPED_TRACE(script.name);
        std::optional<api::Moment> newest;
        if (script.newestAtOpen)
            newest = momentOf(
                script.newestAtOpen->id, script.newestAtOpen->sender, script.newestAtOpen->gesture);
        // The marks live on from script to script, so m1 may carry an old mark here. A new stage
        // opened with nothing must play it all the same.
        open(newest);
        int elapsed = 0;
        for (const Step &step : script.steps) {
            if (const auto *deliverStep = std::get_if<Deliver>(&step)) {
                deliver(momentOf(deliverStep->id, deliverStep->sender, deliverStep->gesture));
                continue;
            }
            const Expect &expect = std::get<Expect>(step);
            clock.advance(Millis(expect.afterMs));
            elapsed += expect.afterMs;
            EXPECT_EQ(playing(), QString::fromUtf8(expect.playing)) << "at " << elapsed << " ms";
        }
        // Some scripts end in the middle of a play, such as the wave after the unknown gesture.
        // Destroying the stage must then take its timer along.
        stage.reset();
        EXPECT_EQ(clock.activeTimers(), 0);
    }
}

TEST_F(Stage, LeavingOrChangingFriendDuringAPlayEndsIt)
{
    open();
    deliver(momentOf("m1", "B1", "hug"));
    ASSERT_EQ(playing(), QStringLiteral("friend:hug"));
    ASSERT_EQ(clock.activeTimers(), 1);

    // Another friend whose newest moment is new to the stage: idle at once, and that moment
    // does not play.
    friendProfile = profile("B2", true);
    // The friend and the moment change in one call. The stage has to treat this like a fresh
    // opening, so m9 is only noted as seen, and the next moment, m10, is the first to play for B2.
    deliver(momentOf("m9", "B2", "wave"));
    EXPECT_EQ(playing(), QString());
    EXPECT_EQ(clock.activeTimers(), 0);
    deliver(momentOf("m9", "B2", "wave"));
    EXPECT_EQ(playing(), QString());
    deliver(momentOf("m10", "B2", "hug"));
    EXPECT_EQ(playing(), QStringLiteral("friend:hug"));

    stage.reset();
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(Millis(10000)); // nothing left to fire into a gone stage
}

TEST_F(Stage, CharactersStandSideBySideWithTheirFlags)
{
    struct Case
    {
        const char *name;
        std::optional<bool> friendOnline;
        bool friendAsleep;
    };
    // Only an explicit true keeps the friend awake. A profile that says nothing about being online
    // is treated like one that says false.
    for (const Case &c : { Case { "online", true, false },
                           Case { "offline", false, true },
                           Case { "no online key", std::nullopt, true } }) {
        SCOPED_TRACE(c.name);
        friendProfile = profile("B1", c.friendOnline);
        own = profile("ME", false); // the user is never asleep, whatever their profile says
        open();
        deliver(momentOf("m1", "B1", "hug")); // asleep also while acting
        stage->resize(600, 190);
        // The stage is not shown in this test, so the layout is run by hand before any position is
        // read.
        stage->layout()->activate();
        const CharacterView::State left = stage->friendView()->state();
        const CharacterView::State right = stage->userView()->state();
        EXPECT_EQ(left.asleep, c.friendAsleep);
        EXPECT_FALSE(right.asleep);
        EXPECT_FALSE(left.mirror);
        EXPECT_TRUE(right.mirror);
        EXPECT_FALSE(left.peeking || right.peeking);
        EXPECT_EQ(left.size, 120);
        EXPECT_EQ(right.size, 120);
        EXPECT_EQ(stage->height(), 190);
        EXPECT_LT(stage->friendView()->x(), stage->userView()->x());
    }
    // The last input, false everywhere else, holds both characters still.
    stage->setInputs({ friendProfile, own, std::nullopt, true });
    EXPECT_TRUE(stage->friendView()->state().still);
    EXPECT_TRUE(stage->userView()->state().still);
}

TEST_F(Stage, CharactersStandOnTheStageByTheirBoxes)
{
    // A view is larger than its character's box. Taking its contents margins off the geometry
    // leaves the box in stage coordinates.
    const auto boxOf = [](CharacterView *view) {
        return view->geometry().marginsRemoved(view->contentsMargins());
    };
    friendProfile = profile("B1", true);
    own = profile("ME");
    open();
    stage->resize(600, 190);
    stage->layout()->activate();
    // Two boxes of 168 × 180, 40 apart, centred, on the stage's floor.
    EXPECT_EQ(boxOf(stage->friendView()), QRect(112, 10, 168, 180));
    // The pair is 168 + 40 + 168 = 376 wide, so it starts at (600 - 376) / 2 = 112, and the user's
    // box at 112 + 168 + 40 = 320. The top is 190 - 180 = 10.
    EXPECT_EQ(boxOf(stage->userView()), QRect(320, 10, 168, 180));
    // The room round each box reaches past it.
    EXPECT_GT(stage->friendView()->width(), 168);
    EXPECT_GT(stage->userView()->height(), 180);
    // Without the user's own profile the friend stands alone in the middle.
    own.reset();
    open();
    stage->resize(600, 190);
    stage->layout()->activate();
    // Alone, the friend's box starts at (600 - 168) / 2 = 216, with no gap kept for the absent
    // user.
    EXPECT_EQ(boxOf(stage->friendView()), QRect(216, 10, 168, 180));
}

} // namespace
} // namespace df
