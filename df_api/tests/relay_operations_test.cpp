#include "failure.h"
#include "relay_support.h"
#include "standin_relay.h"

#include <QBuffer>
#include <QImage>
#include <df_api/relay_client.h>
#include <df_testkit/fake_clock.h>
#include <standin_process.h>

using df::Json;
using df::api::DeviceLinkAction;
using df::api::HistoryKind;
using df::api::MomentTone;
using df::api::RelayClient;
using df::api::RequestDecision;
using df::api::Snapshot;
using df::api::WatchDecision;
using df::testing::await;
using df::testing::failureOf;
using df::testing::FakeSealer;
using df::testing::kInstall;
using df::testing::StandinProcess;
using df::testing::StandinRequest;
using df::testing::StandinUser;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Rows give only the part after this prefix; the loop joins the two before comparing, so "v2/sync"
// is expected as "/functions/v1/relay/v2/sync".
const QString kRelayPath = QStringLiteral("/functions/v1/relay/");
#ifdef Q_OS_WIN
// The expected platform header follows the system the test is built for, so the same table holds
// on Windows and elsewhere.
const QByteArray kPlatform = "windows";
#else
const QByteArray kPlatform = "linux";
#endif

// The headers the client chooses itself, in the order the relay got them.
Headers ownHeaders(const StandinRequest &request)
{
    // Names are matched exactly, case included, and anything else, such as what the HTTP library
    // adds by itself, is dropped. The order of arrival is kept because the result is later
    // compared as a list: the right headers in another order would fail.
    Headers own;
    for (const auto &[name, value] : request.headers) {
        if (name == "Authorization" || name == "Content-Type" || name == "Accept"
            || name.startsWith("X-DF-"))
            own.append({ name, value });
    }
    return own;
}

// These three close the JSON header list and follow Authorization in the picture list. The device
// name is expected percent-encoded, with the space as %20 and the apostrophe left alone.
Headers deviceHeaders()
{
    return { { "X-DF-Device", "Ana's%20laptop" },
             { "X-DF-Platform", kPlatform },
             { "X-DF-Install", kInstall } };
}

// The flag changes just the capabilities value, which gains "e2ee-v1" at its end while a sealer is
// set. Content-Type is expected even on calls without a body, such as the GET rows that use this
// list.
Headers jsonHeaders(bool e2ee)
{
    return Headers { { "Authorization", "Bearer <redacted>" },
                     { "Content-Type", "application/json" },
                     { "Accept", "application/json" },
                     { "X-DF-Capabilities",
                       e2ee ? "partner-greetings-v1,library-v2,e2ee-v1"
                            : "partner-greetings-v1,library-v2" } }
    + deviceHeaders();
}

QByteArray png()
{
    // This constructor leaves the pixels uninitialised, so the fill below is what gives the image
    // defined content.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before the image is saved to it; the encoded PNG then
    // lands in the byte array it wraps.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Turns a QString into a UTF-8 std::string, the form used for the Json values below.
std::string text(const QString &value)
{
    return value.toStdString();
}

// The id of the friend request `user` has received.
QString incomingRequest(StandinProcess &standin, const StandinUser &user)
{
    // Asks the relay directly as the given user, not through the client under test. The first
    // request marked incoming wins, so a caller that needs a certain one must make sure no other
    // is waiting. A status other than 200 and a list without an incoming request both end in the
    // exception, whose text carries the reply.
    const auto [status, body] = standin.relay("GET", QStringLiteral("v2/sync"), user);
    if (status == 200) {
        for (const Json &request : df::parseJson(body).value("requests", Json::array())) {
            if (request.value("direction", "") == "incoming")
                return QString::fromStdString(request.at("id").get<std::string>());
        }
    }
    throw std::runtime_error("no incoming request in " + body.toStdString());
}

void accept(StandinProcess &standin, const StandinUser &user)
{
    // Accepts the first incoming request on the user's behalf, again past the client under test. A
    // refusal throws, so a row is not run on top of a friendship that was never made.
    const Json answer
        = { { "id", text(incomingRequest(standin, user)) }, { "decision", "accept" } };
    const auto [status, body] = standin.relay("POST", QStringLiteral("v2/requests"), user, answer);
    if (status != 200)
        throw std::runtime_error("accepting failed: " + body.toStdString());
}

} // namespace

using RelayOperations = df::testing::StandinRelay;

// Adding a row means finding the right place for it: after the rows that create what it needs, and
// before the ones that block, unfriend or delete the account. Rows that need the sealer must also
// stay between the one that sets it and the one that clears it.
TEST_F(RelayOperations, EveryOperationSendsWhatTheRelayTakes)
{
    // Ana is only created here, without a profile, because the first row of the table registers
    // her through the client. The other three are registered up front so that they can be asked,
    // invited and blocked.
    const StandinUser ana = standin.createUser(QStringLiteral("ana@example.org"));
    const StandinUser bee = standin.registeredUser(QStringLiteral("bee@example.org"), "Bee");
    const StandinUser cy = standin.registeredUser(QStringLiteral("cy@example.org"), "Cy");
    const StandinUser dee = standin.registeredUser(QStringLiteral("dee@example.org"), "Dee");
    auto client = clientFor(ana);
    FakeSealer sealer;
    // Bee and the circle are the two targets the fake sealer is told it can seal for. The second
    // id must stay equal to circleId just below, or the sealed circle row would lose its target.
    sealer.sealable = { bee.id, QStringLiteral("0C1A2B3C-4D5E-4F60-8172-8394A5B6C7D8") };

    const QString circleId = QStringLiteral("0C1A2B3C-4D5E-4F60-8172-8394A5B6C7D8");
    const QString partyId = QStringLiteral("5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D");
    const QString beesParty = QStringLiteral("6B7C8D9E-0F1A-4B2C-9D3E-4F5A6B7C8D9E");
    const QString kLookup(24, u'L');
    // Written in lower case, unlike the party ids, and expected unchanged in the path of the "a
    // reminder done" row.
    const QString beesReminder = QStringLiteral("7c8d9e0f-1a2b-4c3d-8e4f-5a6b7c8d9e0f");
    // The client takes a time in milliseconds here and the body must carry seconds with a
    // fraction: 1893456000250 ms becomes "at": 1893456000.25. The quarter second shows that the
    // fraction is not cut off, and it has an exact binary form, so it prints without rounding
    // noise.
    const QDateTime due = QDateTime::fromMSecsSinceEpoch(1893456000250, Qt::UTC);
    const Json avatar
        = { { "character", "human-1" }, { "style", 0 }, { "traits", Json::object() } };
    const QByteArray picture = png();
    // Filled by the preparation of the "save the profile" row, whose call dereferences it; it is
    // empty until then.
    std::optional<Snapshot> mine;
    // This id and deviceId are still empty while the table is being built. Rows that expect them
    // therefore point at the variable and write "{id}", instead of copying the value too early.
    QString requestId;
    QString deviceId;

    // Rows are filled by position, so the order of the members is part of the table's format. The
    // members with defaults come last and can be left out; a row that needs a later one writes {}
    // for those it skips, as "answer a request" does to reach the late id.
    struct Row
    {
        const char *what;
        std::function<void()> prepare; // before the call, not compared
        // The lambdas are coroutines that capture the test's locals by reference, and a running
        // coroutine still uses its lambda's captures. That holds because the table outlives the
        // loop and each call is finished before the next row starts.
        std::function<QCoro::Task<>()> call;
        QByteArray method;
        QString operation; // the path after the relay's address
        // Compared in its encoded form, without the question mark. Searching for "  de e@x&y  "
        // must give "q=de+e%40x%26y": the outer spaces are trimmed, the inner one becomes a plus,
        // and @ and & are escaped.
        QString query;
        // An empty object is not the same as nothing: Json::object() demands that "{}" is sent, as
        // for "offline", while std::nullopt demands an empty body, as for the GET rows.
        std::optional<Json> body; // nothing: no body
        Headers headers;
        // Bodies made from stored data, checked by their own rule.
        std::function<void(const Json &)> checkBody = {};
        // Raw body for the picture upload, compared byte for byte. When set it takes precedence
        // over the JSON expectation.
        std::optional<QByteArray> bytes = {};
        // The stand-in may refuse what a fake engine made; the request is still compared.
        bool mayBeRefused = false;
        // An id known only once the row runs, written "{id}" in the path and the body.
        const QString *late = nullptr;
    };
    const auto plain = jsonHeaders(false);
    const auto e2ee = jsonHeaders(true);
    // Picture calls carry neither Accept nor the capabilities, and Content-Type appears only on
    // the upload, where it is appended after the device headers because the order counts.
    const Headers picturesHeaders
        = Headers { { "Authorization", "Bearer <redacted>" } } + deviceHeaders();
    const std::vector<Row> rows = {
        { "register",
          {},
          [&]() -> QCoro::Task<> {
              // The same avatar object goes into the call and into the expected body, so the two
              // cannot drift apart.
              Json profile = { { "name", "Ana" }, { "avatar", avatar } };
              co_await client->registerProfile(std::move(profile));
          },
          "POST",
          "v2/register",
          {},
          Json { { "name", "Ana" }, { "avatar", avatar } },
          plain },
        { "sync",
          {},
          [&]() -> QCoro::Task<> { co_await client->sync(); },
          "GET",
          "v2/sync",
          {},
          std::nullopt,
          plain },
        { "offline",
          {},
          [&]() -> QCoro::Task<> { co_await client->offline(); },
          "POST",
          "v2/offline",
          {},
          Json::object(),
          plain },
        { "set the handle",
          {},
          [&]() -> QCoro::Task<> { co_await client->setHandle(QStringLiteral("ana_b")); },
          "PUT",
          "v2/handle",
          {},
          Json { { "handle", "ana_b" } },
          plain },
        { "read the handle",
          {},
          [&]() -> QCoro::Task<> { co_await client->myHandle(); },
          "GET",
          "v2/handle",
          {},
          std::nullopt,
          plain },
        { "find people",
          {},
          [&]() -> QCoro::Task<> { co_await client->findPeople(QStringLiteral("  de e@x&y  ")); },
          "GET",
          "v2/people",
          "q=de+e%40x%26y",
          std::nullopt,
          plain },
        { "ask by e-mail",
          {},
          [&]() -> QCoro::Task<> { co_await client->connectEmail(bee.email); },
          "POST",
          "v2/friends",
          {},
          Json { { "email", text(bee.email) }, { "partner", false } },
          plain },
        { "ask by handle",
          [&] {
              // Gives Dee a handle first, so that the name Ana asks for exists. The call passes "
              // dee " with spaces and the body must hold "dee".
              standin.relay("PUT", QStringLiteral("v2/handle"), dee, { { "handle", "dee" } });
          },
          [&]() -> QCoro::Task<> { co_await client->connectHandle(QStringLiteral(" dee ")); },
          "POST",
          "v2/friends",
          {},
          Json { { "handle", "dee" }, { "partner", false } },
          plain },
        { "ask by code",
          {},
          [&]() -> QCoro::Task<> { co_await client->connectCode(QStringLiteral("K7Q2-99")); },
          "POST",
          "v2/connect",
          {},
          Json { { "code", "K7Q2-99" }, { "partner", false } },
          plain,
          {},
          {},
          true },
        { "answer a request",
          [&] {
              // Cy asks Ana directly, which leaves Ana one incoming request to answer; those she
              // sent to Bee and Dee in earlier rows are outgoing and are passed over by the
              // lookup.
              standin.relay("POST",
                            QStringLiteral("v2/friends"),
                            cy,
                            { { "email", text(ana.email) }, { "partner", false } });
              // Stored before the call runs, so both the call and the "{id}" in the expected body
              // see the same fresh id.
              requestId = incomingRequest(standin, ana);
              // Bee accepts what Ana sent in the "ask by e-mail" row. With Cy accepted by the call
              // itself, both are Ana's friends for the circle, moments and parties that follow.
              accept(standin, bee);
          },
          [&]() -> QCoro::Task<> {
              co_await client->answerRequest(requestId, RequestDecision::accept);
          },
          "POST",
          "v2/requests",
          {},
          Json { { "id", "{id}" }, { "decision", "accept" } },
          plain,
          {},
          {},
          false,
          &requestId },
        { "nickname",
          {},
          [&]() -> QCoro::Task<> { co_await client->setNickname(bee.id, QStringLiteral("Bee")); },
          "PUT",
          "v2/nicknames",
          {},
          Json { { "id", text(bee.id) }, { "nickname", "Bee" } },
          plain },
        { "chat preference",
          {},
          [&]() -> QCoro::Task<> { co_await client->setChatPreference(true, false, bee.id); },
          "PUT",
          "v2/chat-preferences",
          {},
          Json { { "kind", "friend" },
                 { "target", text(bee.id) },
                 { "partner", true },
                 { "pinned", false } },
          plain },
        { "save the profile",
          [&] { mine = await(client->sync()); },
          [&]() -> QCoro::Task<> {
              // Only the name is changed; the other fields have to come from the profile that the
              // preparation has just synced.
              Json changes = { { "name", "Ana B" } };
              co_await client->saveProfile(mine->profile, std::move(changes));
          },
          "PUT",
          "v2/profile",
          {},
          Json::object(),
          plain,
          [&](const Json &body) {
              // The body is built from stored data, so it is checked by rule instead of against a
              // fixed text. The empty object given as the expected body only steers the loop into
              // its JSON branch and is not compared.
              std::vector<std::string> keys;
              for (const auto &[key, value] : body.items())
                  keys.push_back(key);
              // Only the first nine keys and their order are fixed, and further keys may follow.
              // Taking the minimum keeps a shorter list from being padded with empty strings, so a
              // failure shows the keys that were really sent.
              keys.resize(std::min<std::size_t>(keys.size(), 9));
              EXPECT_EQ(keys,
                        std::vector<std::string>({ "name",
                                                   "avatar",
                                                   "paused",
                                                   "privatePreview",
                                                   "state",
                                                   "stateUntil",
                                                   "stateRecipients",
                                                   "shareOnline",
                                                   "nameChosen" }));
              EXPECT_EQ(body.value("name", ""), "Ana B");
              // The avatar was not among the changes, so finding the registered character here
              // shows that the stored profile was carried over.
              EXPECT_EQ(body.at("avatar").at("character"), "human-1");
              // The id and e-mail must not be sent back with the profile.
              EXPECT_FALSE(body.contains("id"));
              EXPECT_FALSE(body.contains("email"));
          } },
        { "save a circle",
          {},
          [&]() -> QCoro::Task<> {
              Json circle = { { "id", text(circleId) },
                              { "name", "Book club" },
                              { "members", { text(bee.id), text(cy.id) } } };
              co_await client->saveCircle(std::move(circle));
          },
          "PUT",
          "v2/circles",
          {},
          Json { { "id", text(circleId) },
                 { "name", "Book club" },
                 { "members", { text(bee.id), text(cy.id) } } },
          plain },
        { "a plain moment with a spark",
          {},
          [&]() -> QCoro::Task<> {
              // The sixth argument is the spark. It is sent as "surprise" and brings a "duration"
              // of 4 with it, although the caller passes no duration.
              co_await client->send(QStringLiteral("hug"),
                                    QStringLiteral("1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"),
                                    bee.id,
                                    QStringLiteral("hi"),
                                    MomentTone::partner,
                                    QStringLiteral("rain"));
          },
          "POST",
          "v2/moments",
          {},
          Json { { "id", "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D" },
                 { "recipient", text(bee.id) },
                 { "gesture", "hug" },
                 { "text", "hi" },
                 { "tone", "partner" },
                 { "surprise", "rain" },
                 { "duration", 4 } },
          plain },
        { "a plain moment without a spark",
          {},
          [&]() -> QCoro::Task<> {
              // Without a spark, both "surprise" and "duration" must be missing altogether. The
              // null text, by contrast, is still sent, as an empty string.
              co_await client->send(QStringLiteral("wave"),
                                    QStringLiteral("2A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"),
                                    bee.id,
                                    QString(),
                                    MomentTone::friendly);
          },
          "POST",
          "v2/moments",
          {},
          Json { { "id", "2A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D" },
                 { "recipient", text(bee.id) },
                 { "gesture", "wave" },
                 { "text", "" },
                 { "tone", "friendly" } },
          plain },
        { "a plain circle moment",
          {},
          [&]() -> QCoro::Task<> {
              // Circle moments carry no tone, so the expected body has just the id, circle,
              // gesture and text.
              co_await client->sendCircle(circleId,
                                          QStringLiteral("cheer"),
                                          QStringLiteral("3A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"),
                                          QStringLiteral("all of you"));
          },
          "POST",
          "v2/circle-moments",
          {},
          Json { { "id", "3A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D" },
                 { "circle", text(circleId) },
                 { "gesture", "cheer" },
                 { "text", "all of you" } },
          plain },
        { "a plain reminder",
          {},
          [&]() -> QCoro::Task<> {
              co_await client->remindFriend(due,
                                            bee.id,
                                            QStringLiteral("4a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"),
                                            QStringLiteral("Tea at five"));
          },
          "POST",
          "v2/reminders",
          {},
          Json { { "id", "4a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d" },
                 { "recipient", text(bee.id) },
                 { "at", 1893456000.25 },
                 { "text", "Tea at five" } },
          plain },
        { "reminders",
          [&] {
              // Bee leaves Ana a reminder under a known id. The row after this one marks that
              // reminder as done, so it depends on this preparation.
              standin.relay("POST",
                            QStringLiteral("v2/reminders"),
                            bee,
                            { { "id", text(beesReminder) },
                              { "recipient", text(ana.id) },
                              { "at", 1893456000.5 },
                              { "text", "Call Bee" } });
          },
          [&]() -> QCoro::Task<> { co_await client->reminders(); },
          "GET",
          "v2/reminders",
          {},
          std::nullopt,
          plain },
        { "a reminder done",
          {},
          [&]() -> QCoro::Task<> { co_await client->reminderDone(beesReminder); },
          "POST",
          "v2/reminders/" + beesReminder + "/done",
          {},
          Json::object(),
          plain },
        { "devices",
          {},
          [&]() -> QCoro::Task<> {
              // Besides checking the request, this keeps the first device's id for the last row of
              // the table. The check for an empty list is needed because front() must not be
              // called on one; the id then stays empty.
              const df::api::DeviceList list = co_await client->devices();
              if (!list.devices.isEmpty())
                  deviceId = list.devices.front().id;
          },
          "GET",
          "v2/devices",
          {},
          std::nullopt,
          plain },
        { "start a party",
          {},
          [&]() -> QCoro::Task<> {
              // The party id is expected as written, in upper case, in this body, but in lower
              // case in the paths of the invite and end rows: "5A6B..." becomes "5a6b...".
              co_await client->startWatchParty(QStringList(bee.id), partyId);
          },
          "POST",
          "v2/watch",
          {},
          Json { { "id", text(partyId) }, { "invite", { text(bee.id) } } },
          plain },
        { "invite to a party",
          {},
          [&]() -> QCoro::Task<> {
              // The party is named by the path alone, so the body holds only the people to invite.
              co_await client->inviteToWatchParty(partyId, QStringList(cy.id));
          },
          "POST",
          "v2/watch/" + partyId.toLower() + "/invite",
          {},
          Json { { "invite", { text(cy.id) } } },
          plain },
        { "answer a party",
          [&] {
              // Bee opens a party and invites Ana, which gives her one she did not start herself
              // and can decline.
              standin.relay("POST",
                            QStringLiteral("v2/watch"),
                            bee,
                            { { "id", text(beesParty) }, { "invite", { text(ana.id) } } });
          },
          [&]() -> QCoro::Task<> {
              co_await client->answerWatchParty(beesParty, WatchDecision::decline);
          },
          "POST",
          "v2/watch/" + beesParty.toLower() + "/respond",
          {},
          Json { { "decision", "decline" } },
          plain },
        { "end a party",
          {},
          [&]() -> QCoro::Task<> { co_await client->endWatchParty(partyId); },
          "POST",
          "v2/watch/" + partyId.toLower() + "/end",
          {},
          Json::object(),
          plain },
        { "call servers",
          {},
          [&]() -> QCoro::Task<> { co_await client->watchIce(); },
          "GET",
          "v2/watch/ice",
          {},
          std::nullopt,
          plain },
        { "key directory",
          {},
          [&]() -> QCoro::Task<> { co_await client->keys(); },
          "GET",
          "v2/keys",
          {},
          std::nullopt,
          plain },
        { "publish keys",
          {},
          [&]() -> QCoro::Task<> {
              // The arguments come in the order enc, kid, sig, while the body lists kid, enc, sig.
              // The different fill letters E and S would expose two swapped values.
              co_await client->publishKeys(
                  QString(43, u'E'), QStringLiteral("kid-1"), QString(43, u'S'));
          },
          "PUT",
          "v2/keys",
          {},
          Json { { "kid", "kid-1" },
                 { "enc", std::string(43, 'E') },
                 { "sig", std::string(43, 'S') } },
          plain,
          {},
          {},
          true },
        { "key backup",
          {},
          [&]() -> QCoro::Task<> { co_await client->keyBackup(); },
          "GET",
          "v2/keys/backup",
          {},
          std::nullopt,
          plain },
        { "save a key backup",
          {},
          [&]() -> QCoro::Task<> {
              // The caller passes the bare backup; the client is expected to wrap it under a
              // "backup" key.
              Json backup = { { "v", 1 } };
              co_await client->saveKeyBackup(std::move(backup));
          },
          "PUT",
          "v2/keys/backup",
          {},
          Json { { "backup", { { "v", 1 } } } },
          plain,
          {},
          {},
          true },
        { "link a device",
          {},
          [&]() -> QCoro::Task<> {
              // Creating a link sends the temporary key and no "payload" key at all, since that
              // argument is left out.
              co_await client->deviceLink(DeviceLinkAction::create, kLookup, QString(43, u'T'));
          },
          "POST",
          "v2/devices/link",
          {},
          Json { { "action", "create" },
                 { "lookup", text(kLookup) },
                 { "tempPub", std::string(43, 'T') } },
          plain },
        { "approve a link",
          {},
          [&]() -> QCoro::Task<> {
              // The approving side is the mirror image: std::nullopt for the temporary key must
              // drop "tempPub" from the body, and the payload is sent instead.
              Json payload = { { "box", "B" } };
              co_await client->deviceLink(
                  DeviceLinkAction::approve, kLookup, std::nullopt, std::move(payload));
          },
          "POST",
          "v2/devices/link",
          {},
          Json { { "action", "approve" },
                 { "lookup", text(kLookup) },
                 { "payload", { { "box", "B" } } } },
          plain,
          {},
          {},
          true },
        { "a sealed moment",
          [&] { client->setSealer(&sealer); },
          [&]() -> QCoro::Task<> {
              // The same method as in the plain moment rows, but a sealer is now set and Bee can
              // be sealed for, so another endpoint is expected. Gesture, text and tone move into
              // the envelope, while the id and recipient stay outside it. The fake sealer leaves
              // the inner JSON readable, which lets the row check its keys and their order.
              co_await client->send(QStringLiteral("hug"),
                                    QStringLiteral("5A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"),
                                    bee.id,
                                    QStringLiteral("hi"),
                                    MomentTone::friendly);
          },
          "POST",
          "v2/sealed-moments",
          {},
          Json { { "id", "5A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D" },
                 { "recipient", text(bee.id) },
                 { "envelope",
                   { { "v", 1 },
                     { "sealed", R"({"gesture":"hug","text":"hi","tone":"friendly"})" } } } },
          e2ee,
          {},
          {},
          true },
        { "a sealed circle moment",
          {},
          [&]() -> QCoro::Task<> {
              // The sealer set by the previous row is still in place, and circleId is on its list.
              // As in the plain form, no tone appears, here inside the envelope.
              co_await client->sendCircle(circleId,
                                          QStringLiteral("hug"),
                                          QStringLiteral("6A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"),
                                          QStringLiteral("hi"));
          },
          "POST",
          "v2/sealed-circle-moments",
          {},
          Json { { "id", "6A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D" },
                 { "circle", text(circleId) },
                 { "envelope", { { "v", 1 }, { "sealed", R"({"gesture":"hug","text":"hi"})" } } } },
          e2ee,
          {},
          {},
          true },
        { "a sealed reminder",
          {},
          [&]() -> QCoro::Task<> {
              // Only the text is sealed; the time stays outside the envelope, in the same seconds
              // form as in the plain reminder.
              co_await client->remindFriend(due,
                                            bee.id,
                                            QStringLiteral("7a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"),
                                            QStringLiteral("Tea"));
          },
          "POST",
          "v2/sealed-reminders",
          {},
          Json { { "id", "7a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d" },
                 { "recipient", text(bee.id) },
                 { "at", 1893456000.25 },
                 { "envelope", { { "v", 1 }, { "sealed", R"({"text":"Tea"})" } } } },
          e2ee,
          {},
          {},
          true },
        { "seal history",
          {},
          [&]() -> QCoro::Task<> {
              // The envelope is made by the caller here and must arrive unchanged, next to the
              // kind and the id. The sealer has to be set still, as the expected headers include
              // the e2ee capability; the next row clears it and the later JSON rows go back to the
              // plain list.
              Json envelope = { { "v", 1 } };
              co_await client->sealHistory(std::move(envelope),
                                           QStringLiteral("1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"),
                                           HistoryKind::direct);
          },
          "POST",
          "v2/sealed-history",
          {},
          Json { { "kind", "direct" },
                 { "id", "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D" },
                 { "envelope", { { "v", 1 } } } },
          e2ee,
          {},
          {},
          true },
        { "upload a picture",
          [&] { client->setSealer(nullptr); },
          [&]() -> QCoro::Task<> { co_await client->putAvatar(QStringLiteral("main"), picture); },
          "PUT",
          "v2/avatar/main",
          {},
          std::nullopt,
          picturesHeaders + Headers { { "Content-Type", "image/png" } },
          {},
          picture },
        { "the picture index",
          {},
          [&]() -> QCoro::Task<> { co_await client->avatarIndex(); },
          "GET",
          "v2/avatars",
          {},
          std::nullopt,
          picturesHeaders },
        { "fetch a picture",
          {},
          [&]() -> QCoro::Task<> { co_await client->fetchAvatar(ana.id, QStringLiteral("main")); },
          "GET",
          "v2/avatar/" + ana.id.toLower() + "/main",
          {},
          std::nullopt,
          picturesHeaders },
        { "delete the picture",
          {},
          [&]() -> QCoro::Task<> { co_await client->deleteAvatar(); },
          "DELETE",
          "v2/avatar/main",
          {},
          std::nullopt,
          picturesHeaders },
        { "block with a reason",
          {},
          [&]() -> QCoro::Task<> { co_await client->block(dee.id, QStringLiteral("spam")); },
          "POST",
          "v2/block",
          {},
          Json { { "id", text(dee.id) }, { "reason", "spam" } },
          plain },
        { "block without one",
          {},
          [&]() -> QCoro::Task<> { co_await client->block(cy.id, std::nullopt); },
          "POST",
          "v2/block",
          {},
          Json { { "id", text(cy.id) } },
          plain },
        { "leave a circle",
          {},
          [&]() -> QCoro::Task<> { co_await client->removeCircle(circleId); },
          "DELETE",
          "v2/circles/" + circleId,
          {},
          std::nullopt,
          plain },
        { "unfriend",
          {},
          [&]() -> QCoro::Task<> { co_await client->disconnect(bee.id); },
          "DELETE",
          "v2/connections/" + bee.id,
          {},
          std::nullopt,
          plain },
        { "delete the account",
          {},
          [&]() -> QCoro::Task<> { co_await client->deleteAccount(); },
          "DELETE",
          "v2/account",
          {},
          std::nullopt,
          plain },
        { "remove a device",
          {},
          [&]() -> QCoro::Task<> { co_await client->removeDevice(deviceId); },
          "DELETE",
          "v2/devices/{id}",
          {},
          std::nullopt,
          plain,
          {},
          {},
          true,
          &deviceId },
    };

    // Has to be on before the first row, because the loop insists on recorded details for the
    // request it compares.
    standin.recordDetails(true);
    for (const Row &row : rows) {
        // Adds the row's name to any failure below, which would otherwise point at the same few
        // lines for the whole table.
        SCOPED_TRACE(row.what);
        if (row.prepare)
            row.prepare();
        // Counted after the preparation, so the requests that it makes are not taken for the
        // client's own.
        const std::size_t before = standin.requests().size();
        auto call = df::testing::start(row.call());
        df::testing::finish(call);
        if (!row.mayBeRefused) {
            // Turns the error into a readable message where it is a DfFailure; other errors get
            // the fixed text instead.
            const auto failure = failureOf(call->error);
            EXPECT_FALSE(call->error)
                << (failure ? failure->message().toStdString() : "not a DfFailure");
        }

        // A copy of the log, kept in a named variable so that the reference to its last entry
        // stays valid for the rest of the pass.
        const std::vector<StandinRequest> log = standin.requests();
        // Exactly one request per call: a silent retry or an extra lookup fails here, and so does
        // a call that sends nothing. Being an assertion, it also ends the whole test, so the rows
        // after it do not run.
        ASSERT_EQ(log.size(), before + 1);
        const StandinRequest &sent = log.back();
        ASSERT_TRUE(sent.hasDetails);
        // Puts the late id in place of "{id}" at comparison time, when the preparation or an
        // earlier row has filled it. The text is taken by value because replace() edits it in
        // place; rows without a late id get it back unchanged.
        const auto withLateId = [&row](QString text) {
            return row.late ? text.replace(QStringLiteral("{id}"), *row.late) : text;
        };
        EXPECT_EQ(sent.method.toUtf8(), row.method);
        EXPECT_EQ(sent.path, kRelayPath + withLateId(row.operation));
        // Rows without a query leave a null QString, which compares equal to an empty one.
        EXPECT_EQ(sent.query, row.query);
        EXPECT_EQ(ownHeaders(sent), row.headers);
        // A request recorded without a body is treated like one with an empty body.
        const QByteArray body = sent.body.value_or(QByteArray());
        // Has to be tested first: the upload row has no JSON expectation, so the next branch would
        // demand an empty body of it.
        if (row.bytes) {
            EXPECT_EQ(body, *row.bytes);
        } else if (!row.body) {
            EXPECT_TRUE(body.isEmpty()) << body.toStdString();
        } else {
            // The parsed body is written out again before comparing, so spacing in the request
            // does not matter, but the order of keys and the form of numbers do. Comparing as text
            // also lets the late id be filled in wherever it stands in the expected body.
            const Json got = df::parseJson(body);
            if (row.checkBody)
                row.checkBody(got);
            else
                EXPECT_EQ(QString::fromStdString(got.dump()),
                          withLateId(QString::fromStdString(row.body->dump()))); // key order too
        }
    }
}
