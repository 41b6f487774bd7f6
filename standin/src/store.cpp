/*
 * Stores accounts, sessions, tokens, e-mailed codes, consent flows and a development mailbox
 * through one SQLite connection, which the constructor opens and brings up to the current schema.
 * Methods send their SQL through run(), which turns a failure into StoreError, and the larger
 * multi-step changes hold a Transaction that rolls back unless commit() is reached. Tokens, flow
 * ids and auth codes are found by hashing the caller's clear value and matching the digest. Expiry
 * is judged against the injected clock by way of nowMs(), and an entry whose expiry equals the
 * present moment already counts as expired.
 */
#include "store.h"

#include "secrets.h"

#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <df_core/json_limits.h>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// Tables come before those that refer to them, and IF NOT EXISTS lets the list run at each
// opening. An existing table is left as it stands, so a column added here also needs an entry in
// kAddedColumns to reach older files.
constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS users ("
    " id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT,"
    " providers TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,"
    " confirmed_at INTEGER, last_sign_in_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS sessions ("
    " id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id),"
    " created_at INTEGER NOT NULL, ended INTEGER NOT NULL DEFAULT 0, install_id TEXT)",
    "CREATE TABLE IF NOT EXISTS refresh_tokens ("
    " token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id),"
    " revoked INTEGER NOT NULL DEFAULT 0, rotated_at INTEGER, reuse_box BLOB)",
    "CREATE TABLE IF NOT EXISTS access_tokens ("
    " token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id),"
    " expires_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS codes ("
    " email TEXT NOT NULL, kind TEXT NOT NULL, code_hash TEXT NOT NULL,"
    " expires_at INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0,"
    " asked_from TEXT NOT NULL DEFAULT '', PRIMARY KEY (email, kind))",
    "CREATE TABLE IF NOT EXISTS mail ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, recipient TEXT NOT NULL, kind TEXT NOT NULL,"
    " code TEXT NOT NULL, sent_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS flows ("
    " id_hash TEXT PRIMARY KEY, redirect_to TEXT NOT NULL, challenge TEXT NOT NULL,"
    " expires_at INTEGER NOT NULL, peer TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS auth_codes ("
    " code_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id),"
    " challenge TEXT NOT NULL, expires_at INTEGER NOT NULL)",
};

// Columns added since the first release, for database files made before them.
const struct
{
    const char *table;
    const char *column;
    // SQLite adds a NOT NULL column to an existing table only with a non-null default, hence the
    // DEFAULT clauses below.
    const char *declaration;
} kAddedColumns[] = {
    { "sessions", "install_id", "TEXT" },
    { "refresh_tokens", "rotated_at", "INTEGER" },
    { "refresh_tokens", "reuse_box", "BLOB" },
    { "codes", "tries", "INTEGER NOT NULL DEFAULT 0" },
    { "codes", "asked_from", "TEXT NOT NULL DEFAULT ''" },
    { "flows", "peer", "TEXT NOT NULL DEFAULT ''" },
};

// Wrong tries from the address that asked for an e-mailed code, past which it is refused.
constexpr int kCodeTries = 5;

// readUser() takes these by position, so the order here and the indexes there must change
// together.
const QString kUserColumns = u"id, email, password_hash, providers, created_at, updated_at,"
                             " confirmed_at, last_sign_in_at"_s;

// An absent time becomes a null variant, which binds as SQL NULL rather than 0.
QVariant optionalMs(const std::optional<qint64> &ms)
{
    return ms ? QVariant(*ms) : QVariant(QMetaType::fromType<qint64>());
}

// NULL reads back as no value, so a stored 0 stays distinct from "never".
std::optional<qint64> readOptionalMs(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional(value.toLongLong());
}

// The pair issued for a refresh token, sealed under a key only that token gives: the database
// never holds a usable token, and the sealed pair is of use only to whoever could have rotated
// the old token anyway.
QByteArray sealTokens(const QString &refreshToken, const SessionTokens &tokens)
{
    // The expiry travels with the pair, so a repeated answer carries the original deadline instead
    // of a new one.
    const Json pair = { { "access", tokens.accessToken.toStdString() },
                        { "refresh", tokens.refreshToken.toStdString() },
                        { "expiresAt", tokens.expiresAtMs } };
    return sealWithSecret(refreshToken, QByteArray::fromStdString(pair.dump()));
}

// Gives nothing both when the box does not open under this token and when its contents are not the
// expected JSON; reissue() treats the two alike.
std::optional<SessionTokens> openTokens(const QString &refreshToken, const QByteArray &box)
{
    const std::optional<QByteArray> plain = openWithSecret(refreshToken, box);
    if (!plain)
        return std::nullopt;
    // at() throws on a missing key and get() on a wrong type; catching here turns a malformed box
    // into "no pair" instead of an exception in the middle of a rotation.
    try {
        const Json pair = parseJson(*plain);
        return SessionTokens { QString::fromStdString(pair.at("access").get<std::string>()),
                               QString::fromStdString(pair.at("refresh").get<std::string>()),
                               pair.at("expiresAt").get<qint64>() };
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

Store::Store(const QString &path, Clock &clock)
    : _clock(clock)
{
    // Qt keeps connections in a process-wide registry by name, and adding a name again replaces
    // the earlier connection. The counter gives each Store its own: df-standin-1, df-standin-2 and
    // so on.
    static std::atomic<int> counter { 0 };
    _connection = u"df-standin-%1"_s.arg(++counter);
    _db = QSqlDatabase::addDatabase(u"QSQLITE"_s, _connection);
    _db.setDatabaseName(path.isEmpty() ? u":memory:"_s : path);
    if (!_db.open())
        throw StoreError("could not open the database: " + _db.lastError().text().toStdString());
    run(u"PRAGMA foreign_keys = ON"_s, {});
    createSchema();
}

Store::~Store()
{
    _db.close();
    // removeDatabase() expects no live handle to the connection, so the member is replaced by an
    // empty one first.
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(_connection);
}

qint64 Store::nowMs() const
{
    return _clock.now().toMSecsSinceEpoch();
}

// Holds a reference to the store's handle, so the guard must not outlive the store. SQLite does
// not nest BEGIN: calling a method that opens its own Transaction, such as endSession(), while
// another guard is open throws here.
Store::Transaction::Transaction(Store &store)
    : _db(store._db)
{
    if (!_db.transaction())
        throw StoreError("could not begin a transaction");
}

Store::Transaction::~Transaction()
{
    // Covers early returns, exceptions and a failed commit(), since _done is set only after the
    // commit succeeded.
    if (!_done)
        _db.rollback();
}

void Store::Transaction::commit()
{
    if (!_db.commit())
        throw StoreError("could not commit a transaction");
    _done = true;
}

// Values bind to the question marks in order. The returned query stands before its first row, so
// callers must call next() before reading a value.
QSqlQuery Store::run(const QString &sql, std::initializer_list<QVariant> values)
{
    QSqlQuery query(_db);
    if (!query.prepare(sql))
        throw StoreError("prepare failed: " + query.lastError().text().toStdString());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw StoreError("statement failed: " + query.lastError().text().toStdString());
    return query;
}

void Store::createSchema()
{
    for (const char *statement : kSchema)
        run(QString::fromLatin1(statement), {});
    for (const auto &added : kAddedColumns) {
        // Names from the table above, never from outside.
        const QString table = QString::fromLatin1(added.table);
        // SQLite cannot bind table or column names, so they are put into the text with arg().
        // Field 1 of each table_info row is the column's name.
        QSqlQuery columns = run(u"PRAGMA table_info(%1)"_s.arg(table), {});
        bool present = false;
        while (columns.next())
            present = present || columns.value(1).toString() == QLatin1StringView(added.column);
        // A file whose codes table lacks tries gets ALTER TABLE codes ADD COLUMN tries INTEGER NOT
        // NULL DEFAULT 0, and its existing rows then read 0. In a new file the columns are already
        // there and nothing is altered.
        if (!present) {
            run(u"ALTER TABLE %1 ADD COLUMN %2 %3"_s.arg(table,
                                                         QString::fromLatin1(added.column),
                                                         QString::fromLatin1(added.declaration)),
                {});
        }
    }
}

// Advances the query by one row itself, so it must be handed over unread; no row means no such
// user.
std::optional<User> Store::readUser(QSqlQuery &query)
{
    if (!query.next())
        return std::nullopt;
    User user;
    user.id = query.value(0).toString();
    user.email = query.value(1).toString();
    // A NULL hash, as dropPassword() leaves it, reads back as an empty string.
    user.passwordHash = query.value(2).toString();
    // Without SkipEmptyParts an empty column would give a list holding one empty name instead of
    // an empty list.
    user.providers = query.value(3).toString().split(u',', Qt::SkipEmptyParts);
    user.createdAtMs = query.value(4).toLongLong();
    user.updatedAtMs = query.value(5).toLongLong();
    user.confirmedAtMs = readOptionalMs(query.value(6));
    user.lastSignInAtMs = readOptionalMs(query.value(7));
    return user;
}

std::optional<User> Store::userByEmail(const QString &email)
{
    QSqlQuery query
        = run(u"SELECT "_s + kUserColumns + u" FROM users WHERE email = ?"_s, { email });
    return readUser(query);
}

std::optional<User> Store::userById(const QString &id)
{
    QSqlQuery query = run(u"SELECT "_s + kUserColumns + u" FROM users WHERE id = ?"_s, { id });
    return readUser(query);
}

// An id or e-mail that is already taken breaks a uniqueness constraint and surfaces as StoreError.
// Providers are joined with commas, so a provider name must not contain one.
void Store::insertUser(const User &user)
{
    run(u"INSERT INTO users (id, email, password_hash, providers, created_at, updated_at,"
        " confirmed_at, last_sign_in_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
        { user.id,
          user.email,
          user.passwordHash,
          user.providers.join(u','),
          user.createdAtMs,
          user.updatedAtMs,
          optionalMs(user.confirmedAtMs),
          optionalMs(user.lastSignInAtMs) });
}

void Store::setPassword(const QString &userId, const QString &passwordHash)
{
    run(u"UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?"_s,
        { passwordHash, nowMs(), userId });
}

void Store::dropPassword(const QString &userId)
{
    run(u"UPDATE users SET password_hash = NULL, updated_at = ? WHERE id = ?"_s,
        { nowMs(), userId });
}

void Store::confirmUser(const QString &userId)
{
    const qint64 now = nowMs();
    // COALESCE keeps the first confirmation: confirmed at 1000 and called again at 5000,
    // confirmed_at stays 1000 while updated_at becomes 5000.
    run(u"UPDATE users SET confirmed_at = COALESCE(confirmed_at, ?), updated_at = ? WHERE id = ?"_s,
        { now, now, userId });
}

void Store::addProvider(const QString &userId, const QString &provider)
{
    const auto user = userById(userId);
    // An unknown user or a provider already listed changes nothing, not even updated_at.
    if (!user || user->providers.contains(provider))
        return;
    run(u"UPDATE users SET providers = ?, updated_at = ? WHERE id = ?"_s,
        { (user->providers + QStringList { provider }).join(u','), nowMs(), userId });
}

// Leaves updated_at alone: a sign-in does not count as a change to the account.
void Store::noteSignIn(const QString &userId)
{
    run(u"UPDATE users SET last_sign_in_at = ? WHERE id = ?"_s, { nowMs(), userId });
}

// Opens no transaction of its own; startSession() and rotateRefreshToken() call it inside theirs,
// so the two tokens of a pair are stored together or not at all.
void Store::insertAccessToken(const QString &sessionId, const SessionTokens &tokens)
{
    run(u"INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)"_s,
        { tokenDigest(tokens.accessToken), sessionId, tokens.expiresAtMs });
}

// The defaults make the new row current: revoked is 0, and rotated_at and reuse_box are NULL until
// the token is rotated.
void Store::insertRefreshToken(const QString &sessionId, const SessionTokens &tokens)
{
    run(u"INSERT INTO refresh_tokens (token_hash, session_id) VALUES (?, ?)"_s,
        { tokenDigest(tokens.refreshToken), sessionId });
}

void Store::startSession(const QString &sessionId,
                         const QString &userId,
                         const SessionTokens &tokens)
{
    Transaction transaction(*this);
    // Expired access tokens can never be used again; dropping them keeps the table small.
    run(u"DELETE FROM access_tokens WHERE expires_at <= ?"_s, { nowMs() });
    // The session row must exist before its tokens, whose foreign keys are checked as each row is
    // inserted.
    run(u"INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)"_s,
        { sessionId, userId, nowMs() });
    insertAccessToken(sessionId, tokens);
    insertRefreshToken(sessionId, tokens);
    transaction.commit();
}

std::optional<Rotation> Store::rotateRefreshToken(const QString &refreshToken,
                                                  const SessionTokens &next,
                                                  qint64 reuseWindowMs)
{
    const qint64 now = nowMs();
    // The clearing below is what enforces the reuse window, since reissue() looks only at whether
    // a box is left; it must therefore run before the lookup. With now at 50000 and a window of
    // 10000, a token rotated at 40000 loses its box and one rotated at 40001 still answers.
    // Returns that give nothing skip the commit, so they undo this clearing too, and a later
    // successful call repeats it.
    Transaction transaction(*this);
    // What was sealed for a reuse that can no longer come is of no use to anyone.
    run(u"UPDATE refresh_tokens SET reuse_box = NULL"
        " WHERE reuse_box IS NOT NULL AND rotated_at <= ?"_s,
        { now - reuseWindowMs });
    const QString digest = tokenDigest(refreshToken);
    // The join leaves out ended sessions, so signing out also stops repeated answers inside the
    // reuse window.
    QSqlQuery query = run(u"SELECT r.session_id, s.user_id, r.revoked, r.reuse_box"
                          " FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id"
                          " WHERE r.token_hash = ? AND s.ended = 0"_s,
                          { digest });
    if (!query.next())
        return std::nullopt;
    const QString sessionId = query.value(0).toString();
    const QString userId = query.value(1).toString();
    // Already rotated: the caller's next pair is discarded and the earlier one is given again, so
    // a retry does not leave two current refresh tokens in one session.
    if (query.value(2).toInt() != 0) {
        const std::optional<SessionTokens> issued = reissue(refreshToken, query.value(3));
        if (!issued)
            return std::nullopt;
        // No token was written on this path; the commit keeps the clearing of old boxes.
        transaction.commit();
        return Rotation { userId, *issued };
    }
    // The old row is marked rather than deleted, so that a retry finds its box and
    // issuedRefreshToken() still knows the token.
    run(u"UPDATE refresh_tokens SET revoked = 1, rotated_at = ?, reuse_box = ?"
        " WHERE token_hash = ?"_s,
        { now, sealTokens(refreshToken, next), digest });
    insertAccessToken(sessionId, next);
    insertRefreshToken(sessionId, next);
    transaction.commit();
    return Rotation { userId, next };
}

// Rows outlast both rotation and endSession(), so a used or signed-out token still gives true;
// deleteUser() removes them.
bool Store::issuedRefreshToken(const QString &refreshToken)
{
    return run(u"SELECT 1 FROM refresh_tokens WHERE token_hash = ?"_s,
               { tokenDigest(refreshToken) })
        .next();
}

// Opens the box left by a rotation. If A was rotated to B, a retry with A gives B again; once B
// has been rotated to C, B is revoked and A gives nothing.
std::optional<SessionTokens> Store::reissue(const QString &refreshToken, const QVariant &box)
{
    // No box is left once the reuse window has passed, or when the token was revoked without being
    // rotated.
    if (box.isNull())
        return std::nullopt;
    const std::optional<SessionTokens> issued = openTokens(refreshToken, box.toByteArray());
    if (!issued)
        return std::nullopt;
    // Only while what was issued is still the session's current pair: once the client has used
    // it, the old token has done its job.
    QSqlQuery current = run(u"SELECT 1 FROM refresh_tokens WHERE token_hash = ? AND revoked = 0"_s,
                            { tokenDigest(issued->refreshToken) });
    if (!current.next())
        return std::nullopt;
    return issued;
}

std::optional<TokenOwner> Store::accessTokenOwner(const QString &accessToken)
{
    // Token, expiry and session state are tested in one statement, so unknown, expired and
    // signed-out tokens all look the same to the caller.
    QSqlQuery query = run(u"SELECT s.user_id, s.id, s.created_at FROM access_tokens a"
                          " JOIN sessions s ON s.id = a.session_id"
                          " WHERE a.token_hash = ? AND a.expires_at > ? AND s.ended = 0"_s,
                          { tokenDigest(accessToken), nowMs() });
    if (!query.next())
        return std::nullopt;
    return TokenOwner { query.value(0).toString(),
                        query.value(1).toString(),
                        query.value(2).toLongLong() };
}

void Store::bindSessionInstall(const QString &sessionId, const QString &installId)
{
    // The IS NULL test makes the first binding stick; a later call matches no row and passes
    // silently.
    run(u"UPDATE sessions SET install_id = ? WHERE id = ? AND install_id IS NULL"_s,
        { installId, sessionId });
}

// A session not yet bound has a NULL install_id, which equals nothing in SQL, so it is not listed.
QStringList Store::sessionsMadeBy(const QString &userId, const QString &installId)
{
    QSqlQuery query
        = run(u"SELECT id FROM sessions WHERE user_id = ? AND install_id = ? AND ended = 0"_s,
              { userId, installId });
    QStringList out;
    while (query.next())
        out.append(query.value(0).toString());
    return out;
}

// The session and its refresh tokens stay as ended and revoked rows, which keeps the tokens
// recognisable as once issued. Access tokens are deleted, so they stop working at once instead of
// at their expiry.
void Store::endSession(const QString &sessionId)
{
    Transaction transaction(*this);
    run(u"UPDATE sessions SET ended = 1 WHERE id = ?"_s, { sessionId });
    run(u"UPDATE refresh_tokens SET revoked = 1 WHERE session_id = ?"_s, { sessionId });
    run(u"DELETE FROM access_tokens WHERE session_id = ?"_s, { sessionId });
    transaction.commit();
}

void Store::deleteUser(const QString &userId)
{
    // Read before anything is deleted: codes are keyed by e-mail rather than by user id, so the
    // address is needed below.
    const std::optional<User> user = userById(userId);
    if (!user)
        return;
    Transaction transaction(*this);
    // Tokens go before sessions, both because they refer to them and because the subquery finds
    // them through the session rows. The user row goes last for the same reason.
    run(u"DELETE FROM access_tokens WHERE session_id IN"
        " (SELECT id FROM sessions WHERE user_id = ?)"_s,
        { userId });
    run(u"DELETE FROM refresh_tokens WHERE session_id IN"
        " (SELECT id FROM sessions WHERE user_id = ?)"_s,
        { userId });
    run(u"DELETE FROM sessions WHERE user_id = ?"_s, { userId });
    run(u"DELETE FROM auth_codes WHERE user_id = ?"_s, { userId });
    run(u"DELETE FROM codes WHERE email = ?"_s, { user->email });
    // The relay's tables refer to the user with ON DELETE CASCADE.
    run(u"DELETE FROM users WHERE id = ?"_s, { userId });
    transaction.commit();
}

void Store::putCode(const QString &email,
                    const QString &kind,
                    const QString &code,
                    qint64 expiresAtMs,
                    const QString &askedFrom)
{
    // REPLACE deletes the old row and inserts a new one, so tries returns to its default of 0 with
    // each new code.
    run(u"INSERT OR REPLACE INTO codes (email, kind, code_hash, expires_at, asked_from)"
        " VALUES (?, ?, ?, ?, ?)"_s,
        { email, kind, tokenDigest(code), expiresAtMs, askedFrom });
}

// Expiry is not looked at; with no code pending the answer is false.
bool Store::codeAskedFrom(const QString &email, const QString &kind, const QString &address)
{
    QSqlQuery query
        = run(u"SELECT asked_from FROM codes WHERE email = ? AND kind = ?"_s, { email, kind });
    return query.next() && query.value(0).toString() == address;
}

CodeCheck
Store::checkCode(const QString &email, const QString &kind, const QString &code, bool ownTry)
{
    QSqlQuery query = run(u"SELECT code_hash, expires_at, tries FROM codes"
                          " WHERE email = ? AND kind = ?"_s,
                          { email, kind });
    if (!query.next())
        return CodeCheck::wrong;
    const int tries = query.value(2).toInt();
    const bool fresh = query.value(1).toLongLong() > nowMs();
    // Decided before the code is compared, so even the right code is refused here. Five wrong own
    // tries raise tries from 0 to 5, and the sixth check is refused. An expired code skips this
    // and is removed below.
    if (fresh && ownTry && tries >= kCodeTries)
        return CodeCheck::refused;
    const bool right = sameDigest(query.value(0).toString(), tokenDigest(code));
    // A right code is used up and an expired one cleared away, so a right but late code is deleted
    // and still answers wrong. A wrong, fresh code stays pending, and its count rises only for an
    // own try.
    if (right || !fresh)
        run(u"DELETE FROM codes WHERE email = ? AND kind = ?"_s, { email, kind });
    else if (ownTry)
        run(u"UPDATE codes SET tries = ? WHERE email = ? AND kind = ?"_s,
            { tries + 1, email, kind });
    return right && fresh ? CodeCheck::taken : CodeCheck::wrong;
}

// Unlike the codes table, this keeps the code itself, so that mail() can show it.
void Store::addMail(const Mail &mail)
{
    run(u"INSERT INTO mail (recipient, kind, code, sent_at) VALUES (?, ?, ?, ?)"_s,
        { mail.to, mail.kind, mail.code, mail.sentAtMs });
}

std::vector<Mail> Store::mail()
{
    // Ordered by the growing id, which is the order of insertion whatever sent_at says.
    QSqlQuery query = run(u"SELECT recipient, kind, code, sent_at FROM mail ORDER BY id"_s, {});
    std::vector<Mail> out;
    while (query.next()) {
        out.push_back({ query.value(0).toString(),
                        query.value(1).toString(),
                        query.value(2).toString(),
                        query.value(3).toLongLong() });
    }
    return out;
}

void Store::putFlow(const QString &flowId,
                    const Flow &flow,
                    qint64 expiresAtMs,
                    const FlowShares &shares)
{
    Transaction transaction(*this);
    // Expired flows go first so that they do not count against either share.
    run(u"DELETE FROM flows WHERE expires_at <= ?"_s, { nowMs() });
    // Oldest first: rowids grow with each insert.
    const auto dropOldestOf = [this](const QString &peer, qint64 count) {
        run(u"DELETE FROM flows WHERE rowid IN"
            " (SELECT rowid FROM flows WHERE peer = ? ORDER BY rowid LIMIT ?)"_s,
            { peer, count });
    };
    const auto counted = [this](const QString &sql, std::initializer_list<QVariant> values) {
        QSqlQuery query = run(sql, values);
        return query.next() ? query.value(0).toLongLong() : 0;
    };
    const qint64 own = counted(u"SELECT COUNT(*) FROM flows WHERE peer = ?"_s, { shares.peer });
    // Makes room for the one about to be added: with perPeer 3 and 3 open, 1 is dropped; with 5
    // open, 3 are. The test is needed because SQLite reads a negative LIMIT as no limit: own 1 and
    // perPeer 3 would give -1 and delete the address's flows.
    if (own >= shares.perPeer)
        dropOldestOf(shares.peer, own - shares.perPeer + 1);
    // Counted after the address's own surplus is gone. Each pass deletes one row, so lowering the
    // count by one keeps it true without asking again.
    for (qint64 all = counted(u"SELECT COUNT(*) FROM flows"_s, {}); all >= shares.total; --all) {
        // When two addresses hold equally many, MIN(rowid) picks the one with the oldest flow.
        QSqlQuery most = run(u"SELECT peer FROM flows GROUP BY peer"
                             " ORDER BY COUNT(*) DESC, MIN(rowid) LIMIT 1"_s,
                             {});
        // Reached when the table is empty, as with a total of 0; without it the loop would go on
        // with nothing to delete.
        if (!most.next())
            break;
        dropOldestOf(most.value(0).toString(), 1);
    }
    run(u"INSERT INTO flows (id_hash, redirect_to, challenge, expires_at, peer)"
        " VALUES (?, ?, ?, ?, ?)"_s,
        { tokenDigest(flowId), flow.redirectTo, flow.challenge, expiresAtMs, shares.peer });
    transaction.commit();
}

// Reading does not use the flow up; it can be read again until dropFlow() or its expiry.
std::optional<Flow> Store::flow(const QString &flowId)
{
    QSqlQuery query
        = run(u"SELECT redirect_to, challenge FROM flows WHERE id_hash = ? AND expires_at > ?"_s,
              { tokenDigest(flowId), nowMs() });
    if (!query.next())
        return std::nullopt;
    return Flow { query.value(0).toString(), query.value(1).toString() };
}

void Store::dropFlow(const QString &flowId)
{
    run(u"DELETE FROM flows WHERE id_hash = ?"_s, { tokenDigest(flowId) });
}

// The foreign key requires an existing user; an unknown one ends in StoreError.
void Store::putAuthCode(const QString &code, const AuthCodeGrant &grant, qint64 expiresAtMs)
{
    run(u"INSERT INTO auth_codes (code_hash, user_id, challenge, expires_at) VALUES (?, ?, ?, ?)"_s,
        { tokenDigest(code), grant.userId, grant.challenge, expiresAtMs });
}

std::optional<AuthCodeGrant> Store::takeAuthCode(const QString &code)
{
    const QString digest = tokenDigest(code);
    QSqlQuery query = run(
        u"SELECT user_id, challenge, expires_at FROM auth_codes WHERE code_hash = ?"_s, { digest });
    if (!query.next())
        return std::nullopt;
    // The grant and its freshness are taken from the row before it is deleted. The challenge is
    // handed back unchecked, so comparing it is the caller's part.
    AuthCodeGrant grant { query.value(0).toString(), query.value(1).toString() };
    const bool fresh = query.value(2).toLongLong() > nowMs();
    // Deleted whether fresh or not, so a second call with the same code finds nothing.
    run(u"DELETE FROM auth_codes WHERE code_hash = ?"_s, { digest });
    return fresh ? std::optional(grant) : std::nullopt;
}

} // namespace df::standin
