#pragma once
// What a typed assistant line asks for: a question, a draft for a mentioned friend, a message
// straight to a friend ("@name text"), a mode command, the help text, or a problem answered at
// once with a fixed sentence.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <df_fennet/fennet_rules.h>
#include <variant>

namespace df::fennet {

// One friend as the assistant sees it.
struct FennetFriend
{
    QString id;
    QString displayName; // the user's nickname for the friend, else the profile name
    QStringList names; // further names that match (the profile name; may be empty)

    bool operator==(const FennetFriend &) const = default;
};

struct AskIntent
{
    QString text;
    bool operator==(const AskIntent &) const = default;
};
struct DraftIntent
{
    FennetFriend friendTo;
    bool operator==(const DraftIntent &) const = default;
};
struct DirectIntent
{
    FennetFriend friendTo;
    QString text;
    bool operator==(const DirectIntent &) const = default;
};
struct CommandIntent
{
    FennetMode mode;
    QString rest;
    bool operator==(const CommandIntent &) const = default;
};
struct HelpIntent
{
    bool operator==(const HelpIntent &) const = default;
};
struct ProblemIntent
{
    QString message;
    bool operator==(const ProblemIntent &) const = default;
};

using FennetIntent
    = std::variant<AskIntent, DraftIntent, DirectIntent, CommandIntent, HelpIntent, ProblemIntent>;

// How a typed name resolves against the friends.
struct Found
{
    FennetFriend friendTo;
    bool operator==(const Found &) const = default;
};
struct Ambiguous
{
    QStringList displayNames; // in friend-list order
    bool operator==(const Ambiguous &) const = default;
};
struct NoMatch
{
    bool operator==(const NoMatch &) const = default;
};
using Resolution = std::variant<Found, Ambiguous, NoMatch>;

class FennetMention
{
public:
    explicit FennetMention(const FennetRules &rules);

    // Classifies one typed line; pure.
    FennetIntent parse(const QString &text, const QList<FennetFriend> &friends) const;
    // Exact labels first, then prefixes; case does not matter.
    static Resolution resolve(const QString &name, const QList<FennetFriend> &friends);

    // The part of a display name before its first space.
    static QString firstWord(const QString &name);

private:
    qint64 _directLimit;
    // "@" not after an ASCII word character or another "@", then a name of Unicode letters,
    // digits, underscores and hyphens.
    QRegularExpression _mention;
};

} // namespace df::fennet
