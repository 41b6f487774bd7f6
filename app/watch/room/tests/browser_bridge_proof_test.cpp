// The bridge and the extension prove to each other that they hold the key the app wrote into the
// extension's folder; a local process that knows the origin and the ports but not the key gets
// nothing of the film and steers nothing.

#include "bridge_rig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <iostream>

using df::BrowserBridge;
using df::Clock;
using df::Json;
using df::Millis;
using namespace df::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray kWrongKey(BrowserBridge::kKeyBytes, 'w');

// What a connection says after its upgrade, given the bridge's key and port and the hello it
// sent: the first message, and the second once the app answered.
struct ProofCase
{
    const char *name;
    std::function<Json(const Handshake &)> first;
    std::function<Json(const Handshake &, const QByteArray &key, quint16 port, const Json &answer)>
        second;
};

Json proofOf(const QByteArray &bytes)
{
    return { { "t", "proof" }, { "proof", bytes.toBase64().toStdString() } };
}

QByteArray appNonce(const Json &answer)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(answer.value("nonce", std::string())));
}

const ProofCase kRefused[] = {
    { "a status before any hello", [](const Handshake &) { return status({}); }, nullptr },
    { "a hello with a short nonce",
      [](const Handshake &h) {
          return Json { { "t", "hello" }, { "nonce", h.nonce.left(16).toBase64().toStdString() } };
      },
      nullptr },
    { "a hello with no nonce",
      [](const Handshake &) {
          return Json { { "t", "hello" } };
      },
      nullptr },
    { "a proof made with another key",
      [](const Handshake &h) { return h.hello(); },
      [](const Handshake &h, const QByteArray &, quint16 port, const Json &answer) {
          return proofOf(BrowserBridge::extensionProof(kWrongKey, port, appNonce(answer), h.nonce));
      } },
    { "a proof for another port, as a relay from an impostor's port would send",
      [](const Handshake &h) { return h.hello(); },
      [](const Handshake &h, const QByteArray &key, quint16 port, const Json &answer) {
          return proofOf(BrowserBridge::extensionProof(key, port + 1, appNonce(answer), h.nonce));
      } },
    { "the app's own proof sent back",
      [](const Handshake &h) { return h.hello(); },
      [](const Handshake &, const QByteArray &, quint16, const Json &answer) {
          return Json { { "t", "proof" }, { "proof", answer.value("proof", std::string()) } };
      } },
    { "the nonces the other way round",
      [](const Handshake &h) { return h.hello(); },
      [](const Handshake &h, const QByteArray &key, quint16 port, const Json &answer) {
          return proofOf(BrowserBridge::extensionProof(key, port, h.nonce, appNonce(answer)));
      } },
    { "a second hello",
      [](const Handshake &h) { return h.hello(); },
      [](const Handshake &h, const QByteArray &, quint16, const Json &) { return h.hello(); } },
    { "a status instead of the proof",
      [](const Handshake &h) { return h.hello(); },
      [](const Handshake &, const QByteArray &, quint16, const Json &) { return status({}); } },
    { "a proof that is no base64",
      [](const Handshake &h) { return h.hello(); },
      [](const Handshake &, const QByteArray &, quint16, const Json &) {
          return Json { { "t", "proof" }, { "proof", "not*base64" } };
      } },
};

// Each wrong step is the connection's last: the bridge closes it, hears none of its film and
// sends it nothing but its own hello; the extension then gets in as ever.
TEST(BridgeProof, ACallerThatCannotProveTheKeyIsClosedAndHearsNothing)
{
    for (const ProofCase &c : kRefused) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const quint16 port = rig.listen();
        FakeExtension caller;
        ASSERT_TRUE(caller.open(port));
        const Handshake handshake { QByteArray(32, 'n') };
        caller.say(c.first(handshake));
        if (c.second) {
            ASSERT_TRUE(caller.hears(1));
            ASSERT_TRUE(handshake.proof(rig.bridge.key(), port, caller.heard.first()))
                << "the app proves itself to whoever says hello";
            caller.say(c.second(handshake, rig.bridge.key(), port, caller.heard.first()));
        }
        ASSERT_TRUE(caller.waitClosed());
        EXPECT_LE(caller.heard.size(), 1);
        rig.bridge.command(QStringLiteral("pause"), Millis(5000));
        rig.bridge.open(kNetflix);
        settle();
        EXPECT_LE(caller.heard.size(), 1);
        EXPECT_FALSE(rig.bridge.connected());
        EXPECT_FALSE(rig.bridge.title());
        EXPECT_EQ(rig.bridge.proving(), 0);
        // Its one change: told as an extension without the key, when it acts as one.
        EXPECT_EQ(rig.notified, rig.bridge.extension() == df::ExtensionState::unproved ? 1 : 0);

        FakeExtension extension;
        ASSERT_TRUE(rig.join(extension));
        rig.tell(extension, status({ { "title", "Mine" } }));
        EXPECT_EQ(rig.bridge.title(), QStringLiteral("Mine"));
    }
}

// A process that listens where the extension looks first, with another key: the extension sees
// its proof fail and tells it nothing.
TEST(BridgeProof, TheAppsProofHoldsOnlyForItsKeyAndPort)
{
    Rig rig;
    const quint16 port = rig.listen();
    FakeExtension extension;
    ASSERT_TRUE(extension.open(port));
    const Handshake handshake { QByteArray(32, 'e') };
    extension.say(handshake.hello());
    ASSERT_TRUE(extension.hears(1));
    const Json answer = extension.heard.first();
    EXPECT_TRUE(handshake.proof(rig.bridge.key(), port, answer));
    EXPECT_FALSE(handshake.proof(kWrongKey, port, answer));
    EXPECT_FALSE(handshake.proof(rig.bridge.key(), port + 1, answer));
    EXPECT_FALSE(Handshake { QByteArray(32, 'f') }.proof(rig.bridge.key(), port, answer))
        << "it answers this hello's nonce only";
}

// Callers that upgrade and never prove anything do not keep the extension out: each has its
// time, only a few wait at once, and the oldest makes way.
TEST(BridgeProof, SilentCallersMakeWayAndRunOutOfTime)
{
    Rig rig;
    const quint16 port = rig.listen();
    std::vector<std::unique_ptr<FakeExtension>> silent;
    for (int i = 0; i < BrowserBridge::kMaxWaiting + 4; ++i) {
        silent.push_back(std::make_unique<FakeExtension>());
        ASSERT_TRUE(silent.back()->open(port)) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return silent[3]->closed; }, kPatienceMs));
    EXPECT_EQ(rig.bridge.proving(), BrowserBridge::kMaxWaiting);
    FakeExtension extension;
    ASSERT_TRUE(rig.join(extension));
    EXPECT_TRUE(silent[4]->waitClosed()) << "the oldest made way";
    EXPECT_FALSE(silent.back()->closed);

    rig.clock.advance(BrowserBridge::kProofLimit);
    for (const auto &s : silent)
        EXPECT_TRUE(s->waitClosed());
    EXPECT_EQ(rig.bridge.proving(), 0);
    EXPECT_TRUE(rig.bridge.connected()) << "the proved connection has no limit";
    EXPECT_FALSE(extension.closed);
}

// A flood of strangers past the proving slots while extensions are half way through the
// handshake: each has said hello and heard the app's answer when the strangers come. The
// newcomers make way, not the extension, and each finishes its proof.
TEST(BridgeProof, PastTheCapAStrangerMakesWayForOneThatSaidHello)
{
    Rig rig;
    const quint16 port = rig.listen();
    constexpr int kHonest = 10;
    int dropped = 0;
    for (int round = 0; round < kHonest; ++round) {
        SCOPED_TRACE(round);
        // Strangers that said hello too, and one that said nothing, hold the other slots.
        std::vector<std::unique_ptr<FakeExtension>> strangers;
        for (int i = 0; i < BrowserBridge::kMaxWaiting - 2; ++i) {
            strangers.push_back(std::make_unique<FakeExtension>());
            ASSERT_TRUE(strangers.back()->open(port));
            strangers.back()->say(Handshake { QByteArray(32, char('a' + i)) }.hello());
            ASSERT_TRUE(strangers.back()->hears(1));
        }
        FakeExtension extension;
        ASSERT_TRUE(extension.open(port));
        const Handshake handshake { QByteArray(32, 'e') };
        extension.say(handshake.hello());
        ASSERT_TRUE(extension.hears(1));
        strangers.push_back(std::make_unique<FakeExtension>());
        ASSERT_TRUE(strangers.back()->open(port));
        const FakeExtension &silent = *strangers.back();
        ASSERT_TRUE(waitUntil([&] { return rig.bridge.proving() == BrowserBridge::kMaxWaiting; },
                              kPatienceMs));

        // The flood: the silent one goes first, then each newcomer is turned away.
        std::vector<std::unique_ptr<FakeExtension>> flood;
        for (int i = 0; i < 12; ++i) {
            flood.push_back(std::make_unique<FakeExtension>());
            flood.back()->dial(port);
        }
        for (const auto &f : flood)
            f->waitOpen();
        EXPECT_TRUE(waitUntil([&] { return silent.closed; }, kPatienceMs));

        const std::optional<Json> proof
            = handshake.proof(rig.bridge.key(), port, extension.heard.first());
        ASSERT_TRUE(proof);
        extension.say(*proof);
        const bool trusted
            = waitUntil([&] { return rig.bridge.connected() || extension.closed; }, kPatienceMs)
            && rig.bridge.connected();
        const auto next = [&] {
            extension.socket.close();
            ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
            rig.clock.advance(BrowserBridge::kProofLimit);
            ASSERT_TRUE(waitUntil([&] { return rig.bridge.proving() == 0; }, kPatienceMs));
        };
        if (!trusted) {
            ++dropped;
            next();
            continue;
        }
        for (int i = 0; i < BrowserBridge::kMaxWaiting - 2; ++i)
            EXPECT_FALSE(strangers[size_t(i)]->closed)
                << "a stranger that said hello keeps its time";
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::count_if(flood.begin(),
                                     flood.end(),
                                     [](const auto &f) {
                                         return f->closed
                                             || f->socket.state()
                                             != QAbstractSocket::ConnectedState;
                                     })
                    == qsizetype(flood.size()) - 1;
            },
            kPatienceMs))
            << "one newcomer took the silent one's place, the others were turned away";
        EXPECT_EQ(rig.bridge.proving(), BrowserBridge::kMaxWaiting - 1);
        next();
    }
    std::cout << "honest proofs dropped under a flood of strangers: " << dropped << " of "
              << kHonest << "\n";
    EXPECT_EQ(dropped, 0);
}

// What a caller does after its upgrade, and whether it was an extension without the app's key:
// one saved before the key (it reports its film at once, or says nothing at all), or one whose
// key is another (the app's proof fails it, and it leaves). A stranger's other ways are not.
struct Caller
{
    const char *name;
    std::function<void(FakeExtension &, Rig &, quint16 port)> act;
    df::ExtensionState after;
};

const Caller kCallers[] = {
    { "an extension from before the key, reporting its film",
      [](FakeExtension &c, Rig &, quint16) { c.say(status({})); },
      df::ExtensionState::unproved },
    { "an extension from before the key, its tab gone",
      [](FakeExtension &c, Rig &, quint16) {
          c.say({ { "t", "tab" } });
      },
      df::ExtensionState::unproved },
    { "an extension from before the key with no film: silent until the limit",
      [](FakeExtension &, Rig &rig, quint16) { rig.clock.advance(BrowserBridge::kProofLimit); },
      df::ExtensionState::unproved },
    { "an extension with another key: the app's proof fails it and it closes",
      [](FakeExtension &c, Rig &, quint16) {
          c.say(Handshake { QByteArray(32, 'k') }.hello());
          ASSERT_TRUE(c.hears(1));
          c.socket.close();
      },
      df::ExtensionState::unproved },
    { "an extension with another key that drops the connection",
      [](FakeExtension &c, Rig &, quint16) {
          c.say(Handshake { QByteArray(32, 'k') }.hello());
          ASSERT_TRUE(c.hears(1));
          c.socket.abort();
      },
      df::ExtensionState::unproved },
    { "a stranger's text",
      [](FakeExtension &c, Rig &, quint16) { c.sayText("GET /"); },
      df::ExtensionState::absent },
    { "a stranger's hello with a short nonce",
      [](FakeExtension &c, Rig &, quint16) {
          c.say({ { "t", "hello" }, { "nonce", "c2hvcnQ=" } });
      },
      df::ExtensionState::absent },
    { "a stranger's proof made with another key",
      [](FakeExtension &c, Rig &, quint16 port) {
          const Handshake h { QByteArray(32, 's') };
          c.say(h.hello());
          ASSERT_TRUE(c.hears(1));
          c.say(proofOf(
              BrowserBridge::extensionProof(kWrongKey, port, appNonce(c.heard[0]), h.nonce)));
      },
      df::ExtensionState::absent },
    { "a stranger that leaves without a word",
      [](FakeExtension &c, Rig &, quint16) { c.socket.close(); },
      df::ExtensionState::absent },
    { "a stranger that said hello and then nothing until the limit",
      [](FakeExtension &c, Rig &rig, quint16) {
          c.say(Handshake { QByteArray(32, 'q') }.hello());
          ASSERT_TRUE(c.hears(1));
          rig.clock.advance(BrowserBridge::kProofLimit);
      },
      df::ExtensionState::absent },
};

// The guide's hint to save the extension again rests on this: the bridge tells an extension
// that could not prove the key from a stranger where the two act differently, until the
// extension with the key comes, and after it left it waits again.
TEST(BridgeProof, AnExtensionWithoutTheKeyIsToldFromAStranger)
{
    for (const Caller &c : kCallers) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const quint16 port = rig.listen();
        FakeExtension caller;
        ASSERT_TRUE(caller.open(port));
        c.act(caller, rig, port);
        ASSERT_TRUE(waitUntil([&] { return rig.bridge.proving() == 0; }, kPatienceMs));
        settle();
        EXPECT_EQ(rig.bridge.extension(), c.after);
        EXPECT_EQ(rig.notified, c.after == df::ExtensionState::unproved ? 1 : 0);
        EXPECT_FALSE(rig.bridge.connected());
        if (c.after != df::ExtensionState::unproved)
            continue;

        // The same again changes nothing.
        FakeExtension again;
        ASSERT_TRUE(again.open(port));
        again.say(status({}));
        ASSERT_TRUE(again.waitClosed());
        settle();
        EXPECT_EQ(rig.notified, 1);

        FakeExtension extension;
        ASSERT_TRUE(rig.join(extension));
        EXPECT_EQ(rig.bridge.extension(), df::ExtensionState::connected);
        extension.socket.close();
        ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
        EXPECT_EQ(rig.bridge.extension(), df::ExtensionState::absent);
    }
}

// The key outlives the app: kept in a file only its user may read, read back as it was, and
// made anew when the file holds no key.
TEST(BridgeKey, IsKeptForThisUserAloneAndReadBack)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("watch/bridge-key.json"));
    const QByteArray made = BrowserBridge::keptKey(path);
    EXPECT_EQ(made.size(), BrowserBridge::kKeyBytes);
    EXPECT_TRUE(privateToItsOwner(path));
    EXPECT_EQ(BrowserBridge::keptKey(path), made) << "the next run has the same key";
    EXPECT_NE(BrowserBridge::keptKey(path + QStringLiteral(".other")), made);

    const BrowserBridge bridge(Clock::system(), {}, made);
    EXPECT_EQ(bridge.key(), made);
    EXPECT_NE(BrowserBridge(Clock::system(), {}).key(), made) << "one of its own without";

    for (const QByteArray &broken :
         { QByteArray("{\"key\":\"c2hvcnQ=\"}"), QByteArray("not json"), QByteArray() }) {
        SCOPED_TRACE(broken.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        file.close();
        const QByteArray fresh = BrowserBridge::keptKey(path);
        EXPECT_EQ(fresh.size(), BrowserBridge::kKeyBytes);
        EXPECT_EQ(BrowserBridge::keptKey(path), fresh);
    }

    // A key that cannot be kept still serves this run.
    const QString blocked = QDir(folder.path()).filePath(QStringLiteral("watch/bridge-key.json/x"));
    EXPECT_EQ(BrowserBridge::keptKey(blocked).size(), BrowserBridge::kKeyBytes);
    EXPECT_THROW(BrowserBridge::writeKey(blocked, made), std::runtime_error);
}

} // namespace
