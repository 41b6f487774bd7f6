#pragma once
// The small text rules of the central state: the name and profile a new account starts with, the
// text a moment carries, and how a typed friend address is read.

#include <QRegularExpression>
#include <QString>
#include <df_core/catalogue.h>
#include <df_core/json_limits.h>
#include <df_core/text.h>

namespace df {

// A moment's text is cut to kMomentCharacters user-perceived characters within kMomentUnits code
// units (df_core/text.h); the assistant's plain sends to kMomentCharacters code units.
inline constexpr qsizetype kStarterNameCharacters = 32;

// What an operation that needs a session says without one.
inline const QString kNotSignedIn = QStringLiteral("You are not signed in.");

// The first name of a new account, made from its e-mail address ("" when there is none).
QString starterName(const QString &email);

// The profile registered for a new account: {"name", "avatar": {"character": "human-1",
// "style": 0, "traits": that character's default choices}}.
Json starterProfile(const QString &email);

// What a moment carries: the typed text trimmed, else the gesture's own message, cut to
// kMomentCharacters user-perceived characters within kMomentUnits code units.
QString momentMessage(const QString &typed, const Gesture &gesture);

// What a plain send carries: the text as given, cut to kMomentCharacters code units without
// splitting a surrogate pair.
QString plainMessage(const QString &text);

// How a typed friend address goes to the relay.
struct FriendAddress
{
    enum class Kind { email, code, handle };
    Kind kind = Kind::handle;
    QString value;

    bool operator==(const FriendAddress &) const = default;
};

// A friend link of the web site `host`: the host, an optional "/", anything without spaces, "?"
// or "&", "add=", an optional "@" and the handle (3 to 20 of letters, digits, "_" and "."),
// captured.
QRegularExpression friendLinkPattern(const QString &host);

// Reads a typed address: an invite link of `inviteHost` (when not empty) becomes its handle, then
// an "@" after the first character makes an e-mail address, text without "@" at the start and
// without lower-case letters, "." and "_" an invite code, and anything else a handle.
FriendAddress readFriendAddress(const QString &typed, const QString &inviteHost);

} // namespace df
