/*
 * Turns typed text and e-mail addresses into a starter profile, moment texts and friend addresses.
 * Each function works from its arguments alone and shares no changing state. Length limits come
 * last, after any trimming or replacing, so they bound the final text. A friend address is first
 * tried as an invite link, whose handle then runs through the same checks as typed text.
 */
#include "social_text.h"

#include <QRegularExpression>
#include <df_core/text.h>
#include <df_motion/character/look.h>

namespace df {

// With "anna.lee" before the "@" the name is "Anna lee": only the first letter is raised.
QString starterName(const QString &email)
{
    static const QRegularExpression separators(QStringLiteral("[._+-]+"));
    QString name = email;
    if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0)
        name.truncate(at);
    name.replace(separators, QStringLiteral(" "));
    name = name.trimmed();
    // Nothing but separators before the "@" leaves no text, and name[0] below needs a character.
    if (name.isEmpty())
        return QStringLiteral("Friend");
    name[0] = name[0].toUpper();
    return cutToGraphemes(name, kStarterNameCharacters);
}

Json starterProfile(const QString &email)
{
    const motion::CharacterLook look(QStringLiteral("human-1"));
    Json traits = Json::object();
    for (const auto &[trait, value] : look.choices())
        traits[trait.toStdString()] = value.toStdString();
    return { { "name", starterName(email).toStdString() },
             { "avatar",
               { { "character", look.character().toStdString() },
                 { "style", 0 },
                 { "traits", std::move(traits) } } } };
}

QString momentMessage(const QString &typed, const Gesture &gesture)
{
    const QString trimmed = typed.trimmed();
    return cutToFit(trimmed.isEmpty() ? gesture.message : trimmed, kMomentCharacters, kMomentUnits);
}

QString plainMessage(const QString &text)
{
    return cutToUtf16(text, kMomentCharacters);
}

QRegularExpression friendLinkPattern(const QString &host)
{
    // Escaping keeps the dots of the host literal instead of matching any character.
    return QRegularExpression(QRegularExpression::escape(host)
                              + QStringLiteral("/?\\S*[?&]add=@?([A-Za-z0-9_.]{3,20})"));
}

FriendAddress readFriendAddress(const QString &typed, const QString &inviteHost)
{
    QString text = typed.trimmed();
    if (!inviteHost.isEmpty()) {
        if (const QRegularExpressionMatch found = friendLinkPattern(inviteHost).match(text);
            found.hasMatch())
            text = QLatin1Char('@') + found.captured(1).toLower();
    }

    // A handle taken from a link has its "@" at 0, so it falls past this test.
    if (text.indexOf(QLatin1Char('@')) >= 1)
        return { FriendAddress::Kind::email, text };
    static const QRegularExpression handleMarks(QStringLiteral("[a-z._]"));
    // So "AB12" is a code, while "ab12" and "@AB12" are handles.
    if (!text.startsWith(QLatin1Char('@')) && !text.contains(handleMarks))
        return { FriendAddress::Kind::code, text };
    if (const qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0)
        text.remove(at, 1);
    return { FriendAddress::Kind::handle, text };
}

} // namespace df
