// The key directory (each person's current public keys and the ones before), and the backup of
// the account keys locked under the recovery key. Backups are kept as given.

#include "relay_checks.h"
#include "relay_service.h"
#include "secrets.h"

#include <algorithm>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

constexpr int kKeyBytes = 32;
constexpr qsizetype kKidBytes = 12;
// Current and previous keys together; a person replaces keys on a reset, rarely.
constexpr std::size_t kMaxKeyRecords = 32;

Json recordJson(const KeyRecord &record)
{
    return { { "kid", record.kid.toStdString() },
             { "enc", record.enc.toStdString() },
             { "sig", record.sig.toStdString() } };
}

QByteArray fromBase64Url(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1(),
                                  QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

Reply RelayService::keys(const Call &call)
{
    requireNoBody(call.request);
    // Everyone the user may seal for or hear from, and the user.
    Json directory = Json::object();
    for (const QString &person : QStringList { call.userId } + visiblePeople(call.userId)) {
        const KeyDirectoryEntry entry = _relay.keys(person);
        Json previous = Json::array();
        for (const KeyRecord &record : entry.previous)
            previous.push_back(recordJson(record));
        directory[person.toStdString()]
            = { { "current", entry.current ? recordJson(*entry.current) : Json(nullptr) },
                { "previous", std::move(previous) } };
    }
    return Reply::json(200, { { "keys", std::move(directory) } });
}

Reply RelayService::publishKeys(const Call &call)
{
    const Json body = relayBody(
        call.request,
        { { "kid", JsonType::string }, { "enc", JsonType::string }, { "sig", JsonType::string } });
    const QString enc = textField(body, "enc");
    const QString sig = textField(body, "sig");
    if (!isBase64Url(enc, kKeyBytes) || !isBase64Url(sig, kKeyBytes))
        refuse(400, "bad_key", u"Fields enc and sig must be public keys in base64url"_s);
    // The key id is a digest of the two keys; one that does not match would let a reader take
    // the wrong keys for the right ones.
    const QString kid = textField(body, "kid");
    if (kid != base64Url(sha256(fromBase64Url(enc) + fromBase64Url(sig)).left(kKidBytes)))
        refuse(400, "bad_key", u"Field kid does not belong to these keys"_s);
    const KeyDirectoryEntry known = _relay.keys(call.userId);
    const bool seen = (known.current && known.current->kid == kid)
        || std::any_of(known.previous.begin(),
                       known.previous.end(),
                       [&kid](const KeyRecord &record) { return record.kid == kid; });
    if (!seen && known.previous.size() + (known.current ? 1 : 0) >= kMaxKeyRecords)
        refuse(409, "limit_reached", u"This account has replaced its keys too many times."_s);
    _relay.publishKey(call.userId, { kid, enc, sig });
    return Reply::json(200, { { "kid", kid.toStdString() } });
}

Reply RelayService::keyBackup(const Call &call)
{
    requireNoBody(call.request);
    const std::optional<Json> backup = _relay.keyBackup(call.userId);
    return Reply::json(200, { { "backup", backup ? *backup : Json(nullptr) } });
}

Reply RelayService::saveKeyBackup(const Call &call)
{
    const Json body = relayBody(call.request, { { "backup", JsonType::object } });
    _relay.saveKeyBackup(call.userId, body.at("backup"));
    return Reply::json(200, { { "saved", true } });
}

} // namespace df::standin
