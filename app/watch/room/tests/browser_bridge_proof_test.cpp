// The bridge and the extension prove to each other that they hold the key the app wrote into the
// extension's folder; a local process that knows the origin and the ports but not the key gets
// nothing of the film and steers nothing.

#include "bridge_rig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
        EXPECT_EQ(rig.notified, 0);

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
