/*
 * Keeps the relay's data in SQLite: the constructor creates and upgrades the tables, and the
 * methods then turn their arguments into SQL run through the shared Store, with no copy held in
 * memory. Rows come back as structs, built by small readers that take columns by position, so a
 * column list and its reader have to change together. JSON goes in through jsonText and comes out
 * through readJson. A friendship is two mirrored rows, which is why befriend and unfriend do their
 * work once per direction inside one transaction. Moments can be listed as light references or
 * with their data, over the same conditions and order.
 */
#include "relay_store.h"

#include <QSqlQuery>
#include <algorithm>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// These statements run on each construction, so they must stay repeatable; an index has to follow
// the table it covers. IF NOT EXISTS leaves an existing table as it is, so a column added here
// reaches older databases only through a migration in the constructor. SQLite carries out the ON
// DELETE CASCADE clauses only while foreign keys are enabled on the connection. In moments,
// circle_id is NULL for a direct moment and recipient is NULL for a circle moment.
constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS profiles ("
    " user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
    " data TEXT NOT NULL, handle TEXT UNIQUE, invite_code TEXT NOT NULL UNIQUE,"
    " online_at INTEGER, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS friendships ("
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " friend_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " created_at INTEGER NOT NULL, PRIMARY KEY (user_id, friend_id))",
    "CREATE TABLE IF NOT EXISTS friend_requests ("
    " id TEXT PRIMARY KEY, sender TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " recipient TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " partner INTEGER NOT NULL, created_at INTEGER NOT NULL, UNIQUE (sender, recipient))",
    "CREATE TABLE IF NOT EXISTS blocks ("
    " blocker TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " blocked TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " reason TEXT NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY (blocker, blocked))",
    "CREATE TABLE IF NOT EXISTS nicknames ("
    " owner TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " friend_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " nickname TEXT NOT NULL, PRIMARY KEY (owner, friend_id))",
    "CREATE TABLE IF NOT EXISTS chat_preferences ("
    " owner TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " target TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " partner INTEGER NOT NULL, pinned INTEGER NOT NULL, PRIMARY KEY (owner, target))",
    "CREATE TABLE IF NOT EXISTS circles ("
    " id TEXT PRIMARY KEY, owner TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS circle_members ("
    " circle_id TEXT NOT NULL REFERENCES circles(id) ON DELETE CASCADE,"
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " PRIMARY KEY (circle_id, user_id))",
    "CREATE TABLE IF NOT EXISTS moments ("
    " id TEXT PRIMARY KEY, sender TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " recipient TEXT REFERENCES users(id) ON DELETE CASCADE,"
    " circle_id TEXT REFERENCES circles(id) ON DELETE CASCADE,"
    " data TEXT NOT NULL, date_ms INTEGER NOT NULL,"
    " bytes INTEGER NOT NULL DEFAULT 0, revision INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS moments_by_sender ON moments (sender, date_ms)",
    "CREATE INDEX IF NOT EXISTS moments_by_pair ON moments (sender, recipient, date_ms)",
    "CREATE INDEX IF NOT EXISTS moments_by_recipient ON moments (recipient, date_ms)",
    "CREATE INDEX IF NOT EXISTS moments_by_circle ON moments (circle_id, date_ms)",
    "CREATE INDEX IF NOT EXISTS circle_members_by_user ON circle_members (user_id)",
    "CREATE INDEX IF NOT EXISTS circles_by_owner ON circles (owner)",
    "CREATE TABLE IF NOT EXISTS reminders ("
    " id TEXT PRIMARY KEY, sender TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " recipient TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " data TEXT NOT NULL, done INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS devices ("
    " id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " install_id TEXT NOT NULL, name TEXT NOT NULL, platform TEXT NOT NULL,"
    " last_seen INTEGER NOT NULL, UNIQUE (user_id, install_id))",
    "CREATE TABLE IF NOT EXISTS device_sessions ("
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " install_id TEXT NOT NULL, session_id TEXT NOT NULL,"
    " PRIMARY KEY (user_id, install_id, session_id))",
    "CREATE TABLE IF NOT EXISTS removed_installs ("
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " install_id TEXT NOT NULL, removed_at INTEGER NOT NULL, PRIMARY KEY (user_id, install_id))",
    "CREATE TABLE IF NOT EXISTS watch_parties ("
    " id TEXT PRIMARY KEY, host TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS watch_members ("
    " party_id TEXT NOT NULL REFERENCES watch_parties(id) ON DELETE CASCADE,"
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " state TEXT NOT NULL, PRIMARY KEY (party_id, user_id))",
    "CREATE INDEX IF NOT EXISTS watch_members_by_user ON watch_members (user_id, state)",
    "CREATE INDEX IF NOT EXISTS watch_parties_by_host ON watch_parties (host)",
    "CREATE TABLE IF NOT EXISTS key_records ("
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " kid TEXT NOT NULL, enc TEXT NOT NULL, sig TEXT NOT NULL, current INTEGER NOT NULL,"
    " PRIMARY KEY (user_id, kid))",
    "CREATE TABLE IF NOT EXISTS key_backups ("
    " user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS device_links ("
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " lookup TEXT NOT NULL, temp_pub TEXT NOT NULL, payload TEXT,"
    " expires_at INTEGER NOT NULL, PRIMARY KEY (user_id, lookup))",
    "CREATE TABLE IF NOT EXISTS pictures ("
    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, bytes BLOB NOT NULL, sha TEXT NOT NULL, PRIMARY KEY (user_id, name))",
};

// No value means no row matched; a row whose first column is NULL still counts as found and gives
// an empty string.
std::optional<QString> firstText(QSqlQuery &query)
{
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

// readProfile takes these by position, 0 to 4, so a new column belongs at the end or the indices
// there must move.
const QString kProfileColumns = u"user_id, data, handle, invite_code, online_at"_s;

// The query must already stand on a row, so callers call next() first.
ProfileRow readProfile(const QSqlQuery &query)
{
    // NULL has to be told apart before converting: toLongLong() would turn it into 0, a real time
    // in 1970, instead of "not online".
    const QVariant online = query.value(4);
    return { query.value(0).toString(),
             RelayStore::readJson(query.value(1)),
             query.value(2).toString(),
             query.value(3).toString(),
             online.isNull() ? std::nullopt : std::optional(online.toLongLong()) };
}

// The order matches the positions in readMoment.
const QString kMomentColumns = u"id, sender, recipient, circle_id, data"_s;
// The order matches MomentRef's fields as refsOf fills them; rowid becomes `order`, which settles
// ties between moments of the same millisecond.
const QString kRefColumns = u"id, date_ms, rowid, bytes, revision"_s;
// Starts with a space because it is appended straight to a column list. It takes five values: one,
// other, other, one, limit, so that both directions of the conversation match. Without the
// circle_id test the clause would rest on recipient alone to keep circle moments out.
const QString kDirectBetween
    = u" FROM moments WHERE circle_id IS NULL"
      " AND ((sender = ? AND recipient = ?) OR (sender = ? AND recipient = ?))"
      " ORDER BY date_ms DESC, rowid DESC LIMIT ?"_s;
// Takes the circle id and the limit, and sorts as the direct query does, so both kinds of list can
// be handled alike.
const QString kInCircle
    = u" FROM moments WHERE circle_id = ? ORDER BY date_ms DESC, rowid DESC LIMIT ?"_s;

// Keeps the query's order, which for both moment queries is newest first.
std::vector<MomentRef> refsOf(QSqlQuery &query)
{
    std::vector<MomentRef> out;
    while (query.next()) {
        out.push_back({ query.value(0).toString(),
                        query.value(1).toLongLong(),
                        query.value(2).toLongLong(),
                        query.value(3).toLongLong(),
                        query.value(4).toLongLong() });
    }
    return out;
}

// A NULL recipient or circle_id arrives as an empty string, so an empty circleId marks a direct
// moment.
MomentRow readMoment(const QSqlQuery &query)
{
    return { query.value(0).toString(),
             query.value(1).toString(),
             query.value(2).toString(),
             query.value(3).toString(),
             RelayStore::readJson(query.value(4)) };
}

// LIMIT keeps the first rows of the sort, so the query must sort newest first to keep the newest,
// and the result is turned round afterwards. With moments at 10, 20 and 30 and a limit of 2, the
// query gives 30, 20 and the caller gets 20, 30.
std::vector<MomentRow> newestFirstToOldestFirst(QSqlQuery &query)
{
    std::vector<MomentRow> out;
    while (query.next())
        out.push_back(readMoment(query));
    std::reverse(out.begin(), out.end());
    return out;
}

// Expects the columns id, sender, recipient, partner in that order; the three queries that use it
// spell them out themselves.
FriendRequestRow readRequest(const QSqlQuery &query)
{
    return { query.value(0).toString(),
             query.value(1).toString(),
             query.value(2).toString(),
             query.value(3).toBool() };
}

} // namespace

// Writes compact JSON with non-ASCII characters kept as they are. The replace handler puts U+FFFD
// in place of invalid UTF-8, where the default handler would throw in the middle of a save.
QString RelayStore::jsonText(const Json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json RelayStore::readJson(const QVariant &value)
{
    return parseJson(value.toString().toUtf8());
}

// Tests isNull() and not isEmpty(), since only a null string would bind as NULL and break a NOT
// NULL column.
QString RelayStore::textOrEmpty(const QString &text)
{
    return text.isNull() ? u""_s : text;
}

// Runs the query to its end, so the same rows cannot be read from it again.
QStringList RelayStore::column(QSqlQuery &query)
{
    QStringList out;
    while (query.next())
        out.append(query.value(0).toString());
    return out;
}

std::vector<std::pair<QString, QString>> RelayStore::columnPairs(QSqlQuery &query)
{
    std::vector<std::pair<QString, QString>> out;
    while (query.next())
        out.emplace_back(query.value(0).toString(), query.value(1).toString());
    return out;
}

// The tables come first, because the check for older databases below reads the columns of moments
// and needs that table to exist.
RelayStore::RelayStore(Store &store)
    : _store(store)
{
    for (const char *statement : kSchema)
        _store.run(QString::fromLatin1(statement), {});
    // Databases from before moments kept their size and revision gain both.
    QSqlQuery columns = _store.run(u"SELECT name FROM pragma_table_info('moments')"_s, {});
    // A moments table just created from kSchema already has the column, so the upgrade is skipped
    // for it and on later starts.
    if (!column(columns).contains(u"bytes"_s)) {
        // SQLite adds a NOT NULL column to a table only with a default that is not NULL, so the 0
        // is required here.
        _store.run(u"ALTER TABLE moments ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0"_s, {});
        _store.run(u"ALTER TABLE moments ADD COLUMN revision INTEGER NOT NULL DEFAULT 0"_s, {});
        // Gives the moments already stored their real size in place of the default 0. The cast
        // matters because length() counts characters in text but bytes in a blob: the JSON string
        // "é" with its quotes is 3 characters and 4 bytes, and insertMoment records bytes.
        _store.run(u"UPDATE moments SET bytes = length(CAST(data AS BLOB))"_s, {});
    }
}

// Profiles

std::optional<ProfileRow> RelayStore::profile(const QString &userId)
{
    QSqlQuery query = _store.run(
        u"SELECT "_s + kProfileColumns + u" FROM profiles WHERE user_id = ?"_s, { userId });
    if (!query.next())
        return std::nullopt;
    return readProfile(query);
}

// A plain INSERT: a second profile for the same user, or a handle or invite code already in use,
// breaks a constraint of the table, so callers need free values beforehand.
void RelayStore::insertProfile(const ProfileRow &row)
{
    // The new profile starts as online now; row.onlineAtMs is not used.
    _store.run(u"INSERT INTO profiles (user_id, data, handle, invite_code, online_at, created_at)"
               " VALUES (?, ?, ?, ?, ?, ?)"_s,
               { row.userId, jsonText(row.data), row.handle, row.inviteCode, nowMs(), nowMs() });
}

// Replaces the whole JSON, so keys missing from `data` are gone afterwards. For a user without a
// profile it changes nothing.
void RelayStore::saveProfileData(const QString &userId, const Json &data)
{
    _store.run(u"UPDATE profiles SET data = ? WHERE user_id = ?"_s, { jsonText(data), userId });
}

// The handle column is UNIQUE, so a handle held by someone else breaks the constraint;
// userWithHandle tells beforehand whether it is taken.
void RelayStore::setHandle(const QString &userId, const QString &handle)
{
    _store.run(u"UPDATE profiles SET handle = ? WHERE user_id = ?"_s, { handle, userId });
}

// The comparison is case-sensitive, so the handle must be given in the lower-case form in which it
// is kept.
std::optional<QString> RelayStore::userWithHandle(const QString &handle)
{
    QSqlQuery query = _store.run(u"SELECT user_id FROM profiles WHERE handle = ?"_s, { handle });
    return firstText(query);
}

std::optional<QString> RelayStore::userWithInviteCode(const QString &code)
{
    QSqlQuery query = _store.run(u"SELECT user_id FROM profiles WHERE invite_code = ?"_s, { code });
    return firstText(query);
}

// With LIKE, the prefix "a_b" would also find "axb"; here substr("axb", 1, 3) is compared with
// "a_b" and fails. An empty, non-null prefix matches every handle, leaving only the limit to bound
// the result.
std::vector<ProfileRow> RelayStore::handlesStartingWith(const QString &prefix, int limit)
{
    // A comparison of the first characters, not LIKE: "_" is a handle character and a wildcard.
    QSqlQuery query = _store.run(u"SELECT "_s + kProfileColumns
                                     + u" FROM profiles WHERE substr(handle, 1, ?) = ?"
                                       " ORDER BY handle LIMIT ?"_s,
                                 { prefix.size(), prefix, limit });
    std::vector<ProfileRow> out;
    while (query.next())
        out.push_back(readProfile(query));
    return out;
}

void RelayStore::noteOnline(const QString &userId)
{
    _store.run(u"UPDATE profiles SET online_at = ? WHERE user_id = ?"_s, { nowMs(), userId });
}

// NULL, not 0, is what readProfile turns into "no online time".
void RelayStore::noteOffline(const QString &userId)
{
    _store.run(u"UPDATE profiles SET online_at = NULL WHERE user_id = ?"_s, { userId });
}

// Friends, requests and blocks

bool RelayStore::areFriends(const QString &a, const QString &b)
{
    // Looking in one direction is enough, because befriend writes both rows and unfriend deletes
    // both.
    QSqlQuery query
        = _store.run(u"SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?"_s, { a, b });
    return query.next();
}

// rowid settles the order of friendships that began in the same millisecond.
QStringList RelayStore::friendsOf(const QString &userId)
{
    QSqlQuery query = _store.run(
        u"SELECT friend_id FROM friendships WHERE user_id = ? ORDER BY created_at, rowid"_s,
        { userId });
    return column(query);
}

// For a and b the loop handles (a, b) and then (b, a), so requests that crossed, one from each
// side, are both cleared.
void RelayStore::befriend(const QString &a, const QString &b)
{
    Store::Transaction transaction(_store);
    // Read once, so both directions carry the same start time.
    const qint64 now = nowMs();
    for (const auto &[one, other] : { std::pair(a, b), std::pair(b, a) }) {
        // OR IGNORE lets the call be repeated: an existing friendship keeps its created_at, and
        // with it its place in friendsOf.
        _store.run(u"INSERT OR IGNORE INTO friendships (user_id, friend_id, created_at)"
                   " VALUES (?, ?, ?)"_s,
                   { one, other, now });
        _store.run(u"DELETE FROM friend_requests WHERE sender = ? AND recipient = ?"_s,
                   { one, other });
    }
    transaction.commit();
}

// Pending requests stay untouched here; block removes them itself.
void RelayStore::unfriend(const QString &a, const QString &b)
{
    Store::Transaction transaction(_store);
    for (const auto &[one, other] : { std::pair(a, b), std::pair(b, a) }) {
        _store.run(u"DELETE FROM friendships WHERE user_id = ? AND friend_id = ?"_s,
                   { one, other });
        _store.run(u"DELETE FROM nicknames WHERE owner = ? AND friend_id = ?"_s, { one, other });
        _store.run(u"DELETE FROM chat_preferences WHERE owner = ? AND target = ?"_s,
                   { one, other });
    }
    transaction.commit();
}

std::optional<FriendRequestRow> RelayStore::friendRequest(const QString &id)
{
    QSqlQuery query = _store.run(
        u"SELECT id, sender, recipient, partner FROM friend_requests WHERE id = ?"_s, { id });
    if (!query.next())
        return std::nullopt;
    return readRequest(query);
}

// The direction counts: a request from b to a is not found when asking for a to b. UNIQUE (sender,
// recipient) means there is at most one row.
std::optional<FriendRequestRow> RelayStore::pendingRequest(const QString &sender,
                                                           const QString &recipient)
{
    QSqlQuery query = _store.run(u"SELECT id, sender, recipient, partner FROM friend_requests"
                                 " WHERE sender = ? AND recipient = ?"_s,
                                 { sender, recipient });
    if (!query.next())
        return std::nullopt;
    return readRequest(query);
}

// A second request in the same direction breaks UNIQUE (sender, recipient), so look with
// pendingRequest first. One in the opposite direction is accepted by the table.
void RelayStore::insertRequest(const FriendRequestRow &row)
{
    _store.run(u"INSERT INTO friend_requests (id, sender, recipient, partner, created_at)"
               " VALUES (?, ?, ?, ?, ?)"_s,
               { row.id, row.sender, row.recipient, row.partner, nowMs() });
}

void RelayStore::deleteRequest(const QString &id)
{
    _store.run(u"DELETE FROM friend_requests WHERE id = ?"_s, { id });
}

// Both kinds come in one list; compare `sender` with the user to tell sent from received.
std::vector<FriendRequestRow> RelayStore::requestsOf(const QString &userId)
{
    QSqlQuery query = _store.run(u"SELECT id, sender, recipient, partner FROM friend_requests"
                                 " WHERE sender = ? OR recipient = ? ORDER BY created_at, rowid"_s,
                                 { userId, userId });
    std::vector<FriendRequestRow> out;
    while (query.next())
        out.push_back(readRequest(query));
    return out;
}

bool RelayStore::blockedEitherWay(const QString &a, const QString &b)
{
    QSqlQuery query = _store.run(u"SELECT 1 FROM blocks WHERE (blocker = ? AND blocked = ?)"
                                 " OR (blocker = ? AND blocked = ?)"_s,
                                 { a, b, b, a });
    return query.next();
}

void RelayStore::block(const QString &blocker, const QString &blocked, const QString &reason)
{
    // unfriend commits its own transaction before the one below begins.
    unfriend(blocker, blocked);
    Store::Transaction transaction(_store);
    // When A blocks B, the first pass drops A's request to B and A's seats in B's circles, and the
    // second does the reverse. Circles owned by a third person keep both as members.
    for (const auto &[one, other] : { std::pair(blocker, blocked), std::pair(blocked, blocker) }) {
        _store.run(u"DELETE FROM friend_requests WHERE sender = ? AND recipient = ?"_s,
                   { one, other });
        // Neither stays a member of a circle the other owns.
        _store.run(u"DELETE FROM circle_members WHERE user_id = ? AND circle_id IN"
                   " (SELECT id FROM circles WHERE owner = ?)"_s,
                   { one, other });
    }
    // Blocking the same person again renews the reason and the time instead of failing on the
    // primary key. Only this direction is recorded; blockedEitherWay looks at both.
    _store.run(u"INSERT OR REPLACE INTO blocks (blocker, blocked, reason, created_at)"
               " VALUES (?, ?, ?, ?)"_s,
               { blocker, blocked, textOrEmpty(reason), nowMs() });
    transaction.commit();
}

void RelayStore::setNickname(const QString &owner, const QString &friendId, const QString &nickname)
{
    if (nickname.isEmpty()) {
        _store.run(u"DELETE FROM nicknames WHERE owner = ? AND friend_id = ?"_s,
                   { owner, friendId });
        return;
    }
    // OR REPLACE deletes the old row and inserts a new one with a new rowid, so a changed nickname
    // can move in the list that nicknames sorts by rowid.
    _store.run(u"INSERT OR REPLACE INTO nicknames (owner, friend_id, nickname) VALUES (?, ?, ?)"_s,
               { owner, friendId, nickname });
}

std::vector<std::pair<QString, QString>> RelayStore::nicknames(const QString &owner)
{
    QSqlQuery query = _store.run(
        u"SELECT friend_id, nickname FROM nicknames WHERE owner = ? ORDER BY rowid"_s, { owner });
    return columnPairs(query);
}

void RelayStore::setChatPreference(const QString &owner, const ChatPreferenceRow &row)
{
    // An update in place keeps the preference's position in the list.
    QSqlQuery updated = _store.run(
        u"UPDATE chat_preferences SET partner = ?, pinned = ? WHERE owner = ? AND target = ?"_s,
        { row.partner, row.pinned, owner, row.target });
    // SQLite counts matched rows even when the values stay the same, so saving an unchanged
    // preference also ends here and does not reach the INSERT, which would break the primary key.
    if (updated.numRowsAffected() > 0)
        return;
    _store.run(
        u"INSERT INTO chat_preferences (owner, target, partner, pinned) VALUES (?, ?, ?, ?)"_s,
        { owner, row.target, row.partner, row.pinned });
}

std::vector<ChatPreferenceRow> RelayStore::chatPreferences(const QString &owner)
{
    QSqlQuery query = _store.run(u"SELECT target, partner, pinned FROM chat_preferences"
                                 " WHERE owner = ? ORDER BY rowid"_s,
                                 { owner });
    std::vector<ChatPreferenceRow> out;
    while (query.next())
        out.push_back(
            { query.value(0).toString(), query.value(1).toBool(), query.value(2).toBool() });
    return out;
}

// Moments

std::optional<MomentRow> RelayStore::moment(const QString &id)
{
    QSqlQuery query
        = _store.run(u"SELECT "_s + kMomentColumns + u" FROM moments WHERE id = ?"_s, { id });
    if (!query.next())
        return std::nullopt;
    return readMoment(query);
}

// The revision is left out and so starts at 0. The id is the primary key over direct and circle
// moments alike, so a repeated id breaks the constraint.
void RelayStore::insertMoment(const MomentRow &row, qint64 dateMs)
{
    // Empty ids must become NULL: the direct query looks for circle_id IS NULL, and an empty
    // string would be checked as a foreign key to a circle or user with an empty id.
    const auto orNull = [](const QString &text) {
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    };
    // Serialised once, so that `bytes` measures exactly the text that is stored.
    const QString text = jsonText(row.data);
    _store.run(u"INSERT INTO moments (id, sender, recipient, circle_id, data, date_ms, bytes)"
               " VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
               { row.id,
                 row.sender,
                 orNull(row.recipient),
                 orNull(row.circleId),
                 text,
                 dateMs,
                 text.toUtf8().size() });
}

// The date and rowid stay, so the moment keeps its place among the others. The revision shows
// changes that the size cannot: replacing "cat" with "dog" leaves bytes at 5 and moves the
// revision from 0 to 1.
void RelayStore::replaceMomentData(const QString &id, const Json &data)
{
    const QString text = jsonText(data);
    _store.run(u"UPDATE moments SET data = ?, bytes = ?, revision = revision + 1 WHERE id = ?"_s,
               { text, text.toUtf8().size(), id });
}

// Swapping `one` and `other` gives the same list, since both directions are matched.
std::vector<MomentRef>
RelayStore::directMomentRefs(const QString &one, const QString &other, int limit)
{
    QSqlQuery query = _store.run(u"SELECT "_s + kRefColumns + kDirectBetween,
                                 { one, other, other, one, limit });
    return refsOf(query);
}

std::vector<MomentRef> RelayStore::circleMomentRefs(const QString &circleId, int limit)
{
    QSqlQuery query = _store.run(u"SELECT "_s + kRefColumns + kInCircle, { circleId, limit });
    return refsOf(query);
}

// Uses the same conditions, order and limit as directMomentRefs, so with unchanged data both pick
// the same moments; only the direction of the list differs.
std::vector<MomentRow>
RelayStore::directMoments(const QString &one, const QString &other, int limit)
{
    QSqlQuery query = _store.run(u"SELECT "_s + kMomentColumns + kDirectBetween,
                                 { one, other, other, one, limit });
    return newestFirstToOldestFirst(query);
}

std::vector<MomentRow> RelayStore::circleMoments(const QString &circleId, int limit)
{
    QSqlQuery query = _store.run(u"SELECT "_s + kMomentColumns + kInCircle, { circleId, limit });
    return newestFirstToOldestFirst(query);
}

// Reminders

std::optional<ReminderRow> RelayStore::reminder(const QString &id)
{
    // Finds finished reminders too, unlike remindersFor, so the caller has to look at `done`.
    QSqlQuery query = _store.run(
        u"SELECT id, sender, recipient, data, done FROM reminders WHERE id = ?"_s, { id });
    if (!query.next())
        return std::nullopt;
    return ReminderRow { query.value(0).toString(),
                         query.value(1).toString(),
                         query.value(2).toString(),
                         readJson(query.value(3)),
                         query.value(4).toBool() };
}

// row.done is not stored; the column's default makes a new reminder pending.
void RelayStore::insertReminder(const ReminderRow &row)
{
    _store.run(u"INSERT INTO reminders (id, sender, recipient, data, created_at)"
               " VALUES (?, ?, ?, ?, ?)"_s,
               { row.id, row.sender, row.recipient, jsonText(row.data), nowMs() });
}

std::vector<ReminderRow> RelayStore::remindersFor(const QString &recipient)
{
    QSqlQuery query = _store.run(u"SELECT id, sender, recipient, data FROM reminders"
                                 " WHERE recipient = ? AND done = 0 ORDER BY created_at, rowid"_s,
                                 { recipient });
    std::vector<ReminderRow> out;
    while (query.next()) {
        // `done` is not selected, because the WHERE clause has already fixed it to false.
        out.push_back({ query.value(0).toString(),
                        query.value(1).toString(),
                        query.value(2).toString(),
                        readJson(query.value(3)),
                        false });
    }
    return out;
}

int RelayStore::pendingRemindersFrom(const QString &sender)
{
    QSqlQuery query
        = _store.run(u"SELECT COUNT(*) FROM reminders WHERE sender = ? AND done = 0"_s, { sender });
    // COUNT gives one row even when nothing matches; the 0 covers a query that yields no row at
    // all.
    return query.next() ? query.value(0).toInt() : 0;
}

// The row is kept, so reminder() still finds it, but it leaves remindersFor and no longer counts
// in pendingRemindersFrom. Marking it twice changes nothing more.
void RelayStore::markReminderDone(const QString &id)
{
    _store.run(u"UPDATE reminders SET done = 1 WHERE id = ?"_s, { id });
}

} // namespace df::standin
