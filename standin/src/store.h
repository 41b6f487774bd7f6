#pragma once
// Everything the stand-in remembers, in one SQLite database (a file, or memory for tests). Every
// statement is prepared with bound values. Tokens and codes go in only as digests: callers hand in
// the clear value, the store keeps its SHA-256; passwords arrive already hashed.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <df_core/clock.h>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

class QSqlQuery;

namespace df::standin {

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct User
{
    QString id; // upper-case UUID
    QString email; // lower-case
    QString passwordHash; // empty for accounts made by Google sign-in only
    QStringList providers; // "email", "google"
    qint64 createdAtMs = 0;
    qint64 updatedAtMs = 0;
    std::optional<qint64> confirmedAtMs;
    std::optional<qint64> lastSignInAtMs;
};

struct Mail
{
    QString to;
    QString kind; // "signup" or "email"
    QString code;
    qint64 sentAtMs = 0;
};

// A session's tokens as issued; the store keeps only their digests.
struct SessionTokens
{
    QString accessToken;
    QString refreshToken;
    qint64 expiresAtMs = 0;
};

// A refresh grant's outcome: whose session, and the pair it answers with.
struct Rotation
{
    QString userId;
    SessionTokens tokens;
};

// What a valid access token stands for.
struct TokenOwner
{
    QString userId;
    QString sessionId;
    qint64 sessionStartedMs = 0;
};

// A check of an e-mailed code: right and now used, wrong (or none pending), or refused unread.
enum class CodeCheck { taken, wrong, refused };

struct Flow
{
    QString redirectTo;
    QString challenge;
};

// How many open flows one address, and all together, may hold.
struct FlowShares
{
    QString peer;
    qsizetype perPeer = 0;
    qsizetype total = 0;
};

struct AuthCodeGrant
{
    QString userId;
    QString challenge;
};

class Store
{
public:
    // Opens `path` (memory when empty) and creates the schema. Throws StoreError.
    Store(const QString &path, Clock &clock);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    qint64 nowMs() const;

    // Users. Lookups by e-mail expect it lower-cased.
    std::optional<User> userByEmail(const QString &email);
    std::optional<User> userById(const QString &id);
    void insertUser(const User &user);
    void setPassword(const QString &userId, const QString &passwordHash);
    // The account then signs in only by code or Google until a new password is set.
    void dropPassword(const QString &userId);
    void confirmUser(const QString &userId);
    void addProvider(const QString &userId, const QString &provider);
    void noteSignIn(const QString &userId);

    // Sessions: a new one for the user; refreshing rotates its refresh token (the old access
    // token lives until it expires); ending revokes both kinds.
    void startSession(const QString &sessionId, const QString &userId, const SessionTokens &tokens);
    // A current refresh token is replaced by `next`, which is the answer. A token rotated less
    // than `reuseWindowMs` ago answers again with the pair issued for it, while that pair is
    // still current (a client that lost the first answer retries); otherwise nothing.
    std::optional<Rotation> rotateRefreshToken(const QString &refreshToken,
                                               const SessionTokens &next,
                                               qint64 reuseWindowMs);
    // Whether this refresh token was ever issued here, current or not.
    bool issuedRefreshToken(const QString &refreshToken);
    // The install whose client first used the session; later installs do not change it.
    void bindSessionInstall(const QString &sessionId, const QString &installId);
    // The user's live sessions bound to the install.
    QStringList sessionsMadeBy(const QString &userId, const QString &installId);
    // The user and session of an access token that is known, unexpired and not signed out.
    std::optional<TokenOwner> accessTokenOwner(const QString &accessToken);
    std::optional<QString> userIdForAccessToken(const QString &accessToken)
    {
        const auto owner = accessTokenOwner(accessToken);
        return owner ? std::optional(owner->userId) : std::nullopt;
    }
    void endSession(const QString &sessionId);

    // E-mailed codes: one pending code per address and kind, with the network address that
    // asked for it; a new one replaces the old. A right code is taken once, before it expires.
    // A wrong one spends nothing: only one from the address that asked (`ownTry`) counts on the
    // code's own tries, past which its checks are refused unread until it expires or is replaced.
    void putCode(const QString &email,
                 const QString &kind,
                 const QString &code,
                 qint64 expiresAtMs,
                 const QString &askedFrom);
    bool codeAskedFrom(const QString &email, const QString &kind, const QString &address);
    CodeCheck
    checkCode(const QString &email, const QString &kind, const QString &code, bool ownTry);

    // The development mailbox, oldest first.
    void addMail(const Mail &mail);
    std::vector<Mail> mail();

    // The account and everything kept for it, the relay's data included.
    void deleteUser(const QString &userId);

    // The consent page's pending flows and the auth codes they end in; both are one-use.
    // A new flow is always kept: past `shares.perPeer` open flows from its address, that
    // address's oldest goes; past `shares.total` in all, the oldest of the address holding most.
    void
    putFlow(const QString &flowId, const Flow &flow, qint64 expiresAtMs, const FlowShares &shares);
    // The flow while it is unexpired and unused.
    std::optional<Flow> flow(const QString &flowId);
    void dropFlow(const QString &flowId);
    void putAuthCode(const QString &code, const AuthCodeGrant &grant, qint64 expiresAtMs);
    // The grant of an unexpired code; the code is used up either way.
    std::optional<AuthCodeGrant> takeAuthCode(const QString &code);

    // For the other tables' owners (the relay's store) on the same database: one prepared
    // statement with its values bound in order, and a guard that keeps a group all-or-nothing.
    QSqlQuery run(const QString &sql, std::initializer_list<QVariant> values);
    class Transaction
    {
    public:
        explicit Transaction(Store &store);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        QSqlDatabase &_db;
        bool _done = false;
    };

private:
    void createSchema();
    std::optional<User> readUser(QSqlQuery &query);
    void insertAccessToken(const QString &sessionId, const SessionTokens &tokens);
    void insertRefreshToken(const QString &sessionId, const SessionTokens &tokens);
    std::optional<SessionTokens> reissue(const QString &refreshToken, const QVariant &box);

    Clock &_clock;
    QString _connection;
    QSqlDatabase _db;
};

} // namespace df::standin
