// The avatar store against a fake relay: which picture a person and pose give, one fetch per
// picture, what failed fetches and bad pictures leave behind, refreshes that overlap or come
// after a stop, the timer, uploads and removals, and the scope that hands the store to views.

#include "avatar_pictures.h"
#include "avatars/avatar_store.h"
#include "state/tests/state_support.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTemporaryDir>
#include <QWidget>
#include <df_core/async.h>
#include <df_core/log.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::colourOf;
using testing::drain;
using testing::FakeRequest;
using testing::png;
using testing::run;

// The ids are in upper case so that toLower() gives a different spelling of the same person; the
// tests use both to show that case does not matter.
const QString kAnn = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
const QString kBen = QStringLiteral("16FD2706-8BAF-433B-82EB-8C7FADA847DA");

QCoro::Task<QString> testToken()
{
    co_return QStringLiteral("test-token");
}

// Joins a real store and relay client to a fake network and clock. The members are declared in
// order of dependence: the store is destroyed first, then the client, then the network and clock
// they refer to.
class AvatarStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        network.answer = [this](const FakeRequest &request) { return serve(request); };
        // Records each notice together with the busy state at that moment, so a test can check the
        // order of events within an upload and not just their number.
        QObject::connect(&store, &AvatarStore::changed, &store, [this] {
            ++notices;
            busyAtNotices << store.busy();
        });
    }

    // The relay: the index, the pictures by "lower id/name", and uploads taken as they come.
    // `special`, when it answers, goes first; an operation in `held` waits for the test.
    std::optional<Answer> serve(const FakeRequest &request)
    {
        // An empty answer from `special` means "not mine" and falls through to the rules below, so
        // a test can override one operation and keep the rest.
        if (special)
            if (std::optional<Answer> answer = special(request))
                return answer;
        // No answer leaves the request open until a test calls releaseOldest. The whole operation
        // is compared and the method is ignored, so "v2/avatar/main" holds a PUT as well as a
        // DELETE.
        if (held.contains(request.operation))
            return std::nullopt;
        if (request.operation == QLatin1String("v2/avatars"))
            return Answer::json(index);
        // An upload or removal is only acknowledged: `index` and `pictures` stay as the test set
        // them, so the refresh that follows reads the test's own index.
        if (request.method == "PUT")
            return Answer::json({ { "sha", "f00d" } });
        if (request.method == "DELETE")
            return Answer::json({ { "deleted", true } });
        // Cuts the prefix off, so "v2/avatar/7c9e.../main" looks up "7c9e.../main". The keys of
        // `pictures` therefore need the id in lower case.
        const QString path = request.operation.mid(QStringLiteral("v2/avatar/").size());
        if (const auto picture = pictures.constFind(path); picture != pictures.constEnd())
            return Answer { 200, *picture };
        return Answer::failure(404, QStringLiteral("No such picture."));
    }

    static QString picturePath(const QString &id, const QString &name)
    {
        return QStringLiteral("v2/avatar/") + id.toLower() + QLatin1Char('/') + name;
    }
    int fetches(const QString &id, const QString &name) const
    {
        // Counts requests made, whether they were answered, refused or are still held.
        return int(network.to(picturePath(id, name), "GET").size());
    }
    int indexReads() const { return int(network.to(QStringLiteral("v2/avatars")).size()); }
    // Method and operation of every call after the first `from`.
    QStringList callsFrom(std::size_t from) const
    {
        QStringList calls;
        for (std::size_t i = from; i < network.requests.size(); ++i)
            calls << QString::fromLatin1(network.requests[i].method) + QLatin1Char(' ')
                    + network.requests[i].operation;
        return calls;
    }

    testing::FakeClock clock;
    testing::FakeNetwork network { clock };
    std::shared_ptr<api::RelayClient> relay = std::make_shared<api::RelayClient>(
        testing::fakeBackend(),
        QStringLiteral("Test desk"),
        std::nullopt,
        [] { return testToken(); },
        clock,
        &network);
    // The store's getter reads this whenever it is called, so setting it to false takes the relay
    // away without calling stop().
    bool signedIn = true;
    AvatarStore store { [this] { return signedIn ? relay : nullptr; }, clock };

    Json index = Json::object();
    QMap<QString, QByteArray> pictures;
    QStringList held;
    std::function<std::optional<Answer>(const FakeRequest &)> special;
    int notices = 0;
    QList<bool> busyAtNotices;
};

// Writes the shared log into a folder of its own while it lives.
class LogInto
{
public:
    // The log is shared by the process, so the destructor closes it; its body runs before
    // `_folder` is destroyed, and the file is closed by the time its folder is deleted.
    LogInto() { _open = Log::shared().open(_folder.path()); }
    ~LogInto() { Log::shared().close(); }
    bool open() const { return _open; }
    QByteArray written() const
    {
        QFile file(Log::shared().filePath());
        // A file that cannot be opened reads as empty, so a test should also look for something
        // that must be there, as the bad picture test does.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir _folder;
    bool _open = false;
};

TEST_F(AvatarStoreTest, APoseFallsBackToMainAndOneFetchServesEveryAsker)
{
    index = { { kAnn.toStdString(), { { "main", "h1" }, { "wave", "h2" } } } };
    pictures[kAnn.toLower() + QStringLiteral("/main")] = png(Qt::red);
    pictures[kAnn.toLower() + QStringLiteral("/wave")] = png(Qt::blue);
    // Pictures are only asked for by the names and hashes of the index, so the tests load it
    // first. This is the first notice.
    run(store.refresh());
    ASSERT_EQ(notices, 1);
    const std::size_t afterIndex = network.requests.size();

    // Someone the index does not list has no picture, and nothing is asked for.
    EXPECT_TRUE(store.providerFor(kBen).isNull());
    EXPECT_TRUE(store.providerFor(kBen, QStringLiteral("wave")).isNull());
    EXPECT_EQ(network.requests.size(), afterIndex);

    // Three views in one frame: a pose Ann has not uploaded, her main picture by an id in
    // another case, and the same again. One fetch, under the main picture's name.
    EXPECT_TRUE(store.providerFor(kAnn, QStringLiteral("heart")).isNull());
    EXPECT_TRUE(store.providerFor(kAnn.toLower()).isNull());
    EXPECT_TRUE(store.providerFor(kAnn, QStringLiteral("main")).isNull());
    // Checked before drain(), so the request has to go out during the first providerFor call, and
    // the two later calls have to join it.
    EXPECT_EQ(callsFrom(afterIndex),
              QStringList { QStringLiteral("GET ") + picturePath(kAnn, QStringLiteral("main")) });
    drain();
    // One notice for the index and one for the picture, although three views asked.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(colourOf(store.providerFor(kAnn, QStringLiteral("heart"))), QColor(Qt::red));
    EXPECT_EQ(colourOf(store.providerFor(kAnn.toLower())), QColor(Qt::red));
    // This pose was not asked for before; it finds the main picture already in the cache, so the
    // fetch count below stays at 1.
    EXPECT_EQ(colourOf(store.providerFor(kAnn, QStringLiteral("loveyou"))), QColor(Qt::red));
    EXPECT_EQ(fetches(kAnn, QStringLiteral("main")), 1);

    // A pose she has uploaded is its own picture.
    EXPECT_TRUE(store.providerFor(kAnn, QStringLiteral("wave")).isNull());
    drain();
    EXPECT_EQ(colourOf(store.providerFor(kAnn.toLower(), QStringLiteral("wave"))),
              QColor(Qt::blue));
    EXPECT_EQ(fetches(kAnn, QStringLiteral("wave")), 1);
    EXPECT_EQ(notices, 3);

    EXPECT_TRUE(store.hasMain(kAnn.toLower()));
    EXPECT_FALSE(store.hasMain(kBen));
}

TEST_F(AvatarStoreTest, AFailedFetchLeavesNothingTellsNobodyAndIsAskedForAgain)
{
    struct Case
    {
        const char *what;
        Answer answer;
    };
    const Case cases[] = {
        { "no such picture", Answer::failure(404, QStringLiteral("No such picture.")) },
        { "a server error", Answer::failure(500, QStringLiteral("Oops")) },
        { "a dropped connection", Answer::drop() },
    };
    index = { { kAnn.toStdString(), { { "main", "h1" } } } };
    run(store.refresh());
    const QByteArray picture = png(Qt::green);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pictures.clear();
        // The lambda refers to this round's `c`, and it is cleared below before the round ends.
        special = [&c](const FakeRequest &request) -> std::optional<Answer> {
            if (request.operation.startsWith(QLatin1String("v2/avatar/")))
                return c.answer;
            return std::nullopt;
        };
        // Fetches and notices add up over the rounds, so each case compares with the counts at its
        // own start.
        const int before = fetches(kAnn, QStringLiteral("main"));
        const int noticesBefore = notices;
        EXPECT_TRUE(store.providerFor(kAnn).isNull());
        drain();
        EXPECT_TRUE(store.providerFor(kAnn).isNull()) << "asks again at once";
        drain();
        // Two asks make two fetches: a failed fetch is not remembered, unlike a picture that
        // arrives and does not decode.
        EXPECT_EQ(fetches(kAnn, QStringLiteral("main")), before + 2);
        EXPECT_EQ(notices, noticesBefore);

        special = nullptr;
        pictures[kAnn.toLower() + QStringLiteral("/main")] = picture;
        EXPECT_TRUE(store.providerFor(kAnn).isNull());
        drain();
        EXPECT_EQ(colourOf(store.providerFor(kAnn)), QColor(Qt::green));
        EXPECT_EQ(notices, noticesBefore + 1);
        // Taken out of the cache for the next case.
        index = { { kAnn.toStdString(), { { "main", std::string(c.what) } } } };
        run(store.refresh());
    }
}

TEST_F(AvatarStoreTest, ARefreshDropsPicturesTheIndexNoLongerListsAndFetchesTheirSuccessors)
{
    index = { { kAnn.toStdString(), { { "main", "h1" }, { "wave", "w1" } } },
              { kBen.toStdString(), { { "main", "b1" } } } };
    pictures[kAnn.toLower() + QStringLiteral("/main")] = png(Qt::red);
    pictures[kAnn.toLower() + QStringLiteral("/wave")] = png(Qt::blue);
    pictures[kBen.toLower() + QStringLiteral("/main")] = png(Qt::yellow);
    run(store.refresh());
    // The results are ignored; these calls only start the three fetches that fill the cache.
    store.providerFor(kAnn);
    store.providerFor(kAnn, QStringLiteral("wave"));
    store.providerFor(kBen);
    drain();
    ASSERT_EQ(colourOf(store.providerFor(kAnn, QStringLiteral("wave"))), QColor(Qt::blue));

    // Ann begins a new set without a wave; Ben's picture stays as it was.
    index = { { kAnn.toStdString(), { { "main", "h2" } } },
              { kBen.toStdString(), { { "main", "b1" } } } };
    pictures.remove(kAnn.toLower() + QStringLiteral("/wave"));
    pictures[kAnn.toLower() + QStringLiteral("/main")] = png(Qt::magenta);
    const int noticesBefore = notices;
    run(store.refresh());
    EXPECT_EQ(notices, noticesBefore + 1);
    // Wave is no longer listed, so this ask falls back to main. Main has the new hash h2 and is
    // not here yet, so the call returns nothing and starts its fetch.
    EXPECT_TRUE(store.providerFor(kAnn, QStringLiteral("wave")).isNull()) << "no old wave";
    // Ben's hash is still b1, so his picture survives the refresh and shows at once.
    EXPECT_EQ(colourOf(store.providerFor(kBen)), QColor(Qt::yellow));
    drain();
    EXPECT_EQ(colourOf(store.providerFor(kAnn, QStringLiteral("wave"))), QColor(Qt::magenta));
    // One fetch for h1 and one for h2. Wave stays at one, since the later asks for it went to
    // main.
    EXPECT_EQ(fetches(kAnn, QStringLiteral("main")), 2);
    EXPECT_EQ(fetches(kAnn, QStringLiteral("wave")), 1);
    EXPECT_EQ(fetches(kBen, QStringLiteral("main")), 1);

    // A failed refresh keeps what the last good one brought.
    special = [](const FakeRequest &request) -> std::optional<Answer> {
        if (request.operation == QLatin1String("v2/avatars"))
            return Answer::failure(500, QStringLiteral("Oops"));
        return std::nullopt;
    };
    const int noticesAfter = notices;
    // The failed refresh must give no notice and must not be taken for an empty index, which would
    // drop every cached picture.
    run(store.refresh());
    EXPECT_EQ(notices, noticesAfter);
    EXPECT_EQ(colourOf(store.providerFor(kAnn)), QColor(Qt::magenta));
    EXPECT_TRUE(store.hasMain(kBen));
}

// A friend's picture that does not decode counts as none: it is logged without its bytes and
// not fetched again until its hash changes.
TEST_F(AvatarStoreTest, ABadPictureCountsAsNoneUntilItsHashChanges)
{
    QByteArray huge = png(Qt::red);
    // A PNG's signature takes 8 bytes and its header chunk 25 (4 length, 4 type, 13 data, 4
    // checksum), so offset 33 lies just behind the header. The header stays intact while the
    // padding alone reaches the size limit and the picture's own bytes push the file over it.
    huge.insert(33, QByteArray(int(api::RelayClient::kPictureMaxBytes), '\0'));
    // A few bytes that declare 1.6 billion pixels, which would need 6.4 GB at four bytes each. The
    // file is small, so only the declared size can give it away early.
    const QByteArray giant = testing::pngFile(QSize(40000, 40000), QByteArray(16, '\0'));
    // One pixel past the limit in width and only one pixel high, so the width is the one thing
    // wrong with this picture.
    QImage wide(AvatarStore::kMaxSide + 1, 1, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "a JPEG", testing::encoded(testing::noise(QSize(16, 16)), "jpeg") },
        { "a GIF", testing::gifFile(QSize(8, 8)) },
        { "a wrong checksum", testing::withWrongChecksum(png(Qt::red)) },
        { "broken image data", testing::withBrokenImageData(png(Qt::red, 32)) },
        { "over a mebibyte", huge },
        { "declaring 40000 x 40000", giant },
        { "one pixel too wide", testing::encoded(wide, "png") },
    };
    const LogInto log;
    ASSERT_TRUE(log.open());

    const auto idOf = [](int i) {
        // Pads the number to twelve digits: 3 gives "00000000-0000-4000-8000-000000000003". Each
        // case gets a person of its own, so fetch counts and cached results do not mix.
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    };
    index = Json::object();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        index[idOf(i).toStdString()] = { { "main", "bad" } };
        pictures[idOf(i).toLower() + QStringLiteral("/main")] = cases[i].bytes;
    }
    run(store.refresh());
    const int noticesBefore = notices;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(store.providerFor(idOf(i)).isNull());
        drain();
        // Asking again after the reply must not start another fetch, neither for main nor for an
        // unlisted pose that falls back to it.
        EXPECT_TRUE(store.providerFor(idOf(i)).isNull());
        EXPECT_TRUE(store.providerFor(idOf(i), QStringLiteral("wave")).isNull());
        drain();
        EXPECT_EQ(fetches(idOf(i), QStringLiteral("main")), 1);
        // Nothing is on its way for this person any more, so a view need not wait for a picture.
        EXPECT_FALSE(store.coming(idOf(i)));
    }
    // One notice each, so a view that still shows an earlier picture lets it go; no more after.
    EXPECT_EQ(notices, noticesBefore + int(std::size(cases)));

    const QByteArray written = log.written();
    // Each case must have left its picture's key, made of person, name and hash, in the log; this
    // also proves that the log was being written when the next check finds no bytes in it.
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_TRUE(written.contains(
            AvatarStore::pictureKey(idOf(i), QStringLiteral("main"), QStringLiteral("bad"))
                .toUtf8()))
            << cases[i].what;
    // IHDR is the type of the first chunk in a PNG, so finding it would mean that raw picture data
    // had been logged.
    EXPECT_FALSE(written.contains("IHDR")) << "no picture bytes in the log";

    // New hashes: each is tried again, and a good picture shows.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Only the hash tells the store that the picture is worth another try; the id and the name
        // stay the same.
        index[idOf(i).toStdString()] = { { "main", "good" } };
        pictures[idOf(i).toLower() + QStringLiteral("/main")] = png(Qt::cyan);
    }
    run(store.refresh());
    for (int i = 0; i < int(std::size(cases)); ++i)
        store.providerFor(idOf(i));
    drain();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(colourOf(store.providerFor(idOf(i))), QColor(Qt::cyan));
        // One fetch for the bad hash and one for the good.
        EXPECT_EQ(fetches(idOf(i), QStringLiteral("main")), 2);
    }
}

TEST_F(AvatarStoreTest, RepliesToRequestsFromBeforeAStopAreDropped)
{
    index = { { kAnn.toStdString(), { { "main", "h1" } } } };
    pictures[kAnn.toLower() + QStringLiteral("/main")] = png(Qt::red);
    run(store.refresh());
    // Set only after the first refresh, which needed an answer to fill the index.
    held = QStringList { QStringLiteral("v2/avatars"), picturePath(kAnn, QStringLiteral("main")) };
    // The picture is asked for before the index, and releaseOldest below answers them in that same
    // order.
    store.providerFor(kAnn);
    detach(store.refresh(), QStringLiteral("test refresh"));
    drain();
    ASSERT_EQ(network.heldCount(), 2);

    const int noticesBefore = notices;
    // `signedIn` stays true here, so the relay is still within reach: stop() itself has to empty
    // the index and make the two open replies worthless.
    store.stop();
    EXPECT_EQ(notices, noticesBefore + 1);
    EXPECT_FALSE(store.hasMain(kAnn));
    EXPECT_TRUE(store.providerFor(kAnn).isNull());

    // The earlier user's answers arrive after the sign-out.
    network.releaseOldest(Answer { 200, png(Qt::red) });
    network.releaseOldest(Answer::json(index));
    drain();
    EXPECT_EQ(notices, noticesBefore + 1);
    EXPECT_TRUE(store.index().isEmpty());
    EXPECT_FALSE(store.hasMain(kAnn));
    EXPECT_TRUE(store.providerFor(kAnn).isNull());
    // The one fetch is from before the stop. With an empty index nobody is listed, so the asks
    // since then started none.
    EXPECT_EQ(fetches(kAnn, QStringLiteral("main")), 1) << "nothing is fetched while signed out";

    // A store that goes while a fetch is out is left alone by its reply.
    held.clear();
    // The second store is held by pointer so that it can be destroyed while its fetch is open. Its
    // own refresh has to be answered first, hence the cleared `held`.
    auto other = std::make_unique<AvatarStore>([this] { return relay; }, clock);
    run(other->refresh());
    held = QStringList { picturePath(kAnn, QStringLiteral("main")) };
    other->providerFor(kAnn);
    drain();
    other.reset();
    // No expectation follows: the test passes if the late reply does not touch the destroyed
    // store.
    network.releaseOldest(Answer { 200, png(Qt::red) });
    drain();
}

TEST_F(AvatarStoreTest, TheNewestRefreshWinsWhicheverAnswerComesLast)
{
    const Json older = { { kAnn.toStdString(), { { "main", "old" } } } };
    const Json newer = { { kAnn.toStdString(), { { "main", "new" } } } };
    struct Case
    {
        const char *what;
        bool olderAnswersLast;
    };
    for (const Case c : { Case { "the older answer comes last", true },
                          Case { "the answers come in order", false } }) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        // Refers to locals of this round, so it is cleared at the end of the round. Where it gives
        // no answer, `held` keeps the request open.
        special = [&](const FakeRequest &request) -> std::optional<Answer> {
            if (request.operation != QLatin1String("v2/avatars"))
                return std::nullopt;
            // The first request is held; the second is answered as the test says.
            if (++asked == 1 || !c.olderAnswersLast)
                return std::nullopt;
            return Answer::json(newer);
        };
        held = QStringList { QStringLiteral("v2/avatars") };
        auto first = testing::start(store.refresh());
        auto second = testing::start(store.refresh());
        drain();
        if (c.olderAnswersLast) {
            // The second refresh finishes while the first is still held, so the older answer
            // arrives when newer data are already in place and must be ignored.
            ASSERT_TRUE(second->done);
            EXPECT_TRUE(store.hasMain(kAnn));
            network.releaseOldest(Answer::json(older));
        } else {
            network.releaseOldest(Answer::json(older));
            drain();
            // An older answer that comes first is still taken, although a newer refresh is out; it
            // is replaced as soon as the newer one arrives.
            EXPECT_EQ(store.index().value(kAnn).value(QStringLiteral("main")),
                      QStringLiteral("old"));
            network.releaseOldest(Answer::json(newer));
        }
        drain();
        ASSERT_TRUE(first->done && second->done);
        EXPECT_EQ(store.index().value(kAnn).value(QStringLiteral("main")), QStringLiteral("new"));
        // Empties the index, so the next case cannot pass on the "new" left by this one.
        store.stop();
        special = nullptr;
    }
}

TEST_F(AvatarStoreTest, StartRefreshesNowAndEveryThreeMinutesUntilStop)
{
    index = { { kAnn.toStdString(), { { "main", "h1" } } } };
    EXPECT_FALSE(store.running());
    store.start();
    drain();
    EXPECT_TRUE(store.running());
    EXPECT_EQ(indexReads(), 1);
    EXPECT_TRUE(store.hasMain(kAnn));
    // One second short of the interval must not read; the second added next must.
    clock.advance(AvatarStore::kRefreshEvery - 1s);
    drain();
    EXPECT_EQ(indexReads(), 1);
    clock.advance(1s);
    drain();
    EXPECT_EQ(indexReads(), 2);
    // Two whole intervals in one step have to give two reads, so 2 becomes 4.
    clock.advance(2 * AvatarStore::kRefreshEvery);
    drain();
    EXPECT_EQ(indexReads(), 4);

    // Starting again starts the count again, with one timer.
    clock.advance(60s);
    store.start();
    drain();
    EXPECT_EQ(indexReads(), 5);
    clock.advance(AvatarStore::kRefreshEvery - 1s);
    drain();
    EXPECT_EQ(indexReads(), 5);
    clock.advance(1s);
    drain();
    EXPECT_EQ(indexReads(), 6);

    store.stop();
    EXPECT_FALSE(store.running());
    // Ten intervals, so a timer that outlived stop() would be sure to show.
    clock.advance(10 * AvatarStore::kRefreshEvery);
    drain();
    EXPECT_EQ(indexReads(), 6);

    // Signed out: nothing to ask.
    signedIn = false;
    // start() may be called without a relay: it asks for nothing and does not fail.
    store.start();
    drain();
    EXPECT_EQ(indexReads(), 6);
    EXPECT_TRUE(store.providerFor(kAnn).isNull());
}

TEST_F(AvatarStoreTest, UploadPutsMainFirstThenTheOthersInTheirOrderAndRefreshes)
{
    const QByteArray main = png(Qt::red);
    const QByteArray wave = png(Qt::blue);
    const QByteArray hug = png(Qt::green);
    using Pictures = AvatarStore::Pictures;
    // `calls` is the full list of requests expected, in order, and `bodies` the bytes of the PUTs
    // alone, so a picture sent under another's name is caught.
    struct Case
    {
        const char *what;
        Pictures pictures;
        QStringList calls;
        QList<QByteArray> bodies;
    };
    const QString put = QStringLiteral("PUT v2/avatar/");
    const QString refresh = QStringLiteral("GET v2/avatars");
    const Case cases[] = {
        { "main among others",
          { { "wave", wave }, { "main", main }, { "hug", hug } },
          { put + "main", put + "wave", put + "hug", refresh },
          { main, wave, hug } },
        { "no main",
          { { "wave", wave }, { "hug", hug } },
          { put + "wave", put + "hug", refresh },
          { wave, hug } },
        { "nothing", {}, { refresh }, {} },
        { "a name without bytes",
          { { "main", {} }, { "wave", wave } },
          { put + "wave", refresh },
          { wave } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = network.requests.size();
        busyAtNotices.clear();
        // An upload with nothing to send also succeeds and still refreshes; a name with empty
        // bytes is passed over without failing the rest.
        EXPECT_TRUE(run(store.upload(c.pictures)));
        EXPECT_EQ(callsFrom(from), c.calls);
        QList<QByteArray> bodies;
        for (std::size_t i = from; i < network.requests.size(); ++i) {
            if (network.requests[i].method == "PUT")
                bodies << network.requests[i].bytes;
        }
        EXPECT_EQ(bodies, c.bodies);
        // The first notice comes when the work starts, the second when the new index arrives while
        // the store is still busy, the third when it is done.
        EXPECT_EQ(busyAtNotices, (QList<bool> { true, true, false })) << "busy, the refresh, done";
        EXPECT_FALSE(store.busy());
        EXPECT_TRUE(store.error().isEmpty());
    }

    const std::size_t from = network.requests.size();
    EXPECT_TRUE(run(store.removeMine()));
    // One DELETE of main stands for the whole set; the poses are not deleted one by one.
    EXPECT_EQ(callsFrom(from), (QStringList { QStringLiteral("DELETE v2/avatar/main"), refresh }));
}

TEST_F(AvatarStoreTest, AFailedChangeOfMyPicturesTellsTheRelaysMessage)
{
    const QString message = QStringLiteral("That picture is too large. Pick one under 1 MB.");
    // Main is still accepted by serve(), so the upload fails at its second picture, after one has
    // gone through.
    special = [&message](const FakeRequest &request) -> std::optional<Answer> {
        if (request.operation == QLatin1String("v2/avatar/wave") || (request.method == "DELETE"))
            return Answer::failure(413, message);
        return std::nullopt;
    };
    const AvatarStore::Pictures pictures
        = { { "main", png(Qt::red) }, { "wave", png(Qt::blue) }, { "hug", png(Qt::green) } };
    std::size_t from = network.requests.size();
    EXPECT_FALSE(run(store.upload(pictures)));
    EXPECT_EQ(store.error(), message);
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(callsFrom(from),
              (QStringList { QStringLiteral("PUT v2/avatar/main"),
                             QStringLiteral("PUT v2/avatar/wave") }))
        << "the pictures after the refused one are not sent, and nothing is read again";
    // Just the start and the end: without a refresh there is no notice in between.
    EXPECT_EQ(busyAtNotices, (QList<bool> { true, false }));

    // The next attempt starts without the old message.
    special = nullptr;
    busyAtNotices.clear();
    // Started but not drained, so the checks below see the store while the upload is under way:
    // busy already, and the earlier error gone.
    auto next = testing::start(store.upload({ { "main", png(Qt::red) } }));
    EXPECT_TRUE(store.busy());
    EXPECT_TRUE(store.error().isEmpty());
    drain();
    ASSERT_TRUE(next->done);
    EXPECT_TRUE(*next->value);

    special = [&message](const FakeRequest &request) -> std::optional<Answer> {
        if (request.method == "DELETE")
            return Answer::failure(500, message);
        return std::nullopt;
    };
    from = network.requests.size();
    EXPECT_FALSE(run(store.removeMine()));
    EXPECT_EQ(store.error(), message);
    EXPECT_FALSE(store.busy());
    // A refused removal does not refresh either, so the index keeps what it had.
    EXPECT_EQ(callsFrom(from), QStringList { QStringLiteral("DELETE v2/avatar/main") });
}

TEST_F(AvatarStoreTest, OneChangeOfMyPicturesAtATimeAndNoneWhileSignedOut)
{
    // Keeps the first upload open at its only PUT, so the store stays busy for as long as the test
    // needs.
    held = QStringList { QStringLiteral("v2/avatar/main") };
    auto upload = testing::start(store.upload({ { "main", png(Qt::red) } }));
    drain();
    ASSERT_TRUE(store.busy());
    const int notices0 = notices;
    const std::size_t from = network.requests.size();
    // Both calls have to finish while the first upload is still held: they are refused with false,
    // not queued behind it.
    EXPECT_FALSE(run(store.removeMine()));
    EXPECT_FALSE(run(store.upload({ { "wave", png(Qt::blue) } })));
    EXPECT_EQ(notices, notices0) << "a refusal tells nobody";
    EXPECT_EQ(network.requests.size(), from);
    // The refused calls must not clear the busy state, which belongs to the upload still running.
    EXPECT_TRUE(store.busy());

    // Only the PUT was held; the refresh after it is answered by serve(), so one drain() brings
    // the upload to its end.
    network.releaseOldest(Answer::json({ { "sha", "f00d" } }));
    drain();
    ASSERT_TRUE(upload->done);
    EXPECT_TRUE(*upload->value);
    EXPECT_FALSE(store.busy());

    // Without a relay the changes return false and picturesOf returns an empty list, again with no
    // notice and no request.
    signedIn = false;
    const int notices1 = notices;
    const std::size_t from1 = network.requests.size();
    EXPECT_FALSE(run(store.upload({ { "main", png(Qt::red) } })));
    EXPECT_FALSE(run(store.removeMine()));
    EXPECT_TRUE(run(store.picturesOf(kAnn)).isEmpty());
    EXPECT_EQ(notices, notices1);
    EXPECT_EQ(network.requests.size(), from1);
}

TEST_F(AvatarStoreTest, PicturesOfFetchesEveryListedPictureAndLeavesTheCacheAlone)
{
    index = { { kAnn.toStdString(),
                { { "cheer", "c1" }, { "hug", "g1" }, { "main", "h1" }, { "wave", "w1" } } } };
    const QByteArray main = png(Qt::red);
    const QByteArray wave = png(Qt::blue);
    pictures[kAnn.toLower() + QStringLiteral("/main")] = main;
    pictures[kAnn.toLower() + QStringLiteral("/wave")] = wave;
    // "hug" is missing on the relay; "cheer" fails.
    special = [](const FakeRequest &request) -> std::optional<Answer> {
        if (request.operation.endsWith(QLatin1String("/cheer")))
            return Answer::failure(500, QStringLiteral("Oops"));
        return std::nullopt;
    };
    run(store.refresh());
    const int noticesBefore = notices;
    // Asked by the id in lower case, although the index lists it in upper case.
    const AvatarStore::Pictures got = run(store.picturesOf(kAnn.toLower()));
    // A picture that is missing or fails is left out, and the others are still returned. The raw
    // bytes come back as the relay sent them, not decoded images.
    EXPECT_EQ(got, (AvatarStore::Pictures { { "main", main }, { "wave", wave } }));
    EXPECT_EQ(fetches(kAnn, QStringLiteral("hug")), 1);
    EXPECT_EQ(fetches(kAnn, QStringLiteral("cheer")), 1);
    EXPECT_EQ(notices, noticesBefore);
    EXPECT_TRUE(store.providerFor(kAnn).isNull()) << "the cache is not filled";

    // Taken after the providerFor call above, which starts a fetch of its own that must not count
    // here.
    const std::size_t from = network.requests.size();
    EXPECT_TRUE(run(store.picturesOf(kBen)).isEmpty());
    EXPECT_EQ(network.requests.size(), from) << "nobody listed, nothing asked";
}

TEST(AvatarScope, AViewFindsTheNearestProvidedStore)
{
    testing::FakeClock clock;
    const AvatarStore::RelayGetter none = [] { return nullptr; };
    AvatarStore app(none, clock);
    auto inner = std::make_unique<AvatarStore>(none, clock);
    // The widgets form one chain, root, page, card, picture, with `loose` outside it. Lookups
    // begin at the widget itself and go up through its parents.
    QWidget root;
    auto *page = new QWidget(&root);
    auto *card = new QWidget(page);
    auto *picture = new QWidget(card);
    QWidget loose;

    EXPECT_EQ(AvatarScope::maybeOf(picture), nullptr);
    AvatarScope::provide(&root, &app);
    EXPECT_EQ(AvatarScope::maybeOf(&root), &app);
    EXPECT_EQ(AvatarScope::maybeOf(picture), &app);
    EXPECT_EQ(AvatarScope::maybeOf(&loose), nullptr);
    EXPECT_EQ(AvatarScope::maybeOf(nullptr), nullptr);

    // A nearer store hides the one above it for the card and what is inside it; the page further
    // up still finds the app's.
    AvatarScope::provide(card, inner.get());
    EXPECT_EQ(AvatarScope::maybeOf(picture), inner.get());
    EXPECT_EQ(AvatarScope::maybeOf(card), inner.get());
    EXPECT_EQ(AvatarScope::maybeOf(page), &app);

    // A view moved elsewhere finds the store of its new place.
    picture->setParent(page);
    EXPECT_EQ(AvatarScope::maybeOf(picture), &app);
    picture->setParent(card);

    // Providing null withdraws the card's store, and the lookup goes on up to the root.
    AvatarScope::provide(card, nullptr);
    EXPECT_EQ(AvatarScope::maybeOf(picture), &app);
    AvatarScope::provide(card, inner.get());
    // Unlike a withdrawal, a destroyed store leaves the card's entry in place: the lookup stops
    // there with null and does not go on to the app's store.
    inner.reset();
    EXPECT_EQ(AvatarScope::maybeOf(picture), nullptr) << "a store that went is no store";
}

TEST(AvatarScope, AViewShownInAGraphicsSceneFindsTheStoreAboveTheSceneView)
{
    // The desktop overlay turns its characters on their side that way: the view has no parent
    // widget, only the scene view that shows it.
    testing::FakeClock clock;
    AvatarStore app([] { return nullptr; }, clock);
    QWidget root;
    auto *sceneView = new QGraphicsView(new QGraphicsScene(&root), &root);
    // Has no parent because QGraphicsScene::addWidget takes only top-level widgets. The scene owns
    // it once added.
    auto *person = new QWidget;
    auto *inner = new QWidget(person);
    EXPECT_EQ(AvatarScope::maybeOf(inner), nullptr);
    sceneView->scene()->addWidget(person);
    EXPECT_EQ(AvatarScope::maybeOf(inner), nullptr) << "nothing provided yet";
    AvatarScope::provide(&root, &app);
    // The way up goes from the inner widget to `person`, from there through its scene to the view
    // that shows it, and then to the root.
    EXPECT_EQ(AvatarScope::maybeOf(inner), &app);
    EXPECT_EQ(AvatarScope::maybeOf(person), &app);

    // Has no view, so the way up ends at the scene. Being local, it deletes `alone` when the test
    // ends.
    QGraphicsScene unshown;
    auto *alone = new QWidget;
    unshown.addWidget(alone);
    EXPECT_EQ(AvatarScope::maybeOf(alone), nullptr) << "a scene no view shows has no store";
}

} // namespace
} // namespace df
