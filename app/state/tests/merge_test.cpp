// The merge of one snapshot: arrivals, missed moments, spark shows and the last-moment mark.

#include "state/snapshot_merge.h"
#include "state_support.h"

namespace df {
namespace {

using testing::moment;
using testing::person;

// Later than the date of any moment in the table, so a mark of 5000 can only have come from `now`.
constexpr double kNow = 5000.0;

// Takes its item by value and hands back the changed copy, so it can wrap a moment while the table
// is being built.
Json partnerTone(Json item)
{
    item["tone"] = "partner";
    return item;
}

// The moments the cases draw from. "ME" is the user; senders come in either letter case.
const Json kMoments = {
    { "m1", moment("m1", "b1", "ME", 150) },
    { "m2", moment("m2", "B2", "me", 130) },
    { "m3", moment("m3", "b1", "ME", 120, "stars") },
    { "m4", moment("m4", "B1", "ME", 90) },
    { "m5", moment("m5", "ME", "B1", 200) }, // own
    { "m6", moment("m6", "B1", "B2", 210) }, // to somebody else
    { "m7", moment("m7", "B1", "ME", 160, {}, "hi") },
    { "m8", partnerTone(moment("m8", "b2", "ME", 170, "stars", "look")) },
    { "m9", moment("m9", "ME", "ME", 180) }, // own, to self
    { "m11", moment("m11", "X9", "ME", 175, "stars") }, // from nobody the user knows
    { "m12", moment("m12", "B1", "ME", 160, "comet") }, // a spark the catalogue lacks
};

// One row of the table: the fields up to `moments` set up the memory and the call, the rest are
// the expected results written as short strings, so that a failed comparison prints something
// readable.
struct MergeCase
{
    const char *name;
    bool live;
    bool firstMerge;
    QStringList seenBefore;
    // The mark before the merge; 0 stands for a user who has none yet, which rules out missed
    // moments.
    double stored;
    bool paused;
    bool sparksAllowed;
    QStringList moments;
    // "id:sender name"
    QStringList arrivals;
    // "spark|text|sender name|partner or friendly"
    QStringList shows;
    // "SENDER:id,id", in order of first miss
    QStringList missed;
    // Empty when the merge must leave the mark where it is, which differs from moving it to the
    // same value.
    std::optional<double> mark;
};

// Builds the snapshot from a JSON reply, so the rows also go through the parsing of the api
// models. The moments keep the order of `ids`, which decides the order of arrivals and of first
// misses.
api::Snapshot snapshotOf(const QStringList &ids, bool paused)
{
    Json profile = person("ME", "Me");
    profile["paused"] = paused;
    Json moments = Json::array();
    // at() throws on an id the table lacks, so a mistyped row fails instead of quietly testing
    // fewer moments.
    for (const QString &id : ids)
        moments.push_back(kMoments.at(id.toStdString()));
    auto reply = std::make_shared<Json>(Json {
        { "profile", profile },
        { "connections", { person("B1", "Bea"), person("B2", "Ben") } },
        // The last person with an id wins: a circle's copy of Ben comes after the friend.
        { "groupPeople", { person("b2", "Ben in circle"), person("C3", "Cy") } },
        { "moments", moments },
    });
    return api::Snapshot::fromJson(reply);
}

// Each row runs one merge on a memory of its own, so rows can be added or reordered freely. What a
// merge carries over to the next one is tested separately below.
TEST(SnapshotMerge, FollowsTheTable)
{
    // With 100 stored, m1 (150), m2 (130) and m3 (120) are newer and to the user; m4 (90) is too
    // old, m5 is the user's own and m6 goes to somebody else. B1 therefore gets m3 before m1, and
    // the mark becomes 150 although m5 and m6 have later dates.
    const QStringList all = { "m1", "m2", "m3", "m4", "m5", "m6" };
    // Only m7 and m8 should arrive when m1 was seen before. m11 comes from an unknown sender and
    // brings no arrival, yet it is addressed to the user, so its date of 175 becomes the mark.
    const QStringList later = { "m1", "m7", "m8", "m9", "m6", "m11" };
    // clang-format off
    const MergeCase cases[] = {
        { "first merge: nothing arrives; newer moments to me are missed by upper-cased sender, "
          "oldest first",
          false, true, {}, 100, false, true, all,
          {}, {}, { "B1:m3,m1", "B2:m2" }, 150 },
        { "the loop's first merge catches up too",
          true, true, {}, 100, false, true, all,
          {}, {}, { "B1:m3,m1", "B2:m2" }, 150 },
        { "first run for the user: nothing missed, the mark starts at the newest moment to me",
          false, true, {}, 0, false, true, all,
          {}, {}, {}, 150 },
        { "first run with nothing to me: the mark starts now",
          false, true, {}, 0, false, true, { "m5", "m6" },
          {}, {}, {}, kNow },
        { "paused: nothing missed, the mark still moves",
          false, true, {}, 100, true, true, all,
          {}, {}, {}, 150 },
        { "a moment already seen is not missed",
          false, true, { "m1" }, 100, false, true, all,
          {}, {}, { "B2:m2", "B1:m3" }, 150 },
        { "live: new moments to me arrive once; own, foreign and unknown senders do not",
          true, false, { "m1" }, 150, false, true, later,
          { "m7:Bea", "m8:Ben in circle" }, { "stars|look|Ben in circle|partner" }, {}, 175 },
        { "live with sparks not allowed: the arrival without its show",
          true, false, {}, 150, false, false, { "m8" },
          { "m8:Ben in circle" }, {}, {}, 170 },
        { "live with a spark the catalogue does not know: the arrival without a show",
          true, false, {}, 150, false, true, { "m12" },
          { "m12:Bea" }, {}, {}, 160 },
        { "live while paused: no arrival, no show",
          true, false, {}, 150, true, true, { "m7", "m8" },
          {}, {}, {}, 170 },
        { "live, older than the mark: arrives, the mark stays",
          true, false, {}, 300, false, true, { "m7", "m3" },
          { "m7:Bea", "m3:Bea" }, { "stars||Bea|friendly" }, {}, std::nullopt },
    };
    // clang-format on

    const Catalogue catalogue = testing::testCatalogue();
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        MergeMemory memory;
        memory.firstMerge = c.firstMerge;
        // Ids go in exactly as the moments carry them, because seen ids are looked up without
        // changing their case.
        for (const QString &id : c.seenBefore)
            memory.seenIds.insert(id);
        // Counts the calls of the hook, to check below that it is not asked for moments that could
        // bring no show.
        int asked = 0;
        const std::function<bool()> allowed = [&] {
            ++asked;
            return c.sparksAllowed;
        };

        const MergeOutcome outcome = mergeSnapshot(
            snapshotOf(c.moments, c.paused), c.live, c.stored, kNow, catalogue, allowed, memory);

        QStringList arrivals;
        // The sender's name tells which copy of a person was picked: "Ben in circle" for m8 shows
        // that the circle's entry won over the friend "Ben".
        for (const Arrival &arrival : outcome.arrivals)
            arrivals << arrival.moment.id() + QLatin1Char(':') + arrival.sender.name();
        EXPECT_EQ(arrivals, c.arrivals);
        QStringList shows;
        for (const SparkShow &show : outcome.shows)
            shows << QStringList { show.spark.id,
                                   show.text,
                                   show.sender.name(),
                                   show.partner ? QStringLiteral("partner")
                                                : QStringLiteral("friendly") }
                         .join(QLatin1Char('|'));
        EXPECT_EQ(shows, c.shows);
        QStringList missed;
        // Missed moments are read from the memory, not from the outcome. The list keeps the order
        // of first miss: with m1 already seen, m2 is met before m3, so B2 stands ahead of B1.
        for (const auto &[sender, moments] : memory.missed) {
            QStringList ids;
            for (const api::Moment &m : moments)
                ids << m.id();
            missed << sender + QLatin1Char(':') + ids.join(QLatin1Char(','));
        }
        EXPECT_EQ(missed, c.missed);
        // Exact comparison works here because the mark is a copy of a date or of `now`, never a
        // computed value.
        EXPECT_EQ(outcome.mark, c.mark);
        // Holds for rows that began with false as well, since each merge clears the flag.
        EXPECT_FALSE(memory.firstMerge);
        // Every id is remembered, whatever became of its moment.
        for (const QString &id : c.moments)
            EXPECT_TRUE(memory.seenIds.contains(id)) << id.toStdString();
        // The hook is asked only for a show that could otherwise be queued.
        EXPECT_LE(asked, int(c.shows.size()) + (c.sparksAllowed ? 0 : 1));
    }
}

// One memory goes through four merges, as in a running sign-in: the first catches up and files m1
// as missed, the next three are live and repeat m1 beside m7.
TEST(SnapshotMerge, RemembersAcrossSnapshots)
{
    const Catalogue catalogue = testing::testCatalogue();
    MergeMemory memory;
    mergeSnapshot(
        snapshotOf({ QStringLiteral("m1") }, false), false, 100, kNow, catalogue, {}, memory);
    // The same moment in the next replies: never an arrival, however often it comes back.
    for (int i = 0; i < 3; ++i) {
        const MergeOutcome again
            = mergeSnapshot(snapshotOf({ QStringLiteral("m1"), QStringLiteral("m7") }, false),
                            true,
                            150,
                            kNow,
                            catalogue,
                            {},
                            memory);
        // m7 arrives in the first round only; from then on its id is in the memory. m1 does not
        // arrive at all, having been seen while catching up.
        EXPECT_EQ(again.arrivals.size(), i == 0 ? 1 : 0);
    }
    // Counts senders, not moments: B1 is the only one, and live merges add nobody to the missed
    // list.
    EXPECT_EQ(memory.missed.size(), 1);
}

// A reply with one unusable moment must not cost the user the others.
TEST(SnapshotMerge, AMomentWithoutIdIsLeftOutAndTheRestMerges)
{
    // This is a copy, so erasing the id leaves the shared table whole for the other tests.
    Json broken = kMoments.at("m7");
    broken.erase("id");
    auto reply = std::make_shared<Json>(Json { { "profile", person(QStringLiteral("ME"), {}) },
                                               { "moments", { broken, kMoments.at("m1") } } });
    MergeMemory memory;
    mergeSnapshot(
        api::Snapshot::fromJson(reply), true, 0, kNow, testing::testCatalogue(), {}, memory);
    // Comparing the whole set also shows that no empty id was remembered for the broken moment.
    EXPECT_EQ(memory.seenIds, QSet<QString>({ QStringLiteral("m1") }));
}

} // namespace
} // namespace df
