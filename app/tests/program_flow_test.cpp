// The shipped program end to end, as a newcomer meets it: a private X server with a window
// manager, a private D-Bus session with its own keyring, and the stand-in on the backend address
// the program was built with. The account screen is driven like a person would: clicks and
// typing, found on screenshots.
#include "tests/program_fixture.h"

#include <QUuid>
#include <csignal>
#include <df_crypto/envelope.h>
#include <df_crypto/keys.h>

using namespace df::testing;

TEST_F(ProgramFlow, ANewcomerSignsUpComesBackSignedInAndTheProgramEndsInOrder)
{
    const QString email = QStringLiteral("zoe@example.com");

    // A fresh start (the tour was seen on an earlier install): the account screen, and an
    // install id written once.
    seedPreference(QStringLiteral("df.introSeen"), QStringLiteral("true"));
    QProcess *first = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    ASSERT_TRUE(waitForFields(2)) << "the account screen came up: " << log().toStdString();
    const QString installId = storedInstallId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(installId).hasMatch())
        << installId.toStdString();
    screen(QStringLiteral("program-sign-in"));
    EXPECT_EQ(windowRect().size(), QSize(1280, 720));

    // The narrowest the window goes.
    xdotool({ QStringLiteral("windowsize"),
              visibleWindow(),
              QStringLiteral("600"),
              QStringLiteral("500") });
    ASSERT_TRUE(df::testing::waitUntil([&] { return windowRect().width() == 720; },
                                       df::testing::kPatienceMs))
        << "the window keeps its minimum width";
    ASSERT_TRUE(waitForFields(2));
    screen(QStringLiteral("program-sign-in-narrow"));
    xdotool({ QStringLiteral("windowsize"),
              visibleWindow(),
              QStringLiteral("1280"),
              QStringLiteral("720") });
    ASSERT_TRUE(df::testing::waitUntil([&] { return windowRect().width() == 1280; },
                                       df::testing::kPatienceMs));

    // "New here? Create an account", the last line of the column.
    const std::vector<Block> signIn = blocks();
    ASSERT_FALSE(signIn.empty());
    click(signIn.back().box);
    ASSERT_TRUE(df::testing::waitUntil([&] { return blocks().size() == signIn.size() - 1; },
                                       df::testing::kPatienceMs))
        << "create mode lists one link instead of two";

    // A seven-character password is refused on the screen, with no request at all.
    click(field(0));
    type(email);
    click(field(1));
    type(QStringLiteral("seven77"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForFields(2, true)) << "the error strip shows: " << log().toStdString();
    screen(QStringLiteral("program-create-error"));
    EXPECT_TRUE(requests().isEmpty()) << requests().join(QLatin1Char(' ')).toStdString();

    // Enter twice sends one sign-up; the account waits for its mailed code.
    click(field(1));
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("secret-pass"));
    key(QStringLiteral("Return"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForFields(1)) << "the code form";
    screen(QStringLiteral("program-confirm"));
    EXPECT_EQ(requests().count(QStringLiteral("POST /auth/v1/signup")), 1);

    enterMailedCode(email);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(chooseName()) << "the name prompt: " << log().toStdString();
    ASSERT_TRUE(waitForHome()) << "the home screen";
    ASSERT_TRUE(df::testing::waitUntil(
        [&] { return requests().contains(QStringLiteral("GET /functions/v1/relay/v2/sync")); },
        10000));
    screen(QStringLiteral("program-home"));

    // Every relay call carries the install id.
    const QStringList sent = installHeaders();
    ASSERT_FALSE(sent.isEmpty());
    for (const QString &id : sent)
        EXPECT_EQ(id, installId);

    // No tray here: closing the window says goodbye to the relay and ends the program with 0.
    ASSERT_TRUE(close(first));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(requests().contains(QStringLiteral("POST /functions/v1/relay/v2/offline")));

    // The next start goes straight to the home screen, with the same id.
    _standin->clearRequests();
    QProcess *second = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    ASSERT_TRUE(df::testing::waitUntil(
        [&] { return requests().contains(QStringLiteral("GET /functions/v1/relay/v2/sync")); },
        15000))
        << "the stored sign-in was restored: " << log().toStdString();
    ASSERT_TRUE(waitForHome());
    screen(QStringLiteral("program-restart"));
    for (const QString &request : requests())
        EXPECT_FALSE(request.startsWith(QStringLiteral("POST /auth/v1/")))
            << "no sign-in again: " << request.toStdString();
    EXPECT_EQ(storedInstallId(), installId);
    for (const QString &id : installHeaders())
        EXPECT_EQ(id, installId);

    // Sync replies that break the shape: the program leaves out what it cannot read, or keeps
    // what it had, and stays up.
    const df::Json me = { { "id", "SOMEONE" }, { "name", "Zoe" } };
    const df::Json friendOk = { { "id", "F1" }, { "name", "Fay" } };
    const df::Json broken[] = {
        { { "profile", me }, { "connections", { friendOk, { { "name", "no id" } } } } },
        { { "profile", me },
          { "moments",
            { { { "id", "m1" },
                { "sender", "F1" },
                { "recipient", "SOMEONE" },
                { "gesture", "hug" },
                { "date", "yesterday" } } } } },
        { { "profile", me }, { "circles", { { { "id", "C1" }, { "name", "Pals" } } } } },
        { { "profile", me }, { "connections", { nullptr } }, { "moments", nullptr } },
        { { "profile", { { "name", "nobody" } } } },
    };
    const auto syncs
        = [&] { return int(requests().count(QStringLiteral("GET /functions/v1/relay/v2/sync"))); };
    const int syncsBefore = syncs();
    for (const df::Json &body : broken)
        _standin->addFault(df::Json {
            { "path", "/functions/v1/relay/v2/sync" }, { "status", 200 }, { "body", body } });
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return syncs() >= syncsBefore + int(std::size(broken)) + 1; },
                               df::testing::kPatienceMs))
        << "the syncs went on: " << log().toStdString();
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_GE(log().count(QStringLiteral("unreadable item")), 4) << log().toStdString();
    EXPECT_TRUE(df::testing::waitUntil(
        [&] { return log().count(QStringLiteral("Sync failed")) >= 1; }, df::testing::kPatienceMs));

    // A copy that gets past the program's own lock hands over, and the first opens its window.
    const QString window = visibleWindow();
    xdotool({ QStringLiteral("windowminimize"), window });
    ASSERT_TRUE(df::testing::waitUntil([&] { return visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    QProcess *copy = start("run2");
    ASSERT_TRUE(copy->waitForFinished(kEndPatienceMs));
    EXPECT_EQ(copy->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy->exitCode(), 0);
    EXPECT_TRUE(
        df::testing::waitUntil([&] { return visibleWindow() == window; }, df::testing::kPatienceMs))
        << "the first copy's window is back";
    EXPECT_EQ(logged(QStringLiteral("start xcb")), 2) << "the copy built nothing";
    EXPECT_EQ(second->state(), QProcess::Running);

    // The system's request to end (SIGTERM) also says goodbye to the relay first.
    _standin->clearRequests();
    ::kill(pid_t(second->processId()), SIGTERM);
    ASSERT_TRUE(second->waitForFinished(kEndPatienceMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(requests().contains(QStringLiteral("POST /functions/v1/relay/v2/offline")));

    // A relay that does not answer does not hold the end up: the program ends while the relay
    // still holds its answer, far longer than the program could wait for it.
    // Its own sync, not one the second sent on its way out, says it is signed in and listening.
    _standin->clearRequests();
    QProcess *third = start();
    ASSERT_TRUE(df::testing::waitUntil(
        [&] { return requests().contains(QStringLiteral("GET /functions/v1/relay/v2/sync")); },
        15000));
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    _standin->addFault(
        df::Json { { "path", "/functions/v1/relay/v2/offline" }, { "delayMs", 300000 } });
    ASSERT_TRUE(close(third)) << log().right(6000).toStdString();
    EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third->exitCode(), 0);
}

TEST_F(ProgramFlow, ASignOutTheLockedKeychainRefusedSignsNobodyBackInAtTheNextStart)
{
    const df::testing::StandinUser kim = _standin->createUser(QStringLiteral("kim@example.com"));
    const QString pending = QStringLiteral("df.sessionClearPending");

    seedPreference(QStringLiteral("df.introSeen"), QStringLiteral("true"));
    QProcess *first = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    ASSERT_TRUE(waitForFields(2)) << "the account screen: " << log().toStdString();
    signInWith(kim.email);
    ASSERT_TRUE(saveRecoveryKey()) << "the recovery key: " << log().toStdString();
    ASSERT_TRUE(chooseName()) << "the name prompt: " << log().toStdString();
    ASSERT_TRUE(waitForHome()) << "signed in: " << log().toStdString();
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return storedSessions() == 1; }, df::testing::kPatienceMs))
        << "the sign-in is kept in the keychain";

    // The keyring gets locked; then the service ends the session, which signs the user out.
    lockKeyring();
    ASSERT_EQ(keyringLocked(), true);
    _standin->addFault(
        df::Json { { "path", "/functions/v1/relay/v2/sync" }, { "status", 401 }, { "times", -1 } });
    ASSERT_TRUE(waitForFields(2)) << "the account screen after the sign-out: "
                                  << log().toStdString();
    ASSERT_TRUE(df::testing::waitUntil(
        [&] {
            return log().contains(QStringLiteral("Sign-out could not clear the stored session"));
        },
        15000))
        << log().toStdString();
    EXPECT_EQ(storedSessions(), 1) << "the locked keyring kept the entry";
    ASSERT_TRUE(close(first));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(storedPreference(pending), QStringLiteral("true"));

    // The next login unlocks the keyring, with the stale sign-in still in it.
    _keyring.terminate();
    ASSERT_TRUE(_keyring.waitForFinished(kEndPatienceMs));
    ASSERT_TRUE(startKeyring()) << "the keyring came back unlocked";
    ASSERT_EQ(storedSessions(), 1);
    _standin->clearFaults();
    _standin->clearRequests();

    // The next start clears it first and restores nothing: the account screen.
    QProcess *second = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    ASSERT_TRUE(waitForFields(2)) << "the account screen: " << log().toStdString();
    screen(QStringLiteral("program-after-locked-sign-out"));
    EXPECT_TRUE(
        df::testing::waitUntil([&] { return storedSessions() == 0; }, df::testing::kPatienceMs))
        << "the stored sign-in is gone";
    EXPECT_NE(storedPreference(pending), QStringLiteral("true")) << "the owed clear is done";
    for (const QString &request : requests())
        EXPECT_FALSE(request.startsWith(QStringLiteral("GET /functions/v1/relay/")))
            << "nobody is signed in: " << request.toStdString();
    ASSERT_TRUE(close(second));
    EXPECT_EQ(second->exitCode(), 0);
}

// Sealed moments that came while the program was closed are in the first snapshot of every
// start: once the keys open them they are no news, so no spark plays and no message sounds.
TEST_F(ProgramFlow, SealedMomentsFromWhileAwayPlayNothingAtAnyStart)
{
    const StandinUser ann = _standin->createUser(QStringLiteral("ann@example.com"));
    const StandinUser ben
        = _standin->registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));

    // Ann's first sign-in makes her keys; then Ben and she become friends.
    seedPreference(QStringLiteral("df.introSeen"), QStringLiteral("true"));
    QProcess *first = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    ASSERT_TRUE(waitForFields(2)) << "the account screen: " << log().toStdString();
    signInWith(ann.email);
    ASSERT_TRUE(saveRecoveryKey()) << "the recovery key: " << log().toStdString();
    ASSERT_TRUE(chooseName()) << "the name prompt: " << log().toStdString();
    ASSERT_TRUE(waitForHome()) << "signed in: " << log().toStdString();
    ASSERT_TRUE(df::testing::waitUntil(
        [&] { return requests().contains(QStringLiteral("PUT /functions/v1/relay/v2/keys")); },
        df::testing::kPatienceMs))
        << "Ann's keys are published";
    _standin->makeFriends(ann, ben);
    ASSERT_TRUE(close(first));

    // While Ann is away Ben sends three sealed moments, the last with the Hearts spark.
    const df::crypto::AccountKeys benKeys = df::crypto::AccountKeys::generate();
    df::Json record = benKeys.publicKeys().toJson();
    record["kid"] = benKeys.publicKeys().id().toStdString();
    ASSERT_EQ(_standin->relay("PUT", QStringLiteral("v2/keys"), ben, record).first, 200);
    const auto [status, directory] = _standin->relay("GET", QStringLiteral("v2/keys"), ben);
    ASSERT_EQ(status, 200);
    const df::Json annRecord
        = df::parseJson(directory).at("keys").at(ann.id.toStdString()).at("current");
    const df::crypto::PublicKeys annKeys = df::crypto::PublicKeys::fromJson(annRecord);
    for (int i = 0; i < 3; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        df::Json payload = { { "gesture", "hug" },
                             { "text", "thinking of you " + std::to_string(i) },
                             { "tone", "friendly" } };
        if (i == 2) {
            payload["surprise"] = "hearts";
            payload["duration"] = 4;
        }
        const df::Json envelope = df::crypto::seal(
            payload, { id, ben.id, ann.id }, benKeys, { annKeys, benKeys.publicKeys() });
        const df::Json body = { { "id", id.toStdString() },
                                { "recipient", ann.id.toStdString() },
                                { "envelope", envelope } };
        ASSERT_EQ(_standin->relay("POST", QStringLiteral("v2/sealed-moments"), ben, body).first,
                  200);
    }

    // Each arrival tries the message sound; with no audio output here, it says so in the log.
    const QString sound = QStringLiteral("message sound");
    const QString sync = QStringLiteral("GET /functions/v1/relay/v2/sync");
    const QString again = QStringLiteral("a sign-in after the service ended the session");
    QProcess *program = nullptr;
    for (const QString &when :
         { QStringLiteral("the first start after"), QStringLiteral("the next start"), again }) {
        SCOPED_TRACE(when.toStdString());
        if (when == again) {
            _standin->addFault(df::Json {
                { "path", "/functions/v1/relay/v2/sync" }, { "status", 401 }, { "times", -1 } });
            ASSERT_TRUE(waitForFields(2)) << "signed out: " << log().toStdString();
            _standin->clearFaults();
        }
        _standin->clearRequests();
        const int soundsBefore = log().count(sound);
        const int unreadableBefore = log().count(QStringLiteral("unreadable item"));
        if (when == again) {
            signInWith(ann.email);
        } else {
            program = start();
            ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                               df::testing::kPatienceMs));
        }
        // The keys come into use and everything is fetched again to be opened: the moments are
        // open by the second sync after the key directory at the latest, and a show they queued
        // would cover the window for six seconds from then.
        ASSERT_TRUE(df::testing::waitUntil(
            [&] {
                const QStringList seen = requests();
                const qsizetype keys
                    = seen.indexOf(QStringLiteral("GET /functions/v1/relay/v2/keys"));
                return keys >= 0 && seen.mid(keys).count(sync) >= 3;
            },
            df::testing::kPatienceMs))
            << requests().join(QLatin1Char('\n')).toStdString();
        const bool covered = df::testing::waitUntil([&] { return !homeShows(); }, 3000);
        screen(QStringLiteral("program-sealed-moments-at-start"));
        EXPECT_FALSE(covered) << "a spark show covered the window";
        EXPECT_EQ(log().count(sound), soundsBefore) << log().toStdString();
        EXPECT_EQ(log().count(QStringLiteral("unreadable item")), unreadableBefore);
        // The next start follows a close; the sign-in again happens in the running program.
        if (when != QStringLiteral("the next start")) {
            ASSERT_TRUE(close(program));
        }
    }
}

TEST_F(ProgramFlow, TheInstancePortRaisesTheWindowOnlyForItsOwnRequest)
{
    QProcess *first = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    const QString window = visibleWindow();
    xdotool({ QStringLiteral("windowminimize"), window });
    ASSERT_TRUE(df::testing::waitUntil([&] { return visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));

    // Sends `bytes` to the port and gives whether the app closed the connection.
    const auto sendToPort = [](const QByteArray &bytes) {
        QTcpSocket socket;
        bool closed = false;
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
        socket.connectToHost(QStringLiteral("127.0.0.1"), 47809);
        if (!socket.waitForConnected(df::testing::kPatienceMs))
            return false;
        socket.write(bytes);
        return df::testing::waitUntil([&] { return closed; }, df::testing::kPatienceMs);
    };

    // What any web page can send is refused and raises nothing.
    EXPECT_TRUE(sendToPort("GET /show HTTP/1.1\r\nHost: 127.0.0.1:47809\r\n\r\n"));
    EXPECT_TRUE(sendToPort("GET /show HTTP/1.1\r\nHost: 127.0.0.1:47809\r\n\r\n"));
    df::testing::waitUntil([] { return false; }, 1500);
    EXPECT_TRUE(visibleWindow().isEmpty()) << "the window stays minimised";

    // A million requests on one connection: the first one counts, the connection ends there.
    EXPECT_TRUE(sendToPort(QByteArray("show\n").repeated(1000000)));
    EXPECT_TRUE(df::testing::waitUntil([&] { return visibleWindow() == window; },
                                       df::testing::kPatienceMs));
    xdotool({ QStringLiteral("windowminimize"), window });
    ASSERT_TRUE(df::testing::waitUntil([&] { return visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));

    // A second start still brings the window back.
    QProcess *copy = start("run2");
    ASSERT_TRUE(copy->waitForFinished(df::testing::kPatienceMs));
    EXPECT_EQ(copy->exitCode(), 0);
    EXPECT_TRUE(
        df::testing::waitUntil([&] { return visibleWindow() == window; }, df::testing::kPatienceMs))
        << "the first copy's window is back";
    EXPECT_EQ(first->state(), QProcess::Running);
}
