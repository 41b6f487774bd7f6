// The account's devices and the device-link exchange through which a new device receives the
// account's keys from one that has them. Link requests live ten minutes; the payload an existing
// device leaves is sealed for the waiting device and handed over once.

#include "pages.h"
#include "relay_checks.h"
#include "relay_service.h"

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kLinkLifetimeMs = 10 * 60 * 1000;
constexpr int kLookupBytes = 18;
constexpr int kPublicKeyBytes = 32;

} // namespace

Json RelayService::deviceList(const Call &call)
{
    Json out = Json::array();
    for (const DeviceRow &device : _relay.devices(call.userId)) {
        Json item = { { "id", device.id.toStdString() } };
        // Without a name the client shows its own word for a device.
        if (!device.name.isEmpty())
            item["name"] = device.name.toStdString();
        item["platform"] = device.platform.toStdString();
        item["lastSeen"] = isoTime(device.lastSeenMs).toStdString();
        item["current"] = !call.installId.isEmpty() && device.installId == call.installId;
        out.push_back(std::move(item));
    }
    return { { "devices", std::move(out) } };
}

Reply RelayService::devices(const Call &call)
{
    requireNoBody(call.request);
    return Reply::json(200, deviceList(call));
}

Reply RelayService::removeDevice(const Call &call)
{
    requireNoBody(call.request);
    const QString id = call.params.value(0);
    if (!isUpperUuid(id))
        refuse(400, "bad_id", u"The device's id must be in upper case"_s);
    const std::optional<DeviceRow> device = _relay.device(call.userId, id);
    if (!device)
        refuse(404, "not_found", u"No such device on your account."_s);
    // The device is signed out: the sessions it made, and those only it used, end, so neither
    // their access tokens nor their refresh tokens work again, whatever headers come with them.
    // A session another install made stays, but not for this one.
    QStringList sessions = _store.sessionsMadeBy(call.userId, device->installId);
    sessions += _relay.removeDevice(call.userId, *device);
    for (const QString &session : std::as_const(sessions))
        _store.endSession(session);
    return Reply::json(200, deviceList(call));
}

Reply RelayService::deviceLink(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "action", JsonType::string },
                                  { "lookup", JsonType::string },
                                  { "tempPub", JsonType::string, false },
                                  { "payload", JsonType::object, false } });
    const QString action = textField(body, "action");
    const QString lookup = textField(body, "lookup");
    if (!isBase64Url(lookup, kLookupBytes))
        refuse(400, "bad_body", u"Field lookup must be 24 characters of base64url"_s);
    const bool wantsKey = action == u"create"_s;
    const bool wantsPayload = action == u"approve"_s;
    if (!wantsKey && !wantsPayload && action != u"claim"_s && action != u"find"_s)
        refuse(400, "bad_body", u"Field action must be create, claim, find or approve"_s);
    if (body.contains("tempPub") != wantsKey)
        refuse(400, "bad_body", u"Field tempPub goes with create only, and create needs it"_s);
    if (body.contains("payload") != wantsPayload)
        refuse(400, "bad_body", u"Field payload goes with approve only, and approve needs it"_s);

    if (wantsKey) {
        const QString tempPub = textField(body, "tempPub");
        if (!isBase64Url(tempPub, kPublicKeyBytes))
            refuse(400, "bad_body", u"Field tempPub must be a public key in base64url"_s);
        const qint64 expiresAtMs = _relay.nowMs() + kLinkLifetimeMs;
        _relay.putLink(call.userId, lookup, tempPub, expiresAtMs);
        return Reply::json(200, { { "expiresAt", expiresAtMs / 1000 } });
    }
    // Requests are the account's own: another account's lookup is as unknown as an expired one.
    const std::optional<LinkRow> link = _relay.link(call.userId, lookup);
    if (!link)
        refuse(404, "link_gone", u"This link request has expired. Start again with a new code."_s);
    if (action == u"claim"_s) {
        if (!link->payload)
            return Reply::json(200, { { "payload", nullptr } });
        _relay.dropLink(call.userId, lookup);
        return Reply::json(200, { { "payload", *link->payload } });
    }
    if (action == u"find"_s)
        return Reply::json(200, { { "tempPub", link->tempPub.toStdString() } });
    if (link->payload)
        refuse(409, "link_used", u"This link request was already approved."_s);
    _relay.approveLink(call.userId, lookup, body.at("payload"));
    return Reply::json(200, { { "approved", true } });
}

} // namespace df::standin
