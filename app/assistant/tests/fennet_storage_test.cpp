// The assistant's storage on this computer: each user's chat and the settings in the
// preferences file, the keys only in secure storage.
#include "assistant/fennet_storage.h"
#include "frame/preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <df_fennet/testing/fennet_world.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace df;
using namespace df::fennet;
using df::testing::await;

namespace {

QString chatOf(const QString &lines)
{
    return QStringLiteral("[") + lines + QStringLiteral("]");
}

TEST(PrefsChat, ReadsAStoredHistoryWholeOrNotAtAll)
{
    const QString good
        = QStringLiteral(R"({"id":"a1b2c3","role":"user","text":"hi","date":1700000000000})");
    struct Row
    {
        const char *what;
        QString stored;
        qsizetype lines;
    };
    const QList<Row> rows {
        { "one line", chatOf(good), 1 },
        { "an object, not an array", good, 0 },
        { "an element that is not an object", chatOf(good + QStringLiteral(",3")), 0 },
        { "a date written as a string",
          chatOf(good
                 + QStringLiteral(
                     R"(,{"id":"b","role":"fennet","text":"yo","date":"1700000000000"})")),
          0 },
        { "a date of 1e300",
          chatOf(QStringLiteral(R"({"id":"b","role":"fennet","text":"yo","date":1e300})")),
          0 },
        { "a missing text", chatOf(QStringLiteral(R"({"id":"b","role":"fennet","date":1})")), 0 },
        { "a draft key of another type",
          chatOf(QStringLiteral(R"({"id":"b","role":"fennet","text":"x","date":1,"draftTo":7})")),
          0 },
        { "null draft keys",
          chatOf(QStringLiteral(R"({"id":"b","role":"fennet","text":"x","date":1,"draftTo":null,)"
                                R"("draftToName":null,"draftState":null})")),
          1 },
        { "not JSON", QStringLiteral("[{\"id\":"), 0 },
        { "nested too deep", QStringLiteral("[[[[[[]]]]]]"), 0 },
        { "empty", QString(), 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PrefsChat::read(row.stored).size(), row.lines);
    }

    // A real number of milliseconds is an instant; null draft keys are no draft.
    const QList<FennetMessage> read = PrefsChat::read(chatOf(
        QStringLiteral(R"({"id":"b","role":"fennet","text":"x","date":1.9e12,"draftTo":null})")));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().date.toMSecsSinceEpoch(), qint64(1'900'000'000'000));
    EXPECT_FALSE(read.first().isDraft());
}

TEST(PrefsChat, DecodesTwoMillionCharactersAndNotOneMore)
{
    const QString head = QStringLiteral(R"([{"id":"a1b2c3","role":"user","text":")");
    const QString tail = QStringLiteral(R"(","date":1700000000000}])");
    const qsizetype room = PrefsChat::kMaxStoredChars - head.size() - tail.size();
    const QString exact = head + QString(room, QLatin1Char('x')) + tail;
    ASSERT_EQ(exact.size(), 2'000'000);
    EXPECT_EQ(PrefsChat::read(exact).size(), 1);
    const QString over = head + QString(room + 1, QLatin1Char('x')) + tail;
    EXPECT_TRUE(PrefsChat::read(over).isEmpty());
}

class AssistantStorageTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("preferences.ini"));
    Preferences prefs { path };
    PrefsChat chat { prefs };

    QByteArray file() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(AssistantStorageTest, KeepsEachUsersChatUnderTheirKey)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    const QList<FennetMessage> lines {
        { QStringLiteral("a1b2c3"),
          QStringLiteral("user"),
          QStringLiteral("hi, \"you\" [x]"),
          when },
        { QStringLiteral("d4e5f6"),
          QStringLiteral("fennet"),
          QStringLiteral("Message for Bo"),
          when,
          QStringLiteral("B1"),
          QStringLiteral("Bo"),
          QStringLiteral("open") },
    };
    await(chat.save(QStringLiteral("U-1_a"), lines));
    EXPECT_EQ(await(chat.load(QStringLiteral("U-1_a"))), lines);
    // A plain line is written with exactly its four keys.
    const Json written = parseJson(prefs.string(QStringLiteral("fennet.chat.U-1_a"))->toUtf8());
    ASSERT_TRUE(written.is_array());
    std::vector<std::string> keys;
    for (const auto &entry : written[0].items())
        keys.push_back(entry.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "role", "text", "date" }));
    EXPECT_EQ(written[0]["date"], 1'700'000'000'123);

    EXPECT_TRUE(await(chat.load(QStringLiteral("U2"))).isEmpty());
    await(chat.clear(QStringLiteral("U-1_a")));
    EXPECT_FALSE(prefs.string(QStringLiteral("fennet.chat.U-1_a")));

    // An id that is not a plain key gets no stored chat at all.
    for (const QString &odd : { QStringLiteral("U/1"),
                                QStringLiteral("U.1"),
                                QStringLiteral(""),
                                QStringLiteral("Ü1"),
                                QStringLiteral("U1\n") }) {
        await(chat.save(odd, lines));
        EXPECT_TRUE(await(chat.load(odd)).isEmpty());
    }
    EXPECT_FALSE(file().contains("Message for Bo"));
}

TEST_F(AssistantStorageTest, KeysLiveOnlyInSecureStorage)
{
    df::testing::FakeClock clock;
    auto storage = std::make_shared<df::testing::MemorySecureStorage>();
    PrefsSettings settings(prefs);
    SecureVault vault(storage);
    fennet::testing::FakeProvider provider(clock);
    provider.delay = df::Millis(0);
    const FennetRules rules = FennetRules::fromJson(fennet::testing::testRules());
    fennet::testing::CountingRandom random;
    const auto owned
        = fennet::testing::storeOver(chat, settings, vault, provider, rules, clock, random);
    FennetStore &store = *owned;
    await(store.init());
    const QString key = QStringLiteral("sk-proj-SECRET-4242-abcdef");
    auto testing
        = df::testing::start(store.connectProvider(FennetProviderKind::openai, key, QString()));
    clock.advance(df::Millis(1));
    df::testing::finish(testing);
    ASSERT_TRUE(*testing->value);
    EXPECT_EQ(storage->entries().value(QStringLiteral("dovelfennet.fennet.openai")), key);
    EXPECT_EQ(prefs.string(QStringLiteral("fennet.provider")), QStringLiteral("openai"));
    EXPECT_EQ(prefs.string(QStringLiteral("fennet.model")), QStringLiteral("gpt-4o-mini"));
    EXPECT_FALSE(file().contains("SECRET"));

    // A locked keychain reads as no key, and its refusal to forget passes on.
    storage->setLocked(true);
    EXPECT_FALSE(await(vault.load(FennetProviderKind::openai)));
    EXPECT_THROW(await(vault.remove(FennetProviderKind::openai)), SecureStorageError);
    // A new key that the locked keychain cannot keep leaves the working connection as it was.
    testing = df::testing::start(store.connectProvider(
        FennetProviderKind::gemini, QStringLiteral("AIza-SECRET-0123"), QString()));
    clock.advance(df::Millis(1));
    df::testing::finish(testing);
    EXPECT_FALSE(*testing->value);
    EXPECT_EQ(store.status(),
              QStringLiteral("Could not use this computer's keychain. Unlock it and try again."));
    EXPECT_EQ(store.provider(), FennetProviderKind::openai);
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(prefs.string(QStringLiteral("fennet.provider")), QStringLiteral("openai"));
    storage->setLocked(false);
    await(store.disconnectProvider());
    EXPECT_TRUE(storage->entries().isEmpty());
    EXPECT_FALSE(prefs.string(QStringLiteral("fennet.provider")));

    // Without secure storage no key is kept anywhere.
    SecureVault none(nullptr);
    EXPECT_THROW(await(none.save(key, FennetProviderKind::gemini)), SecureStorageError);
    EXPECT_FALSE(await(none.load(FennetProviderKind::gemini)));
}

} // namespace
