#pragma once
// One assistant request as one HTTPS call, and its reply as a text: the hosted assistant function
// (with the account's token and its daily allowance) or OpenAI, Anthropic and Gemini with the
// user's own key. Every failure reaches the caller as a FennetError with a finished sentence.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <array>
#include <df_core/clock.h>
#include <df_fennet/fennet_rules.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QNetworkAccessManager;

namespace df::fennet {

enum class FennetProviderKind { hosted, openai, anthropic, gemini };

inline constexpr std::array<FennetProviderKind, 4> kProviderKinds { FennetProviderKind::hosted,
                                                                    FennetProviderKind::openai,
                                                                    FennetProviderKind::anthropic,
                                                                    FennetProviderKind::gemini };

// "hosted", "openai", "anthropic", "gemini": the stored form and the key vault's suffix.
QString providerName(FennetProviderKind kind);
std::optional<FennetProviderKind> providerFromName(const QString &name);
// "Fennet (free)", "ChatGPT", "Claude", "Gemini".
QString providerLabel(FennetProviderKind kind);
// Empty for the hosted function.
QString defaultModel(FennetProviderKind kind);
// Where the user creates a key; empty for the hosted function.
QString keyHint(FennetProviderKind kind);
inline bool isOwnKey(FennetProviderKind kind)
{
    return kind != FennetProviderKind::hosted;
}
// Letters, digits, ".", "_", ":" and "-", 1 to 80 of them.
bool isValidModel(const QString &model);

struct FennetRequest
{
    FennetProviderKind kind = FennetProviderKind::hosted;
    QString model;
    std::optional<QString> key; // own-key kinds only
    std::optional<QString> token; // the hosted function only
    FennetMode mode = FennetMode::chat;
    bool draft = false;
    QString name; // the user's own name, at most 32 units; may be empty
    QString to; // the recipient's first name; may be empty
    QList<FennetTurn> turns;
};

struct FennetReply
{
    QString text; // raw, not yet cleaned
    std::optional<qint64> remaining; // messages left today (hosted function only)

    bool operator==(const FennetReply &) const = default;
};

// A failure told to the user in a finished sentence.
class FennetError : public std::runtime_error
{
public:
    explicit FennetError(const QString &message);
    const QString &message() const { return _message; }

private:
    QString _message;
};

// One request as it goes on the wire.
struct FennetHttpRequest
{
    QByteArray method; // always "POST"
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
    QByteArray body; // JSON text, keys in their documented order
};

// Where the three outside services live. Each is https, or http on a loopback host; in a
// release, https on a real host only (see BackendConfig::isRealHost).
struct FennetHosts
{
    enum class Rule { local, release };

    QUrl openai;
    QUrl anthropic;
    QUrl gemini;

    // The build's settings, on the release rule in a release build. Throws
    // std::invalid_argument when one breaks its rule.
    static const FennetHosts &build();
    // Checked as above; `base` is an address without a path, query or fragment.
    static FennetHosts make(const QString &openai,
                            const QString &anthropic,
                            const QString &gemini,
                            Rule rule = Rule::local);
    // All three at one base address (a test's stand-in).
    static FennetHosts at(const QString &base) { return make(base, base, base); }
};

// What the store is handed instead of the whole provider object.
using FennetRun = std::function<QCoro::Task<FennetReply>(FennetRequest)>;

class FennetProviders
{
public:
    // Headers later than this after sending abort the request.
    static constexpr Millis kHeadersLimit { 45'000 };
    // Reading stops past this many body bytes: at least a million code units in any charset.
    static constexpr qint64 kMaxBodyBytes = 4'000'000;
    // Bodies of this many characters or more are never parsed.
    static constexpr qsizetype kMaxBodyChars = 1'000'000;

    FennetProviders(const FennetRules &rules,
                    QUrl hosted,
                    FennetHosts hosts,
                    QNetworkAccessManager *network,
                    Clock &clock);

    // Sends the request and gives its reply. Throws FennetError (and FennetPromptError when the
    // rules lack a prompt piece).
    QCoro::Task<FennetReply> run(FennetRequest request) const;
    // The request on the wire. Throws FennetError when it cannot be sent.
    FennetHttpRequest build(const FennetRequest &request) const;
    // The reply of `kind` with `status`. Throws FennetError.
    FennetReply decode(FennetProviderKind kind, const QString &body, int status) const;

    // `run` bound to this object, for the store.
    FennetRun runner() const;

private:
    FennetReply decodeValue(FennetProviderKind kind, const Json &value, int status) const;

    const FennetRules &_rules;
    QUrl _hosted;
    FennetHosts _hosts;
    QPointer<QNetworkAccessManager> _network;
    Clock &_clock;
};

} // namespace df::fennet
