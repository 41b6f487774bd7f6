// Which of the person's acts made around a dropped link go out again once it is back, and how.

#include <df_testkit/testkit.h>
#include <df_watch/away_acts.h>
#include <functional>

using df::Millis;
using namespace df::watch;

namespace {

// The sequence number and rate stay at their defaults in every record built here. Which of two
// records wins in these tests therefore can't come from the sequence; the expected answers follow
// `at`.
Playback record(bool playing, qint64 position, qint64 at, const char *by = "A")
{
    Playback state;
    state.playing = playing;
    state.position = Millis(position);
    state.at = at;
    state.by = by;
    return state;
}

TEST(AwayActs, WhatGoesOutAgainOnceTheLinkIsBack)
{
    struct Case
    {
        const char *name;
        std::function<void(AwayActs &)> steps; // the link goes out at 10'000 and is back at 50'000
        // Empty means nothing goes out again: the act already reached the others, was replaced, or
        // lost to a later record.
        std::optional<Playback> due; // asked at 53'000
    };
    const auto out = [](AwayActs &acts) { acts.setOut(true, 10'000); };
    const auto back = [](AwayActs &acts) { acts.setOut(false, 50'000); };
    const Case cases[] = {
        { "a play made while out",
          [&](AwayActs &a) {
              out(a);
              a.made(OwnAct::play, record(true, 0, 18'000), 18'000);
              back(a);
          },
          record(true, 0, 18'000) },
        { "a play made shortly before the link was found out",
          [&](AwayActs &a) {
              a.made(OwnAct::play, record(true, 0, 4'000), 4'000);
              out(a);
              back(a);
          },
          record(true, 0, 4'000) },
        { "a play made long before the link was found out reached the others",
          [&](AwayActs &a) {
              // The act is made 10'001 ms before the link is found out, against 6'000 ms in the
              // case above. The cutoff between acts that may have been lost and acts that arrived
              // lies between those two gaps.
              a.made(OwnAct::play, record(true, 0, 0), -1);
              out(a);
              back(a);
          },
          std::nullopt },
        { "an act made once back outdates the kept one",
          [&](AwayActs &a) {
              out(a);
              a.made(OwnAct::play, record(true, 0, 18'000), 18'000);
              back(a);
              // The link is up again at this moment, so the pause needs no second sending, and the
              // kept play must go too or it would undo the pause.
              a.made(OwnAct::pause, record(false, 0, 50'000), 50'000);
          },
          std::nullopt },
        { "a record made after the act wins",
          [&](AwayActs &a) {
              out(a);
              a.made(OwnAct::play, record(true, 0, 18'000), 18'000);
              back(a);
              // True means the room's record is accepted. Its `at` of 30'000 is later than the
              // act's 18'000, so the kept play is dropped.
              EXPECT_TRUE(a.takes(record(false, 5'000, 30'000, "B"), 50'000));
          },
          std::nullopt },
        { "a record made before the act does not; it is carried out above it",
          [&](AwayActs &a) {
              out(a);
              a.made(OwnAct::pause, record(false, 9'000, 18'000), 18'000);
              back(a);
              // False means the person's own act stands: 2'000 is earlier than 18'000. The pause
              // stays kept and is due with its original position and time.
              EXPECT_FALSE(a.takes(record(true, 0, 2'000, "B"), 50'000));
          },
          record(false, 9'000, 18'000) },
        { "a seek alone takes whether the room plays from an older record heard",
          [&](AwayActs &a) {
              out(a);
              // The `playing` value stored with a lone seek is not relied on. The older record
              // below says the room plays, so the seek goes out as playing, with its own position
              // 10'000 and time 25'000.
              a.made(OwnAct::seek, record(false, 10'000, 25'000), 25'000);
              back(a);
              EXPECT_FALSE(a.takes(record(true, 0, 8'000, "B"), 50'100));
          },
          record(true, 10'000, 25'000) },
        { "a seek after a play keeps the play",
          [&](AwayActs &a) {
              out(a);
              a.made(OwnAct::play, record(true, 0, 12'000), 12'000);
              // The play already settled that the film runs, so the older paused record changes
              // nothing. One record goes out for both acts, with the seek's position and time.
              a.made(OwnAct::seek, record(true, 10'000, 25'000), 25'000);
              back(a);
              EXPECT_FALSE(a.takes(record(false, 0, 8'000, "B"), 50'100));
          },
          record(true, 10'000, 25'000) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AwayActs acts;
        c.steps(acts);
        // Asking changes the state: the answer is handed over once, which is why the second
        // question must find nothing.
        EXPECT_EQ(acts.due(53'000), c.due);
        // Carried out once: it is not due again unless an older record outranks it.
        EXPECT_EQ(acts.due(54'000), std::nullopt);
    }
}

TEST(AwayActs, AnActKeptOutLongIsToldOnceAndOnlyWhileOut)
{
    AwayActs acts;
    acts.setOut(true, 10'000);
    acts.made(OwnAct::pause, record(false, 3'000, 12'000), 12'000);
    // The wait counts from the act at 12'000, not from the loss of the link at 10'000, and ends
    // exactly at `kTellAfter`: one millisecond earlier there is nothing to tell.
    EXPECT_EQ(acts.overdue(12'000 + AwayActs::kTellAfter.count() - 1), std::nullopt);
    EXPECT_EQ(acts.overdue(12'000 + AwayActs::kTellAfter.count()), OwnAct::pause);
    EXPECT_EQ(acts.overdue(60'000), std::nullopt);
    EXPECT_EQ(acts.due(60'000), std::nullopt); // not while out
    acts.setOut(false, 61'000);
    EXPECT_EQ(acts.overdue(90'000), std::nullopt);
    // Having told the person about the act does not use it up. It is still due, in the very
    // millisecond the link is back.
    EXPECT_EQ(acts.due(61'000), record(false, 3'000, 12'000));
}

TEST(AwayActs, ASeekAloneGoesOutOnceAnOlderRecordSaysWhetherTheRoomPlays)
{
    AwayActs acts;
    acts.setOut(true, 10'000);
    acts.made(OwnAct::seek, record(false, 10'000, 25'000), 25'000);
    acts.setOut(false, 50'000);
    EXPECT_EQ(acts.due(50'100), std::nullopt); // waits to hear the room
    // Refusing the older record still teaches something: its `playing` value completes the seek,
    // which becomes due at once.
    EXPECT_FALSE(acts.takes(record(true, 0, 8'000, "B"), 50'200));
    EXPECT_EQ(acts.due(50'200), record(true, 10'000, 25'000));
}

} // namespace
