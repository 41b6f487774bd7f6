#include "dev_service.h"

#include "json_body.h"
#include "pages.h"

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// Ten years: long enough for any run, small enough that expiry sums never overflow.
constexpr long long kMaxLifetimeSeconds = 10LL * 365 * 24 * 3600;

// Reads a number of seconds and refuses with 400 what lies outside 0 to 315360000: 3600 and 0
// pass, -1 and 315360001 do not. The key must be present, since at() throws on a missing one, so
// callers test contains() first.
long long lifetime(const Json &body, const char *key)
{
    const long long value = body.at(key).get<long long>();
    if (value < 0 || value > kMaxLifetimeSeconds)
        failWithMessage(400,
                        u"Field %1 must be from 0 to %2"_s.arg(
                            QString::fromLatin1(key), QString::number(kMaxLifetimeSeconds)));
    return value;
}

} // namespace

DevService::DevService(Store &store, Settings &settings, RequestLog &log, FaultInjector &faults)
    : _store(store)
    , _settings(settings)
    , _log(log)
    , _faults(faults)
{ }

// The handlers capture `this`, so the service must outlive the router's use of them. GET, POST and
// DELETE on one path are separate routes.
void DevService::addRoutes(Router &router)
{
    router.add("GET"_ba, u"/_dev/mail"_s, [this](const Request &) {
        return Reply::html(200, mailPageHtml(_store.mail()));
    });
    router.add("GET"_ba, u"/_dev/mail.json"_s, [this](const Request &) { return mailJson(); });
    router.add("GET"_ba, u"/_dev/requests"_s, [this](const Request &) {
        return Reply::json(200, _log.toJson());
    });
    router.add("DELETE"_ba, u"/_dev/requests"_s, [this](const Request &) {
        _log.clear();
        return Reply::empty(204);
    });
    router.add("GET"_ba, u"/_dev/faults"_s, [this](const Request &) {
        return Reply::json(200, _faults.toJson());
    });
    router.add("POST"_ba, u"/_dev/faults"_s, [this](const Request &r) { return addFault(r); });
    router.add("DELETE"_ba, u"/_dev/faults"_s, [this](const Request &) {
        _faults.clear();
        return Reply::empty(204);
    });
    router.add("GET"_ba, u"/_dev/settings"_s, [this](const Request &) {
        return Reply::json(200, settingsJson());
    });
    router.add(
        "POST"_ba, u"/_dev/settings"_s, [this](const Request &r) { return changeSettings(r); });
}

Reply DevService::mailJson()
{
    // Made an array explicitly: a default Json is null, so with no mail the reply would be null
    // instead of [].
    Json out = Json::array();
    for (const Mail &mail : _store.mail()) {
        out.push_back({ { "to", mail.to.toStdString() },
                        { "kind", mail.kind.toStdString() },
                        { "code", mail.code.toStdString() },
                        { "at", isoTime(mail.sentAtMs).toStdString() } });
    }
    return Reply::json(200, out);
}

Reply DevService::addFault(const Request &request)
{
    // The fields marked false may be left out; "path" may not. Names and JSON types are settled
    // here, and the meaning of the values is left to FaultInjector::fromJson.
    const Json body = readJsonBody(request,
                                   { { "path", JsonType::string },
                                     { "delayMs", JsonType::integer, false },
                                     { "holdMs", JsonType::integer, false },
                                     { "drop", JsonType::boolean, false },
                                     { "status", JsonType::integer, false },
                                     { "body", JsonType::any, false },
                                     { "contentType", JsonType::string, false },
                                     { "bodyBytes", JsonType::integer, false },
                                     { "location", JsonType::string, false },
                                     { "trickle", JsonType::object, false },
                                     { "cutAfter", JsonType::integer, false },
                                     { "withLength", JsonType::boolean, false },
                                     { "times", JsonType::integer, false } });
    // The fault is built from the body before add() is called, so a body that fromJson refuses by
    // throwing adds nothing. The reply lists the injector's faults, not just the new one.
    _faults.add(FaultInjector::fromJson(body));
    return Reply::json(201, _faults.toJson());
}

Reply DevService::changeSettings(const Request &request)
{
    const Json body = readJsonBody(request,
                                   { { "confirmSignups", JsonType::boolean, false },
                                     { "tokenLifetimeSeconds", JsonType::integer, false },
                                     { "codeLifetimeSeconds", JsonType::integer, false },
                                     { "recordDetails", JsonType::boolean, false },
                                     { "clockOffsetSeconds", JsonType::integer, false },
                                     { "iceServers", JsonType::array, false } });
    // Checked in full before anything changes.
    Settings next = _settings;
    // Each field left out keeps the value copied from the current settings, so a body with one
    // field changes that one alone.
    if (body.contains("confirmSignups"))
        next.confirmSignups = body.at("confirmSignups").get<bool>();
    // The cast to int loses nothing: lifetime() lets through at most 315360000, well below the
    // 2147483647 a 32-bit int holds.
    if (body.contains("tokenLifetimeSeconds"))
        next.tokenLifetimeSeconds = static_cast<int>(lifetime(body, "tokenLifetimeSeconds"));
    if (body.contains("codeLifetimeSeconds"))
        next.codeLifetimeSeconds = static_cast<int>(lifetime(body, "codeLifetimeSeconds"));
    if (body.contains("recordDetails"))
        next.recordDetails = body.at("recordDetails").get<bool>();
    // Only forward: turning the clock back would bring expired tokens and codes back to life.
    if (body.contains("clockOffsetSeconds"))
        next.clockOffsetSeconds = lifetime(body, "clockOffsetSeconds");
    if (body.contains("iceServers")) {
        // The field check above asks only for an array, so the elements are looked at here. An
        // empty array passes and leaves no servers.
        for (const Json &server : body.at("iceServers")) {
            if (!server.is_object())
                failWithMessage(400, u"Field iceServers must be a list of objects"_s);
        }
        // The new list replaces the old one whole; nothing is merged.
        next.iceServers = body.at("iceServers");
    }
    // The one place where settings change. A body with a good codeLifetimeSeconds of 60 but
    // iceServers of [1] fails before this, so the 60 is not applied either.
    _settings = next;
    return Reply::json(200, settingsJson());
}

Json DevService::settingsJson() const
{
    // The keys are the ones changeSettings reads, so a new setting needs adding in both places.
    return { { "confirmSignups", _settings.confirmSignups },
             { "tokenLifetimeSeconds", _settings.tokenLifetimeSeconds },
             { "codeLifetimeSeconds", _settings.codeLifetimeSeconds },
             { "recordDetails", _settings.recordDetails },
             { "clockOffsetSeconds", _settings.clockOffsetSeconds },
             { "iceServers", _settings.iceServers } };
}

} // namespace df::standin
