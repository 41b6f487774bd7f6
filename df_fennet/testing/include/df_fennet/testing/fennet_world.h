#pragma once
// An assistant store over memory storage, a provider and a friend-send that answer on the fake
// clock, and small rules of its own, for the tests of the store and of every view that shows it.

#include <QMap>
#include <df_core/clock.h>
#include <df_core/random_source.h>
#include <df_fennet/fennet_store.h>
#include <memory>
#include <stdexcept>

namespace df::fennet::testing {

// Rules with short limits and one word per guard, so a test can trip each.
inline QByteArray testRules()
{
    return R"({
  "wordLimit": 30, "draftWordLimit": 20, "maxTokens": 200, "maxTurns": 12,
  "maxChars": 500, "directLimit": 120,
  "replies": { "crisis": "Please talk to someone you trust right now.",
               "secret": "That stays between me and my makers.",
               "topic": "Let's keep to friends and feelings." },
  "patterns": { "crisis": "\\bhopeless\\b", "offTopic": "\\bhomework\\b",
                "secretProbe": "\\bsystem prompt\\b" },
  "base": ["You are Fennet. Answer in at most {limit} words."],
  "modes": { "bf": "Boyfriend advice.", "gf": "Girlfriend advice." },
  "draftTask": "Write a message of at most {draftLimit} words to {to}.",
  "nameLine": "The user is called {name}."
})";
}

class MemoryChat final : public ChatMemory
{
public:
    QCoro::Task<QList<FennetMessage>> load(QString userId) override
    {
        ++loads;
        co_return stored.value(userId);
    }
    QCoro::Task<> save(QString userId, QList<FennetMessage> messages) override
    {
        ++saves;
        stored.insert(userId, messages);
        co_return;
    }
    QCoro::Task<> clear(QString userId) override
    {
        stored.remove(userId);
        co_return;
    }

    QMap<QString, QList<FennetMessage>> stored;
    int loads = 0;
    int saves = 0;
};

class MemorySettings final : public SettingsStore
{
public:
    std::optional<QString> get(const QString &key) const override
    {
        if (!values.contains(key))
            return std::nullopt;
        return values.value(key);
    }
    QCoro::Task<> set(QString key, QString value) override
    {
        ++writes;
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        ++writes;
        values.remove(key);
        co_return;
    }

    QMap<QString, QString> values;
    int writes = 0;
};

// A locked vault fails saving and removing as a locked keychain does, and reads as empty.
class MemoryVault final : public KeyVault
{
public:
    QCoro::Task<std::optional<QString>> load(FennetProviderKind kind) override
    {
        if (locked || !keys.contains(kind))
            co_return std::nullopt;
        co_return keys.value(kind);
    }
    QCoro::Task<> save(QString key, FennetProviderKind kind) override
    {
        if (locked)
            throw std::runtime_error("The keychain is locked");
        keys.insert(kind, key);
        co_return;
    }
    QCoro::Task<> remove(FennetProviderKind kind) override
    {
        if (locked)
            throw std::runtime_error("The keychain is locked");
        keys.remove(kind);
        co_return;
    }

    QMap<FennetProviderKind, QString> keys;
    bool locked = false;
};

// Answers each request after `delay` on the clock with `reply`, or fails with `failure`; with
// `breaks`, throws what no provider failure is (a fault on the way).
class FakeProvider
{
public:
    explicit FakeProvider(Clock &clock)
        : _clock(clock)
    { }

    QCoro::Task<FennetReply> run(FennetRequest request)
    {
        requests.append(request);
        const Millis wait = delay;
        const FennetReply answer = reply;
        const std::optional<QString> failing = failure;
        const bool breaking = breaks;
        co_await sleepFor(_clock, wait);
        if (breaking)
            throw std::logic_error("provider broke");
        if (failing)
            throw FennetError(*failing);
        co_return answer;
    }

    Millis delay { 1000 };
    FennetReply reply { QStringLiteral("Hello from Fennet."), std::nullopt };
    std::optional<QString> failure;
    bool breaks = false;
    QList<FennetRequest> requests;

private:
    Clock &_clock;
};

// The friend-send: after `delay`, records the message or fails with `failure`.
class FakeSends
{
public:
    explicit FakeSends(Clock &clock)
        : _clock(clock)
    { }

    QCoro::Task<> send(QString friendId, QString text)
    {
        const Millis wait = delay;
        const std::optional<QString> failing = failure;
        co_await sleepFor(_clock, wait);
        if (failing)
            throw std::runtime_error(failing->toStdString());
        sent.append({ friendId, text });
    }

    Millis delay { 500 };
    std::optional<QString> failure;
    QList<QPair<QString, QString>> sent;

private:
    Clock &_clock;
};

// Ids from a counter, so each line's id is known.
class CountingRandom final : public RandomSource
{
public:
    void fill(std::span<std::byte> out) override
    {
        for (std::byte &b : out)
            b = std::byte(_next++ & 0xFF);
    }

private:
    unsigned _next = 0;
};

// Everything a store needs, and the store, built on `clock`. Change the settings, the vault or
// the history before calling make() to start from a stored state.
struct FennetWorld
{
    explicit FennetWorld(Clock &clock)
        : clock(clock)
        , rules(FennetRules::fromJson(testRules()))
        , provider(clock)
        , sends(clock)
    { }

    FennetStore &make()
    {
        store = std::make_unique<FennetStore>(
            rules,
            FennetStore::Services {
                history,
                settings,
                vault,
                [this] { return friends; },
                [this] { return userId; },
                [this] { return myName; },
                [this](QString id, QString text) {
                    return sends.send(std::move(id), std::move(text));
                },
                [this]() -> QCoro::Task<QString> { return token(); },
                [this](FennetRequest request) { return provider.run(std::move(request)); } },
            clock,
            random);
        return *store;
    }

    QCoro::Task<QString> token() { co_return QStringLiteral("token-1"); }

    Clock &clock;
    FennetRules rules;
    MemoryChat history;
    MemorySettings settings;
    MemoryVault vault;
    FakeProvider provider;
    FakeSends sends;
    CountingRandom random;
    QList<FennetFriend> friends;
    std::optional<QString> userId = QStringLiteral("U1");
    QString myName = QStringLiteral("Ada");
    std::unique_ptr<FennetStore> store;
};

// A store of the user "U1" over the given storage, asking `provider`; it has no friends, no name
// and no account.
inline std::unique_ptr<FennetStore> storeOver(ChatMemory &history,
                                              SettingsStore &settings,
                                              KeyVault &vault,
                                              FakeProvider &provider,
                                              const FennetRules &rules,
                                              Clock &clock,
                                              RandomSource &random)
{
    return std::make_unique<FennetStore>(
        rules,
        FennetStore::Services {
            history,
            settings,
            vault,
            [] { return QList<FennetFriend> {}; },
            [] { return std::optional<QString>(QStringLiteral("U1")); },
            [] { return QString(); },
            [](QString, QString) -> QCoro::Task<> { co_return; },
            []() -> QCoro::Task<QString> { co_return QString(); },
            [&provider](FennetRequest request) { return provider.run(std::move(request)); } },
        clock,
        random);
}

// A store that nobody talks to, for views that only need one to exist.
struct FennetStandby
{
    FennetWorld world { Clock::system() };
    FennetStore &store = world.make();
};

} // namespace df::fennet::testing
