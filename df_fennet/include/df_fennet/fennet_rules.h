#pragma once
// What the assistant is tuned by content rather than by code: limits, canned replies, guard
// patterns and the pieces of the system prompt, read once from the shipped rules asset. Also one
// turn of a conversation, the advice mode, and the pure text routines that tidy a reply and shape
// a conversation before it is sent. Lengths are UTF-16 code units throughout.

#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <array>
#include <df_core/json_limits.h>
#include <optional>
#include <stdexcept>

namespace df::fennet {

// The advice mode, in the order menus list it.
enum class FennetMode { chat, bf, gf };

inline constexpr std::array<FennetMode, 3> kFennetModes { FennetMode::chat,
                                                          FennetMode::bf,
                                                          FennetMode::gf };

// "chat", "bf", "gf": the stored form, the hosted request's "mode" and the key into "modes".
QString modeName(FennetMode mode);
// "/chat", "/bf-advice", "/gf-advice".
QString modeCommand(FennetMode mode);
// "Chat", "Boyfriend advice", "Girlfriend advice": what menus and headers show.
QString modeLabel(FennetMode mode);
QString modeDescription(FennetMode mode);
std::optional<FennetMode> modeFromName(const QString &name);

// One turn of a conversation as sent to an AI.
struct FennetTurn
{
    QString role; // "user" or "assistant"
    QString content;

    bool operator==(const FennetTurn &) const = default;
};

// The rules asset is broken: a missing key, a value of another type, a pattern that does not
// compile, a limit out of range. Start-up stops with it.
class FennetRulesError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A prompt piece is missing when a request is built. Not a user-facing failure.
class FennetPromptError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class FennetRules
{
public:
    // The longest text sendPlain takes: a message to a friend never exceeds it.
    static constexpr qint64 kMaxDirectLimit = 120;

    // Decodes the asset's text. Throws FennetRulesError.
    static FennetRules fromJson(QByteArrayView text);

    // The system prompt of one request; `to` is the recipient's first name (empty: none).
    // Throws FennetPromptError when a piece it needs is missing.
    QString system(bool draft, FennetMode mode, const QString &name, const QString &to) const;
    // The turns as they may be sent: the last maxTurns, each cut to maxChars, opening with the
    // user, same-role neighbours merged, ending with the user. The input is not changed.
    QList<FennetTurn> normalized(const QList<FennetTurn> &turns) const;

    // A reply without code blocks, markup, a speaker label or wrapping quotes, within `limit`
    // words.
    static QString clean(const QString &text, qint64 limit);
    // At most `limit` words joined by single spaces, cut at the last sentence end when that
    // keeps enough of the text, else ended with "…".
    static QString limitWords(const QString &text, qint64 limit);

    bool isCrisis(const QString &text) const;
    bool isOffTopic(const QString &text) const;
    bool isSecretProbe(const QString &text) const;

    qint64 wordLimit() const { return _wordLimit; }
    qint64 draftWordLimit() const { return _draftWordLimit; }
    qint64 maxTokens() const { return _maxTokens; }
    qint64 maxTurns() const { return _maxTurns; }
    qint64 maxChars() const { return _maxChars; }
    qint64 directLimit() const { return _directLimit; }
    const QString &crisisReply() const { return _crisisReply; }
    const QString &secretReply() const { return _secretReply; }
    const QString &topicReply() const { return _topicReply; }

private:
    FennetRules() = default;

    // Kept whole: the prompt pieces are read from it each time a prompt is built.
    Json _json;
    qint64 _wordLimit = 0;
    qint64 _draftWordLimit = 0;
    qint64 _maxTokens = 0;
    qint64 _maxTurns = 0;
    qint64 _maxChars = 0;
    qint64 _directLimit = 0;
    QString _crisisReply;
    QString _secretReply;
    QString _topicReply;
    QRegularExpression _crisis;
    QRegularExpression _offTopic;
    QRegularExpression _secretProbe;
};

} // namespace df::fennet
