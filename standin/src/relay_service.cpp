/*
 * Takes the HTTP requests under the relay's prefix and hands each to one RelayService handler. The
 * constructor fills an ordered route table, and addRoutes hooks dispatch and the body limits into
 * the router. For each request, dispatch calls serve, which finds the route, has authorise settle
 * the account and install, checks for a profile where one is needed and marks the caller online
 * before the handler runs. Handlers can therefore rely on a known caller and on path parts that
 * are already decoded.
 */
#include "relay_service.h"

#include "relay_checks.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <df_core/ids.h>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// Measured on the decoded and trimmed name, in the UTF-16 units that QString counts.
constexpr qsizetype kMaxDeviceName = 160;
// Installs per account; more are refused until one is removed.
constexpr std::size_t kMaxDevices = 20;

// Empty parts are kept, so "v2/sync/" has three segments and does not match "v2/sync".
QStringList split(const QString &path)
{
    return path.split(u'/');
}

// The device name arrives percent-encoded; what it decodes to is shown to the user later.
QString deviceName(const Request &request)
{
    const QByteArray raw = request.header("X-DF-Device");
    const QString name = QUrl::fromPercentEncoding(raw).trimmed();
    if (name.size() > kMaxDeviceName)
        refuse(400, "bad_header", u"X-DF-Device is too long"_s);
    // Runs on the decoded text, since a line break sent as %0A looks harmless before decoding.
    // Trimming has already taken white space off both ends, so this concerns what is left inside.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            refuse(400, "bad_header", u"X-DF-Device must not hold control characters"_s);
    }
    return name;
}

// An empty value passes, so the header is optional; only a malformed one is refused.
QString platformName(const Request &request)
{
    static const QRegularExpression form(u"^[a-z]{1,20}$"_s);
    const QString platform = QString::fromLatin1(request.header("X-DF-Platform"));
    if (!platform.isEmpty() && !form.match(platform).hasMatch())
        refuse(400, "bad_header", u"X-DF-Platform must be a platform name such as windows"_s);
    return platform;
}

// An empty result means that the caller named no install, and authorise then leaves out all device
// handling. Capital digits are refused, so one install cannot appear under two spellings.
QString installId(const Request &request)
{
    static const QRegularExpression form(u"^[0-9a-f]{32}$"_s);
    const QString install = QString::fromLatin1(request.header("X-DF-Install"));
    if (!install.isEmpty() && !form.match(install).hasMatch())
        refuse(400, "bad_header", u"X-DF-Install must be 32 lowercase hexadecimal digits"_s);
    return install;
}

} // namespace

RelayService::RelayService(Store &store, const Settings &settings, RandomSource &random)
    : _store(store)
    , _relay(store)
    , _settings(settings)
    , _random(random)
{
    // Routes added through this helper need a profile. Registration is added by hand below with
    // `false`, because its callers do not have one yet.
    const auto route = [this](const char *method, const QString &path, Handler handler) {
        _routes.push_back({ QByteArray(method), split(path), handler, true });
    };
    // Literal paths come before patterns that would also match them.
    _routes.push_back(
        { "POST"_ba, split(u"v2/register"_s), &RelayService::registerProfile, false });
    route("GET", u"v2/sync"_s, &RelayService::sync);
    route("POST", u"v2/offline"_s, &RelayService::offline);
    route("PUT", u"v2/profile"_s, &RelayService::saveProfile);
    route("GET", u"v2/handle"_s, &RelayService::handle);
    route("PUT", u"v2/handle"_s, &RelayService::setHandle);
    route("GET", u"v2/people"_s, &RelayService::findPeople);
    route("DELETE", u"v2/account"_s, &RelayService::deleteAccount);

    route("POST", u"v2/connect"_s, &RelayService::connectCode);
    route("POST", u"v2/friends"_s, &RelayService::connectFriend);
    route("POST", u"v2/requests"_s, &RelayService::answerRequest);
    route("DELETE", u"v2/connections/{}"_s, &RelayService::disconnect);
    route("POST", u"v2/block"_s, &RelayService::block);
    route("PUT", u"v2/nicknames"_s, &RelayService::setNickname);
    route("PUT", u"v2/chat-preferences"_s, &RelayService::setChatPreference);

    route("POST", u"v2/moments"_s, &RelayService::sendMoment);
    route("POST", u"v2/sealed-moments"_s, &RelayService::sendSealedMoment);
    route("POST", u"v2/circle-moments"_s, &RelayService::sendCircleMoment);
    route("POST", u"v2/sealed-circle-moments"_s, &RelayService::sendSealedCircleMoment);
    route("POST", u"v2/sealed-history"_s, &RelayService::sealHistory);
    route("PUT", u"v2/circles"_s, &RelayService::saveCircle);
    route("DELETE", u"v2/circles/{}"_s, &RelayService::removeCircle);
    route("GET", u"v2/reminders"_s, &RelayService::reminders);
    route("POST", u"v2/reminders"_s, &RelayService::remindFriend);
    route("POST", u"v2/sealed-reminders"_s, &RelayService::remindFriendSealed);
    route("POST", u"v2/reminders/{}/done"_s, &RelayService::reminderDone);

    route("GET", u"v2/devices"_s, &RelayService::devices);
    route("POST", u"v2/devices/link"_s, &RelayService::deviceLink);
    route("DELETE", u"v2/devices/{}"_s, &RelayService::removeDevice);

    route("POST", u"v2/watch"_s, &RelayService::startParty);
    route("GET", u"v2/watch/ice"_s, &RelayService::watchIce);
    route("POST", u"v2/watch/{}/invite"_s, &RelayService::inviteToParty);
    route("POST", u"v2/watch/{}/respond"_s, &RelayService::answerParty);
    route("POST", u"v2/watch/{}/end"_s, &RelayService::endParty);

    route("GET", u"v2/keys"_s, &RelayService::keys);
    route("PUT", u"v2/keys"_s, &RelayService::publishKeys);
    route("GET", u"v2/keys/backup"_s, &RelayService::keyBackup);
    route("PUT", u"v2/keys/backup"_s, &RelayService::saveKeyBackup);

    route("GET", u"v2/avatars"_s, &RelayService::avatarIndex);
    // Each "{}" adds one entry to the handler's params, in path order, so this handler gets two.
    route("GET", u"v2/avatar/{}/{}"_s, &RelayService::fetchAvatar);
    route("PUT", u"v2/avatar/{}"_s, &RelayService::putAvatar);
    route("DELETE", u"v2/avatar/{}"_s, &RelayService::deleteAvatar);
}

void RelayService::addRoutes(Router &router)
{
    // The lambda keeps a bare `this`, so the service must outlive the router's use of it.
    router.addPrefix(kPrefix.toString(),
                     [this](const Request &request) { return dispatch(request); });
    // Oversized bodies are refused before they are read, in the relay's shape.
    router.limitBodies({},
                       kPrefix.toString(),
                       qint64(kMaxBodyBytes),
                       relayError(413, "too_large", u"Request body is too large"_s));
    // Uploaded pictures have their own limit and their own refusal. The closing slash keeps
    // "v2/avatars" outside this prefix.
    router.limitBodies(
        "PUT"_ba, kPrefix.toString() + u"v2/avatar/"_s, kMaxPictureBytes, pictureTooLarge());
}

// An HttpError already carries the answer meant for the client and is passed on; its clause stands
// first so that the general one cannot turn it into a 500. Other exceptions are written to stderr,
// and the client sees only a fixed text.
Reply RelayService::dispatch(const Request &request)
{
    try {
        return serve(request);
    } catch (const HttpError &) {
        throw;
    } catch (const std::exception &error) {
        // Store failures land here; their text names tables and constraints, never values.
        std::fprintf(stderr,
                     "df-standin: %s %s failed: %s\n",
                     request.method.constData(),
                     qPrintable(request.path),
                     error.what());
        return relayError(500, "internal", u"Something went wrong on the server. Try again."_s);
    }
}

Reply RelayService::serve(const Request &request)
{
    // Matched on the path as received: an encoded "/" stays inside its segment and fails the
    // check of the id it stands in for.
    const QStringList segments = split(request.path.mid(kPrefix.toString().size()));
    const Route *found = nullptr;
    bool pathKnown = false;
    QStringList params;
    // Looks for the first route that fits both path and method. "{}" takes any one segment,
    // decoded; literal parts are compared as received, with case.
    for (const Route &route : _routes) {
        if (route.pattern.size() != segments.size())
            continue;
        QStringList captured;
        bool matches = true;
        for (qsizetype i = 0; i < segments.size() && matches; ++i) {
            if (route.pattern[i] == u"{}"_s)
                captured.append(QUrl::fromPercentEncoding(segments[i].toUtf8()));
            else
                matches = route.pattern[i] == segments[i];
        }
        if (!matches)
            continue;
        pathKnown = true;
        // A matching path with another method does not end the search. DELETE on v2/devices/link
        // passes over the POST route and reaches v2/devices/{}, with "link" as the captured part.
        if (route.method == request.method) {
            found = &route;
            params = captured;
            break;
        }
    }
    // Answered before the caller is identified: POST on v2/sync gives 405 and an unknown path 404,
    // with or without a token.
    if (!found) {
        if (pathKnown)
            return relayError(405, "method_not_allowed", u"Method not allowed"_s);
        return relayError(404, "not_found", u"No such relay operation"_s);
    }

    const Caller caller = authorise(request);
    if (found->needsProfile && !_relay.profile(caller.userId))
        refuse(404, "no_profile", u"Set up your profile first."_s);
    // Each request that gets this far renews the caller's online time. It must come before the
    // handler, or it would undo what offline records.
    _relay.noteOnline(caller.userId);
    return (this->*(found->handler))(Call { request, caller.userId, caller.installId, params });
}

// Turns the bearer token into an account and, when an install is named, admits and records that
// device. Refusals come before the first write, so a refused call neither binds its session nor
// adds a device.
RelayService::Caller RelayService::authorise(const Request &request)
{
    const QByteArray authorization = request.header("Authorization");
    const QByteArray scheme = "bearer ";
    // The scheme is compared in lower case, but the token is cut from the original header, so its
    // own case survives.
    if (authorization.size() <= scheme.size() || !authorization.toLower().startsWith(scheme))
        refuse(401, "unauthorized", u"Sign in to your account first."_s);
    const QString token = QString::fromUtf8(authorization.mid(scheme.size()).trimmed());
    const std::optional<TokenOwner> owner = _store.accessTokenOwner(token);
    if (!owner)
        refuse(401, "unauthorized", u"Your session has ended. Please sign in again."_s);

    // All three headers are checked even when no install is named, so a malformed device name
    // refuses the request in any case.
    const QString install = installId(request);
    const QString name = deviceName(request);
    const QString platform = platformName(request);
    if (install.isEmpty())
        return { owner->userId, {} };
    // A removed device stays out until it signs in again: sessions from before the removal,
    // refreshed or not, are refused.
    const std::optional<qint64> removedAt = _relay.installRemovedAtMs(owner->userId, install);
    // A session begun in the same millisecond as the removal counts as older. With a removal at
    // 5000, sessions started at 4000 or 5000 are refused and one started at 5001 is let in.
    if (removedAt && owner->sessionStartedMs <= *removedAt)
        refuse(
            401, "device_removed", u"This device was removed from your account. Sign in again."_s);
    const std::vector<DeviceRow> known = _relay.devices(owner->userId);
    // The limit stops only new installs. With 20 devices known, each of them still gets in and a
    // 21st is refused.
    if (known.size() >= kMaxDevices
        && std::none_of(known.begin(), known.end(), [&install](const DeviceRow &device) {
               return device.installId == install;
           }))
        refuse(403,
               "too_many_devices",
               u"This account is on too many devices. Remove one in Settings first."_s);
    _store.bindSessionInstall(owner->sessionId, install);
    _relay.noteDevice(
        owner->userId, install, owner->sessionId, name, platform, newUuidUpper(_random));
    return { owner->userId, install };
}

// Lists the ids of friends first, then of people met only through a circle, each once and without
// the user. People in a shared circle count even when they are not friends.
QStringList RelayService::visiblePeople(const QString &userId)
{
    QStringList people = _relay.friendsOf(userId);
    for (const CircleRow &circle : _relay.circlesOf(userId)) {
        for (const QString &person : QStringList { circle.owner } + circle.members) {
            if (person != userId && !people.contains(person))
                people.append(person);
        }
    }
    return people;
}

} // namespace df::standin
