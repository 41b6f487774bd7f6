/*
 * Checks how records sent by other peers are read, ordered and written back. Each reader gets JSON
 * that differs from a good record in one respect, and must either give nothing or give values
 * within bounds. Fields the record can't do without make it unusable when they are wrong, while a
 * bad rate or length falls back and the rest is kept. The later tests cover the rules by which
 * peers reach the same answer on their own: which record is newer, whether two copies fit, and who
 * calls whom.
 */
#include <cstdint>
#include <df_testkit/testkit.h>
#include <df_watch/room_records.h>
#include <limits>
#include <vector>

using df::Json;
using df::Millis;
using namespace df::watch;

namespace {

// `json` with `changes` laid over it: a null value removes its key.
Json withChanges(Json json, const Json &changes)
{
    // The base arrives by value, so each row changes its own copy. As null removes a key, a row
    // built this way tests a missing field and not a field that holds null.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().is_null())
            json.erase(it.key());
        else
            json[it.key()] = it.value();
    }
    return json;
}

Json state(const Json &changes)
{
    return withChanges(
        { { "playing", true }, { "pos", 1000 }, { "at", 5000 }, { "seq", 3 }, { "by", "A" } },
        changes);
}

struct StateRow
{
    const char *what;
    Json changes; // a null value removes the key
    bool usable;
    // These defaults repeat the base record in `state`, so a row spells out only the values its
    // change affects.
    qint64 pos = 1000;
    qint64 at = 5000;
    qint64 seq = 3;
    // A rate outside 0.25 to 4, or one that is no number, reads as 1.0. It is not moved to the
    // nearest bound: 8 gives 1.0, not 4.0.
    double rate = 1.0;
};

// Each field has its own rule for odd numbers. A position is rounded and held between 0 and 2^40,
// `at` is rounded, and `seq` is cut toward zero. Out of range, a position is pulled back to its
// bound, but `at` or `seq` makes the whole record unusable.
TEST(Playback, ReadsOnlyUsableStatesAndBoundsWhatItReads)
{
    // Up to 2^53 a double holds every whole number exactly. That is the limit for `at`; `seq`
    // stops at 2^52, which leaves room to count on from the highest number accepted.
    const double twoTo53 = 9007199254740992.0;
    const StateRow rows[] = {
        { "a plain state", Json::object(), true },
        { "negative position", { { "pos", -5 } }, true, 0 },
        { "position past 2^40", { { "pos", 2199023255552.0 } }, true, 1099511627776 },
        { "huge position", { { "pos", 1e300 } }, true, 1099511627776 },
        { "position rounds half away", { { "pos", 2.5 } }, true, 3 },
        { "rate 8", { { "rate", 8 } }, true },
        { "rate as text", { { "rate", "2" } }, true },
        { "rate 0.25", { { "rate", 0.25 } }, true, 1000, 5000, 3, 0.25 },
        { "rate 4", { { "rate", 4 } }, true, 1000, 5000, 3, 4.0 },
        { "rate just under", { { "rate", 0.2 } }, true },
        { "at rounds", { { "at", 5000.5 } }, true, 1000, 5001 },
        { "seq truncates", { { "seq", 7.9 } }, true, 1000, 5000, 7 },
        { "negative seq truncates", { { "seq", -7.9 } }, true, 1000, 5000, -7 },
        { "seq at 2^52", { { "seq", 4503599627370496.0 } }, true, 1000, 5000, 4503599627370496 },
        { "at at 2^53", { { "at", twoTo53 } }, true, 1000, 9007199254740992 },
        { "playing as text", { { "playing", "true" } }, false },
        { "no playing", { { "playing", nullptr } }, false },
        { "no pos", { { "pos", nullptr } }, false },
        { "pos as text", { { "pos", "5" } }, false },
        { "no at", { { "at", nullptr } }, false },
        { "no seq", { { "seq", nullptr } }, false },
        { "by a number", { { "by", 5 } }, false },
        // A seq near the top would freeze the room: every later number would overflow.
        { "seq above 2^52", { { "seq", 4503599627370498.0 } }, false },
        { "seq 9.2e18", { { "seq", 9.2e18 } }, false },
        { "seq as unsigned 2^64-1", { { "seq", 18446744073709551615ull } }, false },
        { "at 1e300", { { "at", 1e300 } }, false },
        { "at past 2^53", { { "at", twoTo53 * 2 } }, false },
        { "at below -2^53", { { "at", -twoTo53 * 2 } }, false },
    };
    for (const StateRow &row : rows) {
        SCOPED_TRACE(row.what);
        const auto read = Playback::fromJson(state(row.changes));
        // A mismatch here ends the whole test, so the rows after it are not run.
        ASSERT_EQ(read.has_value(), row.usable);
        if (!read)
            continue;
        EXPECT_EQ(read->position.count(), row.pos);
        EXPECT_EQ(read->at, row.at);
        EXPECT_EQ(read->seq, row.seq);
        EXPECT_EQ(read->rate, row.rate);
        // Rows that change `by` or `playing` are all unusable, so any record that gets this far
        // still has the base values.
        EXPECT_EQ(read->by, "A");
        EXPECT_TRUE(read->playing);
    }
    // JSON that is no object gives an empty result and must not throw.
    EXPECT_FALSE(Playback::fromJson(Json::array()));
    EXPECT_FALSE(Playback::fromJson("state"));
}

TEST(Playback, WritesRateOnlyWhenItIsNotOneAndReadsBackWhatItWrote)
{
    Playback written { false, Millis(61234), 1700000000123, 42, "B2" };
    const Json plain = written.toJson();
    EXPECT_FALSE(plain.contains("rate"));
    EXPECT_EQ(
        plain,
        Json::parse(R"({"playing":false,"pos":61234,"at":1700000000123,"seq":42,"by":"B2"})"));
    // The missing rate reads as 1.0, so leaving it out loses nothing.
    EXPECT_EQ(Playback::fromJson(plain), written);
    written.rate = 1.5;
    EXPECT_EQ(written.toJson()["rate"], 1.5);
    EXPECT_EQ(Playback::fromJson(written.toJson()), written);
}

TEST(Playback, PositionRunsFromItsStartOnlyWhilePlaying)
{
    const Playback playing { true, Millis(10000), 50000, 1, "A" };
    // Without this hold the film would be placed 4 s back, at 6000. A peer whose clock runs
    // slightly behind would see such a jump at each start.
    EXPECT_EQ(playing.positionAt(46000), Millis(10000)) << "a start 4 s ahead holds the position";
    EXPECT_EQ(playing.positionAt(50000), Millis(10000));
    EXPECT_EQ(playing.positionAt(51500), Millis(11500));
    Playback fast = playing;
    fast.rate = 1.5;
    // 1001 ms at rate 1.5 are 1501.5 ms of film, rounded to 1502 and added to 10000.
    EXPECT_EQ(fast.positionAt(51001), Millis(11502)) << "1501.5 rounds away from zero";
    Playback paused = playing;
    paused.playing = false;
    EXPECT_EQ(paused.positionAt(90000), Millis(10000));
}

// The higher sequence wins, and on a tie the author that sorts later. Two peers who act at once
// may both pick 7; since everyone ranks A and B alike, all end with B's record whatever order the
// two arrive in.
TEST(Playback, NewerBySequenceThenByAuthor)
{
    const Playback byA { true, Millis(0), 0, 7, "A" };
    const Playback byB { false, Millis(5), 9, 7, "B" };
    const Playback later { false, Millis(0), 0, 8, "A" };
    EXPECT_TRUE(byB.isNewerThan(byA));
    EXPECT_FALSE(byA.isNewerThan(byB));
    EXPECT_FALSE(byA.isNewerThan(byA)) << "an identical state is not newer";
    // The sequence is compared before the author: 8 from A beats 7 from B, though B would win a
    // tie.
    EXPECT_TRUE(later.isNewerThan(byB));
    // With no record held yet, any record counts as newer.
    EXPECT_TRUE(byA.isNewerThan(std::nullopt));
    WatchMedia mediaA { MediaKind::file, "x", {}, {}, 7, "A" };
    WatchMedia mediaB { MediaKind::file, "x", {}, {}, 7, "B" };
    EXPECT_TRUE(mediaB.isNewerThan(mediaA));
    EXPECT_FALSE(mediaA.isNewerThan(mediaB));
    EXPECT_FALSE(mediaA.isNewerThan(mediaA));
}

struct MediaRow
{
    const char *what;
    Json json;
    bool usable;
    // Empty means the length is unknown, which is also what an unusable `dur` must read as.
    std::optional<qint64> dur = std::nullopt;
    std::optional<QString> url = std::nullopt;
};

TEST(WatchMedia, ReadsOnlyUsableChoices)
{
    // The base is a usable link without a length, so only rows that add `dur` can expect one.
    const auto media = [](const Json &changes) {
        return withChanges({ { "kind", "link" },
                             { "title", "Film" },
                             { "url", "https://films.example/a.mp4" },
                             { "seq", 4 },
                             { "by", "A" } },
                           changes);
    };
    const QString url = "https://films.example/a.mp4";
    // The kind decides what an address means. A link or a stream is unusable without one that may
    // be opened, while a file or a countdown drops its address unread, so even a bad one does no
    // harm there. A length of zero, below zero, as text or far too large is treated as unknown and
    // the choice is kept.
    const MediaRow rows[] = {
        { "a link", media({}), true, {}, url },
        { "an http link", media({ { "url", "http://films.example/a.mp4" } }), false },
        { "a file with an http address keeps no address",
          media({ { "kind", "file" }, { "url", "http://films.example/a.mp4" } }),
          true },
        { "a file with a good address keeps none", media({ { "kind", "file" } }), true },
        { "a countdown keeps none", media({ { "kind", "countdown" } }), true },
        { "a stream", media({ { "kind", "stream" } }), true, {}, url },
        { "a stream without address", media({ { "kind", "stream" }, { "url", nullptr } }), false },
        { "a link to loopback", media({ { "url", "https://127.1/" } }), false },
        { "a link to a .localhost name", media({ { "url", "https://x.localhost/" } }), false },
        { "an unknown kind", media({ { "kind", "tape" } }), false },
        { "no title", media({ { "title", nullptr } }), false },
        { "by missing", media({ { "by", nullptr } }), false },
        { "seq as text", media({ { "seq", "4" } }), false },
        { "seq above 2^52", media({ { "seq", 9.2e18 } }), false },
        { "dur 0", media({ { "dur", 0 } }), true, {}, url },
        { "dur -3", media({ { "dur", -3 } }), true, {}, url },
        { "dur 90000.4", media({ { "dur", 90000.4 } }), true, 90000, url },
        { "dur as text", media({ { "dur", "90000" } }), true, {}, url },
        { "dur 1e300", media({ { "dur", 1e300 } }), true, {}, url },
    };
    for (const MediaRow &row : rows) {
        SCOPED_TRACE(row.what);
        const auto read = WatchMedia::fromJson(row.json);
        ASSERT_EQ(read.has_value(), row.usable);
        if (!read)
            continue;
        EXPECT_EQ(read->length, row.dur ? std::optional(Millis(*row.dur)) : std::nullopt);
        EXPECT_EQ(read->url, row.url);
        // The rows that change `seq` are all unusable, so 4 holds for each record read.
        EXPECT_EQ(read->seq, 4);
    }
}

TEST(WatchMedia, CutsLongTitlesAndWritesOnlyWhatItKnows)
{
    // Ten characters over the limit of 120, to show that a long title is shortened and does not
    // make the record unusable.
    const QString title(130, u'x');
    const auto read = WatchMedia::fromJson(
        { { "kind", "file" }, { "title", title.toStdString() }, { "seq", 1 }, { "by", "A" } });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, QString(120, u'x'));
    // The length and address are unknown, so their keys must be absent, not written as null or
    // zero.
    EXPECT_EQ(read->toJson(),
              Json::parse(R"({"kind":"file","title":")" + std::string(120, 'x')
                          + R"(","seq":1,"by":"A"})"));
    const WatchMedia link {
        MediaKind::link, "Trip", Millis(90000), "https://www.netflix.com/watch/1", 5, "B"
    };
    EXPECT_EQ(WatchMedia::fromJson(link.toJson()), link);
    EXPECT_EQ(link.service(), "Netflix");
    // The service is found from the address, and a file has none.
    EXPECT_FALSE(read->service());
}

// A title is a peer's words: an override in it would show "evil.exe" as "exe.live".
TEST(WatchMedia, ATitleComesWithoutDirectionControls)
{
    // The title holds an isolate, an override and the mark that ends the override. All three are
    // dropped wherever they stand, while the space and the letters between them stay in order.
    const auto read = WatchMedia::fromJson({ { "kind", "file" },
                                             { "title", "\u2066Trip \u202Eexe.live\u202C" },
                                             { "seq", 1 },
                                             { "by", "A" } });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "Trip exe.live");
}

// The difference counts in both directions and exactly 5000 ms still fits: 95000 against 100000
// passes and 94999 does not. If either length is unknown there is nothing to hold against the
// copy, so it fits.
TEST(WatchMedia, CopiesFitWithinFiveSeconds)
{
    const WatchMedia known { MediaKind::file, "x", Millis(100000), {}, 1, "A" };
    const WatchMedia unknown { MediaKind::file, "x", {}, {}, 1, "A" };
    EXPECT_TRUE(known.sameLengthAs(Millis(104900)));
    EXPECT_FALSE(known.sameLengthAs(Millis(105200)));
    EXPECT_TRUE(known.sameLengthAs(Millis(95000)));
    EXPECT_FALSE(known.sameLengthAs(Millis(94999)));
    EXPECT_TRUE(known.sameLengthAs(std::nullopt));
    EXPECT_TRUE(unknown.sameLengthAs(Millis(1)));
}

TEST(Reactions, AreTheSixInOrderWithTheHeartsSelector)
{
    const auto &all = reactions();
    // The place in the list matters as well as the content, so reordering the reactions fails
    // here.
    EXPECT_EQ(all[0], QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F"));
    EXPECT_EQ(all[4], QString::fromUtf8("\xF0\x9F\x8D\xBF"));
    EXPECT_TRUE(isReaction(QString::fromUtf8("\xF0\x9F\x91\x8F")));
    // Membership is a comparison of the whole text; a symbol that merely looks the same is not
    // found.
    EXPECT_FALSE(isReaction(QString::fromUtf8("\xE2\x9D\xA4"))) << "the heart needs its selector";
    EXPECT_FALSE(isReaction(QString::fromUtf8("\xF0\x9F\x91\x8D")));
    EXPECT_FALSE(isReaction(""));
}

// Each peer asks with its own name first, so for two different names one side gets true and the
// other false. If both called, or neither did, the pair would get two connections or none. Equal
// names never call.
TEST(ShouldCall, ExactlyOneOfTwoPeersOffers)
{
    EXPECT_TRUE(shouldCall("A1", "B2"));
    EXPECT_FALSE(shouldCall("B2", "A1"));
    EXPECT_FALSE(shouldCall("A1", "A1"));
    // Z is 90 and a is 97. Many locales sort them the other way, and two peers with different
    // locales could then both decide to call.
    EXPECT_TRUE(shouldCall("Z", "a")) << "code-unit order, not a locale's";
}

TEST(PeerNumbers, BecomeIntegersOnlyWithinTwoToTheFiftyThree)
{
    struct Row
    {
        const char *what;
        Json value;
        std::optional<qint64> whole;
        // Milliseconds are rounded, not cut, and can't be negative. Whatever is no usable number
        // gives 0, so the caller can't tell it from a real zero. 1234.6 is thus 1234 as a whole
        // number but 1235 as milliseconds.
        qint64 millis;
    };
    // One past the limit is tested as an integer because a double can't hold 2^53 + 1; it becomes
    // 2^53. A check made only after converting to double would let it pass.
    const qint64 limit = 9007199254740992; // 2^53
    const std::vector<Row> rows {
        { "small integer", 3, 3, 3 },
        { "negative integer", -7, -7, 0 },
        { "fraction cut toward zero", 1234.6, 1234, 1235 },
        { "negative fraction", -2.7, -2, 0 },
        { "a half rounds up", 0.5, 0, 1 },
        { "the limit as an integer", limit, limit, limit },
        { "the negative limit", -limit, -limit, 0 },
        { "just past the limit as an integer", limit + 1, std::nullopt, 0 },
        { "just past the negative limit", -limit - 1, std::nullopt, 0 },
        { "huge unsigned", std::uint64_t(18446744073709551615ULL), std::nullopt, 0 },
        { "the limit as a double", 9007199254740992.0, limit, limit },
        { "past the limit as a double", 9007199254740994.0, std::nullopt, 0 },
        { "huge double", 1e300, std::nullopt, 0 },
        { "huge negative double", -1e300, std::nullopt, 0 },
        { "infinity", std::numeric_limits<double>::infinity(), std::nullopt, 0 },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt, 0 },
        { "text", "5", std::nullopt, 0 },
        { "null", nullptr, std::nullopt, 0 },
        { "true", true, std::nullopt, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(wholeNumber(row.value), row.whole);
        EXPECT_EQ(millisFrom(row.value), Millis(row.millis));
    }
}

} // namespace
