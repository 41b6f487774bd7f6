// The relay store's key directory, key backups and device-link requests.

#include "relay_store.h"

#include <QSqlQuery>

namespace df::standin {

using namespace Qt::StringLiterals;

// Splits the user's keys into the current one and the previous ones, the latter in the order they
// were first published. A user without keys gets the entry as constructed.
KeyDirectoryEntry RelayStore::keys(const QString &userId)
{
    QSqlQuery query = _store.run(u"SELECT kid, enc, sig, current FROM key_records"
                                 " WHERE user_id = ? ORDER BY rowid"_s,
                                 { userId });
    KeyDirectoryEntry entry;
    while (query.next()) {
        KeyRecord record { query.value(0).toString(),
                           query.value(1).toString(),
                           query.value(2).toString() };
        if (query.value(3).toBool())
            entry.current = std::move(record);
        else
            entry.previous.push_back(std::move(record));
    }
    return entry;
}

// Clearing the mark on all of the user's keys before setting it on one leaves a single current
// key. After K1, K2 and then K1 again, K1 is current and K2 previous.
void RelayStore::publishKey(const QString &userId, const KeyRecord &record)
{
    Store::Transaction transaction(_store);
    _store.run(u"UPDATE key_records SET current = 0 WHERE user_id = ?"_s, { userId });
    // A key published before comes back as it was; its place among the others stays.
    QSqlQuery updated
        = _store.run(u"UPDATE key_records SET current = 1 WHERE user_id = ? AND kid = ?"_s,
                     { userId, record.kid });
    // No match means the kid is new to this user. For a known kid the enc and sig passed in are
    // not written.
    if (updated.numRowsAffected() == 0) {
        _store.run(u"INSERT INTO key_records (user_id, kid, enc, sig, current)"
                   " VALUES (?, ?, ?, ?, 1)"_s,
                   { userId, record.kid, record.enc, record.sig });
    }
    transaction.commit();
}

std::optional<Json> RelayStore::keyBackup(const QString &userId)
{
    QSqlQuery query = _store.run(u"SELECT data FROM key_backups WHERE user_id = ?"_s, { userId });
    if (!query.next())
        return std::nullopt;
    return readJson(query.value(0));
}

void RelayStore::saveKeyBackup(const QString &userId, const Json &backup)
{
    _store.run(u"INSERT OR REPLACE INTO key_backups (user_id, data) VALUES (?, ?)"_s,
               { userId, jsonText(backup) });
}

void RelayStore::putLink(const QString &userId,
                         const QString &lookup,
                         const QString &tempPub,
                         qint64 expiresAtMs)
{
    // Expired requests are never answered again; dropping them keeps the table small.
    _store.run(u"DELETE FROM device_links WHERE expires_at <= ?"_s, { nowMs() });
    // A NULL payload marks the request as not yet approved, which link() passes on as a missing
    // payload.
    _store.run(u"INSERT OR REPLACE INTO device_links"
               " (user_id, lookup, temp_pub, payload, expires_at) VALUES (?, ?, ?, NULL, ?)"_s,
               { userId, lookup, tempPub, expiresAtMs });
}

// An expired request counts as missing even while its row is still there. The limit mirrors the
// cleanup in putLink: with expires_at 5000 the request is found at 4999 and gone at 5000.
std::optional<LinkRow> RelayStore::link(const QString &userId, const QString &lookup)
{
    QSqlQuery query = _store.run(u"SELECT temp_pub, payload FROM device_links"
                                 " WHERE user_id = ? AND lookup = ? AND expires_at > ?"_s,
                                 { userId, lookup, nowMs() });
    if (!query.next())
        return std::nullopt;
    LinkRow row { query.value(0).toString(), std::nullopt };
    if (!query.value(1).isNull())
        row.payload = readJson(query.value(1));
    return row;
}

// Does not check the expiry and does not report whether a request matched, so a caller who needs
// to know must ask link() first. An approval written too late stays hidden, as link() skips
// expired rows.
void RelayStore::approveLink(const QString &userId, const QString &lookup, const Json &payload)
{
    _store.run(u"UPDATE device_links SET payload = ? WHERE user_id = ? AND lookup = ?"_s,
               { jsonText(payload), userId, lookup });
}

void RelayStore::dropLink(const QString &userId, const QString &lookup)
{
    _store.run(u"DELETE FROM device_links WHERE user_id = ? AND lookup = ?"_s, { userId, lookup });
}

} // namespace df::standin
