// The theatre's decisions on their own: which layers the stage shows, the clock labels, file
// titles, the slider's span, seat widths, where reactions rise and camera tiles and their panel.

#include "theatre_fixture.h"
#include "watch/theatre_rules.h"

#include <gtest/gtest.h>

namespace df {
namespace {

using namespace theatre;
using testing::ReadsStub;
using testing::widgetView;
using watch::CallLink;
using watch::MediaKind;
using Reaction = RoomReads::FloatingReaction;

// Each row compares the complete StageLayers, so a layer that appears uninvited fails just as a
// missing one does. The rows pin down precedence: a friend's screen hides the film, the stream and
// the banner; a missing copy hides the film and its banner even where the media counts as ready;
// the user's own sharing adds the chip and leaves the other layers as they were.
TEST(TheatreStage, ShowsTheLayersTheRoomCallsFor)
{
    struct Row
    {
        const char *name;
        // Filled by position, and all but one of the values are plain bools, so reordering the
        // fields of StageFacts would change the rows without a compile error. Read against the row
        // names, the order is: a friend shares, the media's kind, ready, copy missing, the user
        // shares, length differs.
        StageFacts facts;
        // Filled by field name; a layer a row leaves out keeps its default and is expected to be
        // off.
        StageLayers layers;
    };
    const std::optional<MediaKind> none;
    const Row rows[] = {
        { "nothing chosen: the card behind closed curtains",
          { false, none, false, false, false, false },
          { .card = true } },
        { "a ready film: film, open curtains",
          { false, MediaKind::file, true, false, false, false },
          { .film = true, .curtainsOpen = true } },
        { "a ready film of another length: the banner too",
          { false, MediaKind::file, true, false, false, true },
          { .film = true, .curtainsOpen = true, .banner = true } },
        { "a friend's file without a copy: the card, no film",
          { false, MediaKind::file, true, true, false, true },
          { .card = true } },
        { "a link still loading: the card waits",
          { false, MediaKind::link, false, false, false, false },
          { .card = true } },
        { "a stream: its panel, curtains closed",
          { false, MediaKind::stream, true, false, false, false },
          { .stream = true } },
        { "a countdown: its panel",
          { false, MediaKind::countdown, false, false, false, false },
          { .countdown = true } },
        { "a friend shares over a film: the screen, no film, no banner",
          { true, MediaKind::file, true, false, false, true },
          { .screen = true, .curtainsOpen = true } },
        { "a friend shares over a stream: the screen only",
          { true, MediaKind::stream, true, false, false, false },
          { .screen = true, .curtainsOpen = true } },
        { "the user shares alone: the chip beside the card",
          { false, none, false, false, true, false },
          { .sharingChip = true, .card = true } },
        { "the user shares over a film",
          { false, MediaKind::file, true, false, true, false },
          { .film = true, .curtainsOpen = true, .sharingChip = true } },
    };
    for (const Row &row : rows)
        EXPECT_EQ(stageLayers(row.facts), row.layers) << row.name;
}

// The last label guards the arithmetic: 2^52 ms is 4503599627370 whole seconds, more than 32 bits
// hold, and splits into 1250999896 hours and 1770 seconds, which is 29:30.
TEST(TheatreLabels, ClockAndTitlesReadAsPeopleWriteThem)
{
    EXPECT_EQ(clockText(Millis(0)), "0:00");
    EXPECT_EQ(clockText(Millis(65'000)), "1:05");
    // Part seconds are cut, not rounded: 59.999 s must not read 1:00 before the minute is full.
    EXPECT_EQ(clockText(Millis(59'999)), "0:59");
    // 3725 s is 3600 + 2 * 60 + 5. Minutes take a leading zero only when hours stand before them,
    // unlike the 1:05 above.
    EXPECT_EQ(clockText(Millis(3'725'000)), "1:02:05");
    // A position before the start is held at zero, so no minus sign reaches the label.
    EXPECT_EQ(clockText(Millis(-5'000)), "0:00");
    // The longest film a room carries still gives a label of digits.
    EXPECT_EQ(clockText(Millis(qint64(1) << 52)), "1250999896:29:30");

    EXPECT_EQ(fileTitle("My.Film_2019.mkv"), "My Film 2019");
    EXPECT_EQ(fileTitle("Movie.2020.1080p.mp4"), "Movie 2020 1080p");
    // An ending such as .final is not taken for a file extension: it stays as a word, and only its
    // dot turns into a space.
    EXPECT_EQ(fileTitle("film.final"), "film final");
    EXPECT_EQ(fileTitle(".mp4"), "");
    // The separators at both ends would turn into spaces, so the title must be trimmed as well.
    EXPECT_EQ(fileTitle("__Trip__.webm"), "Trip");

    watch::WatchMedia trip;
    trip.title = QStringLiteral("Trip");
    EXPECT_EQ(seatsLine(1, std::nullopt), "1 of 5 seats taken");
    EXPECT_EQ(seatsLine(2, trip), "“Trip” · 2 of 5 seats");
}

// The span's top is at least 1, so the slider never has an empty range, and the value is held
// between 0 and the top. With no length, position 5000 therefore lands on 1; with a length of zero
// the top is still 1 and position 0 stays at 0.
TEST(TheatreSlider, SpansTheFilmWhateverItsLength)
{
    struct Row
    {
        std::optional<Millis> length;
        Millis position;
        qint64 top;
        qint64 value;
    };
    // 2^53 lies far beyond 32 bits and is the limit up to which a double holds every whole number,
    // so huge - 1 must come back exact, not rounded to its neighbour.
    const qint64 huge = qint64(1) << 53;
    const Row rows[] = {
        { std::nullopt, Millis(5000), 1, 1 }, // unknown length: 0 to 1
        { Millis(0), Millis(0), 1, 0 },
        { Millis(120'000), Millis(30'000), 120'000, 30'000 },
        { Millis(120'000), Millis(130'000), 120'000, 120'000 }, // beyond the end
        { Millis(120'000), Millis(-20), 120'000, 0 },
        { Millis(huge), Millis(huge - 1), huge, huge - 1 },
    };
    for (const Row &row : rows) {
        const SliderSpan span = sliderSpan(row.length, row.position);
        EXPECT_EQ(span.top, row.top);
        EXPECT_EQ(span.value, row.value);
    }
}

TEST(TheatreSeats, ShareTheBandUpTo150AndActOutReactions)
{
    // One seat would have the whole band to itself but stops at 150, and the row is centred: (1280
    // - 150) / 2 = 565.
    EXPECT_DOUBLE_EQ(seatWidth(1280, 1), 150);
    EXPECT_DOUBLE_EQ(rowLeft(1280, 1), 565);
    // Five seats of 150 would need 750, so they shrink: 524 less 12 at each side leaves 500, or
    // 100 a seat.
    EXPECT_DOUBLE_EQ(seatWidth(524, 5), 100);
    EXPECT_DOUBLE_EQ(rowLeft(524, 5), 12);
    EXPECT_DOUBLE_EQ(seatWidth(1280, 0), 150); // an empty row still has a width

    // The last heart lacks the variation selector that the first one carries. The two are
    // different strings, so it misses "loveyou" and gets "cheer".
    const std::pair<const char *, const char *> gestures[] = {
        { "❤️", "loveyou" }, { "😂", "laugh" },    { "😮", "shy" },   { "😭", "sob" },
        { "🍿", "cookie" },    { "👏", "applause" }, { "🎉", "cheer" }, { "❤", "cheer" },
    };
    for (const auto &[emoji, gesture] : gestures)
        EXPECT_EQ(gestureFor(QString::fromUtf8(emoji)), gesture) << emoji;

    // A sender's second reaction replaces the first.
    const QList<Reaction> floating { { 1, "B1", "😂" }, { 2, "ME", "❤️" }, { 3, "B1", "😮" } };
    // The result is keyed by sender and the later list entry wins: B1 has ids 1 and 3, and keeps
    // 3.
    const QMap<QString, QString> latest = latestReactions(floating);
    EXPECT_EQ(latest.value("B1"), "😮");
    EXPECT_EQ(latest.value("ME"), "❤️");
}

TEST(TheatreReactions, RiseAboveTheSendersSeatAtMostThirty)
{
    // A seat's place follows the sender's index in this list, so its order matters. The waiting
    // seat widens the row: 4 * 150 = 600, which leaves (1000 - 600) / 2 = 200 at the left.
    const QStringList people { "ME", "B1", "B2" };
    // Three present and one waiting in a 1000 wide theatre: seats of 150 from x = 200.
    QList<Reaction> floating { { 1, "B2", "😂" }, { 2, "GONE", "😮" }, { 3, "ME", "❤️" } };
    QList<RisingSpot> spots = risingSpots(floating, people, 1, QSizeF(1000, 400));
    // Asserted, not expected, because the lines below index the list. GONE is skipped without
    // leaving a gap, so ME's reaction is spots[1].
    ASSERT_EQ(spots.size(), 2); // none for a sender who has left
    EXPECT_EQ(spots[0].id, 1);
    EXPECT_DOUBLE_EQ(spots[0].centreX, 2.5 * 150 + 200);
    EXPECT_DOUBLE_EQ(spots[0].rise, 220);
    EXPECT_DOUBLE_EQ(spots[1].centreX, 0.5 * 150 + 200);
    // The rise stops at 300: growing in step with the height, 220 of 400 would have become 495 of
    // 900.
    EXPECT_DOUBLE_EQ(risingSpots(floating, people, 1, QSizeF(1000, 900))[0].rise, 300);

    floating.clear();
    for (int id = 0; id < 40; ++id)
        floating.append({ id, "B1", "👏" });
    spots = risingSpots(floating, people, 0, QSizeF(1000, 400));
    ASSERT_EQ(spots.size(), 30);
    // Ids 0 to 39 went in and 30 stay, so 10 to 39 are left, still in their order.
    EXPECT_EQ(spots.front().id, 10); // the oldest went first
}

TEST(TheatreReactions, PopRiseSwayAndFade)
{
    const double drift = driftFor(7);
    // The drift must depend on the seed alone; a fresh random value at each paint would make the
    // emoji jump.
    EXPECT_EQ(drift, driftFor(7)); // one reaction keeps its drift
    for (int seed = 0; seed < 50; ++seed) {
        EXPECT_GE(driftFor(seed), -25);
        EXPECT_LT(driftFor(seed), 25);
    }
    const RisingFrame start = risingFrame(0, drift, 300, false);
    EXPECT_DOUBLE_EQ(start.scale, 0.4);
    EXPECT_DOUBLE_EQ(start.lift, 0);
    EXPECT_DOUBLE_EQ(start.opacity, 1);
    // Near the end the emoji is almost at its full lift but only half faded, so most of the rise
    // happens while it is still easy to see.
    const RisingFrame late = risingFrame(0.85, drift, 300, false);
    EXPECT_DOUBLE_EQ(late.scale, 1.2);
    EXPECT_NEAR(late.opacity, 0.5, 1e-9);
    EXPECT_GT(late.lift, 290);
    EXPECT_DOUBLE_EQ(risingFrame(1, drift, 300, false).opacity, 0);
    EXPECT_DOUBLE_EQ(risingFrame(1, drift, 300, false).sway, drift);
    // Still: no sway and no drift, the rest as ever.
    const RisingFrame still = risingFrame(0.5, drift, 300, true);
    EXPECT_DOUBLE_EQ(still.sway, 0);
    EXPECT_DOUBLE_EQ(still.lift, risingFrame(0.5, drift, 300, false).lift);
}

// A friend's tile stands in for a link that is not yet up, even with the camera off; the user's
// own needs a camera and a picture. Sharing a screen removes the tile of a connected person.
TEST(TheatreCameras, TileForEachPictureOrLinkStillComing)
{
    struct Row
    {
        const char *name;
        bool own;
        bool cam;
        bool screen;
        CallLink link;
        bool picture; // the call has a picture for the person
        bool tile;
        bool video;
    };
    const Row rows[] = {
        { "own camera on", true, true, false, CallLink::connected, true, true, true },
        { "own camera off", true, false, false, CallLink::connected, true, false, false },
        { "own camera while sharing", true, true, true, CallLink::connected, true, false, false },
        { "own camera before its picture",
          true,
          true,
          false,
          CallLink::connected,
          false,
          false,
          false },
        { "friend's camera", false, true, false, CallLink::connected, true, true, true },
        { "friend's camera off, connected",
          false,
          false,
          false,
          CallLink::connected,
          true,
          false,
          false },
        { "friend connecting, camera off",
          false,
          false,
          false,
          CallLink::connecting,
          false,
          true,
          false },
        { "friend connecting, camera on: no picture yet",
          false,
          true,
          false,
          CallLink::connecting,
          true,
          true,
          false },
        { "friend failed", false, false, false, CallLink::failed, false, true, false },
        { "friend sharing, connected", false, true, true, CallLink::connected, true, false, false },
    };
    for (const Row &row : rows) {
        ReadsStub room;
        const QString id = row.own ? QStringLiteral("ME") : QStringLiteral("B1");
        room.present = { "ME", "B1" };
        // Both start with the camera off, so only the row's person can bring a tile. The middle
        // value is the microphone being on: the row sets it to false, which is why its tile must
        // be muted.
        room.av["ME"] = { false, true, false };
        room.av["B1"] = { false, true, false };
        room.av[id] = { row.cam, false, row.screen };
        if (row.picture)
            room.cameras[id] = widgetView(id);
        // The user has no link entry, yet the own tile must report connected.
        if (!row.own)
            room.links[id] = row.link;
        const QList<CamTileSpec> tiles = camTiles(room);
        ASSERT_EQ(tiles.size(), row.tile ? 1 : 0) << row.name;
        if (!row.tile)
            continue;
        EXPECT_EQ(tiles[0].id, id) << row.name;
        EXPECT_EQ(tiles[0].view.has_value(), row.video) << row.name;
        EXPECT_TRUE(tiles[0].muted) << row.name;
        EXPECT_EQ(tiles[0].link, row.own ? CallLink::connected : row.link) << row.name;
    }
}

// The panel is 16 wider than its tiles, and two tiles of 200 make it 2 * 208 + 40 = 456 high. A
// dragged place is held between 0 and theatre less panel, here 1064 and 264. Where the panel is
// larger than the theatre that upper limit is negative, and 0 must win.
TEST(TheatreCameras, PanelStaysInsideTheTheatre)
{
    // First place: 16 from the right, 44 from the top.
    EXPECT_EQ(panelPlace(std::nullopt, QSizeF(1280, 720), 200, 2), QPointF(1280 - 216 - 16, 44));
    // Dragged off the edges: pulled back in.
    EXPECT_EQ(panelPlace(QPointF(-50, -9), QSizeF(1280, 720), 200, 2), QPointF(0, 0));
    EXPECT_EQ(panelPlace(QPointF(5000, 5000), QSizeF(1280, 720), 200, 2),
              QPointF(1280 - 216, 720 - (2 * 208 + 40)));
    // Taller than the theatre: at the top; narrower than the panel: at the left.
    EXPECT_EQ(panelPlace(QPointF(30, 300), QSizeF(200, 300), 270, 3), QPointF(0, 0));
}

TEST(TheatreInvites, OfferFriendsNotHereNorInvitedWhileSeatsRemain)
{
    auto friendOf = [](const char *id, const char *name) {
        return testing::profile(QString::fromLatin1(id), QString::fromLatin1(name));
    };
    const QList<api::Profile> friends { friendOf("b1", "Bea"),
                                        friendOf("B2", "Cal"),
                                        friendOf("B3", "Dee") };
    auto names = [](const QList<api::Profile> &people) {
        QStringList ids;
        for (const api::Profile &person : people)
            ids << person.id();
        return ids;
    };
    // Candidates keep the friends' order and the spelling of their ids, though the comparisons
    // ignore case.
    EXPECT_EQ(names(inviteCandidates(friends, { "ME" }, {})), QStringList({ "b1", "B2", "B3" }));
    // Present (whatever the case) or already a member: left out.
    EXPECT_EQ(names(inviteCandidates(friends, { "ME", "B1" }, { { "b2" } })),
              QStringList({ "B3" }));
    // Five members: the menu goes, even when some are not here.
    const QList<api::WatchMember> five { { "ME" }, { "X1" }, { "X2" }, { "X3" }, { "X4" } };
    // None of the friends is among these members, so only the count of five can empty the list.
    EXPECT_TRUE(inviteCandidates(friends, { "ME" }, five).isEmpty());
    // Members less those present, again whatever the case: b2 matches B2, and only B3 is still
    // awaited.
    EXPECT_EQ(waitingMembers({ { "ME" }, { "b2" }, { "B3" } }, { "ME", "B2" }),
              QStringList({ "B3" }));
}

} // namespace
} // namespace df
