// The relay store's devices of each user and the pictures kept for them.

#include "relay_store.h"

#include <QSqlQuery>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// Reads columns by position: a query passed here must select id, install_id, name, platform and
// last_seen in that order, and be standing on a row.
DeviceRow readDevice(const QSqlQuery &query)
{
    return { query.value(0).toString(),
             query.value(1).toString(),
             query.value(2).toString(),
             query.value(3).toString(),
             query.value(4).toLongLong() };
}

} // namespace

// Devices

DeviceRow RelayStore::noteDevice(const QString &userId,
                                 const QString &installId,
                                 const QString &sessionId,
                                 const QString &name,
                                 const QString &platform,
                                 const QString &newId)
{
    // A pair seen before is ignored. One install can have several sessions and one session several
    // installs; removeDevice depends on these pairs to tell them apart.
    _store.run(u"INSERT OR IGNORE INTO device_sessions (user_id, install_id, session_id)"
               " VALUES (?, ?, ?)"_s,
               { userId, installId, sessionId });
    // A call without a name or platform leaves what an earlier call told.
    _store.run(u"INSERT INTO devices (id, user_id, install_id, name, platform, last_seen)"
               " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, install_id) DO UPDATE SET"
               " name = CASE WHEN excluded.name = '' THEN name ELSE excluded.name END,"
               " platform = CASE WHEN excluded.platform = '' THEN platform"
               " ELSE excluded.platform END, last_seen = excluded.last_seen"_s,
               { newId, userId, installId, textOrEmpty(name), textOrEmpty(platform), nowMs() });
    // The row is read back because newId counts only for a first sighting. If the install is
    // already stored under id A and the call brings B, the conflict branch leaves A in place and A
    // is returned, along with any name or platform kept from before.
    QSqlQuery query = _store.run(u"SELECT id, install_id, name, platform, last_seen FROM devices"
                                 " WHERE user_id = ? AND install_id = ?"_s,
                                 { userId, installId });
    if (!query.next())
        throw StoreError("a device just written is missing");
    return readDevice(query);
}

// Devices come in the order they were first noted. Later calls update the row in place, so a fresh
// last_seen does not reorder the list.
std::vector<DeviceRow> RelayStore::devices(const QString &userId)
{
    QSqlQuery query = _store.run(u"SELECT id, install_id, name, platform, last_seen FROM devices"
                                 " WHERE user_id = ? ORDER BY rowid"_s,
                                 { userId });
    std::vector<DeviceRow> out;
    while (query.next())
        out.push_back(readDevice(query));
    return out;
}

// The id has to belong to this user; another user's device id gives nullopt, just like an unknown
// one.
std::optional<DeviceRow> RelayStore::device(const QString &userId, const QString &deviceId)
{
    QSqlQuery query = _store.run(u"SELECT id, install_id, name, platform, last_seen FROM devices"
                                 " WHERE user_id = ? AND id = ?"_s,
                                 { userId, deviceId });
    if (!query.next())
        return std::nullopt;
    return readDevice(query);
}

// Forgets the install and returns the sessions that were used from it alone, for the caller to act
// on. If install 1 has S1 and S2 and install 2 has S2, removing install 1 returns only S1.
QStringList RelayStore::removeDevice(const QString &userId, const DeviceRow &device)
{
    // Sessions seen only from this install are its own; one also used elsewhere is not.
    QSqlQuery own = _store.run(u"SELECT session_id FROM device_sessions"
                               " WHERE user_id = ? AND install_id = ? AND session_id NOT IN"
                               " (SELECT session_id FROM device_sessions"
                               " WHERE user_id = ? AND install_id <> ?)"_s,
                               { userId, device.installId, userId, device.installId });
    // The ids must be collected before the deletes below, which remove the very rows the query
    // reads.
    const QStringList sessions = column(own);
    Store::Transaction transaction(_store);
    // This also drops the pairs of shared sessions for this install; their pairs with other
    // installs stay, so those sessions go on there.
    _store.run(u"DELETE FROM device_sessions WHERE user_id = ? AND install_id = ?"_s,
               { userId, device.installId });
    _store.run(u"DELETE FROM devices WHERE user_id = ? AND id = ?"_s, { userId, device.id });
    // The mark is kept apart from the device row and noteDevice does not clear it, so the removal
    // time can still be asked for after the install has been noted again.
    _store.run(u"INSERT OR REPLACE INTO removed_installs (user_id, install_id, removed_at)"
               " VALUES (?, ?, ?)"_s,
               { userId, device.installId, nowMs() });
    transaction.commit();
    return sessions;
}

// Gives nullopt for an install without a removal mark, so callers need not treat some time value
// as "not removed".
std::optional<qint64> RelayStore::installRemovedAtMs(const QString &userId,
                                                     const QString &installId)
{
    QSqlQuery query = _store.run(
        u"SELECT removed_at FROM removed_installs WHERE user_id = ? AND install_id = ?"_s,
        { userId, installId });
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// Pictures

std::optional<Picture> RelayStore::picture(const QString &userId, const QString &name)
{
    QSqlQuery query = _store.run(
        u"SELECT bytes, sha FROM pictures WHERE user_id = ? AND name = ?"_s, { userId, name });
    if (!query.next())
        return std::nullopt;
    return Picture { query.value(0).toByteArray(), query.value(1).toString() };
}

// Stores the sha as handed in, without computing it from the bytes; the caller must keep the two
// in step, since pictureVersions reports the sha alone.
void RelayStore::putPicture(const QString &userId, const QString &name, const Picture &picture)
{
    _store.run(u"INSERT OR REPLACE INTO pictures (user_id, name, bytes, sha) VALUES (?, ?, ?, ?)"_s,
               { userId, name, picture.bytes, picture.sha });
}

// Replaces all of the user's pictures with this one. The delete has to come first, or it would
// take the new picture too, and the transaction keeps the user from being left with none in
// between.
void RelayStore::startPictureSet(const QString &userId, const QString &name, const Picture &picture)
{
    Store::Transaction transaction(_store);
    deletePictures(userId);
    putPicture(userId, name, picture);
    transaction.commit();
}

void RelayStore::deletePicture(const QString &userId, const QString &name)
{
    _store.run(u"DELETE FROM pictures WHERE user_id = ? AND name = ?"_s, { userId, name });
}

void RelayStore::deletePictures(const QString &userId)
{
    _store.run(u"DELETE FROM pictures WHERE user_id = ?"_s, { userId });
}

// Leaves the bytes unread, so versions can be compared cheaply. Sorting by name makes the list
// independent of the order in which pictures were stored.
std::vector<std::pair<QString, QString>> RelayStore::pictureVersions(const QString &userId)
{
    QSqlQuery query = _store.run(
        u"SELECT name, sha FROM pictures WHERE user_id = ? ORDER BY name"_s, { userId });
    return columnPairs(query);
}

} // namespace df::standin
