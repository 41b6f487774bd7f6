/*
 * Holds which avatars show on the desktop and when, and converts that to and from JSON. Person ids
 * are upper-cased when read, changed or looked up, so the case they arrive in makes no difference.
 * Reading is forgiving: text that does not parse, or a value of the wrong shape, gives the default
 * settings instead of an error. The with... methods and copyWith() leave the object as it is and
 * return a changed copy.
 */
#include "df_core/avatar_visibility.h"

#include <QStringList>
#include <algorithm>

namespace df {
namespace {

// Ties each display mode to its name in JSON. Both directions use the same table, so renaming an
// entry makes settings stored under the old name fall back to the default display.
struct DisplayName
{
    AvatarDisplay display;
    const char *name;
};

constexpr DisplayName kDisplayNames[] = {
    { AvatarDisplay::always, "always" },
    { AvatarDisplay::onGreeting, "onGreeting" },
    { AvatarDisplay::hidden, "hidden" },
};

const char *nameOf(AvatarDisplay display)
{
    for (const DisplayName &entry : kDisplayNames) {
        if (entry.display == display)
            return entry.name;
    }
    // Reached only for a mode without a row in the table; a new mode needs one, or it is saved as
    // "always".
    return "always";
}

// Ids that differ only in case become one: "ab1" and "AB1" both end up as "AB1".
QSet<QString> upperCased(const QSet<QString> &ids)
{
    QSet<QString> out;
    out.reserve(ids.size());
    for (const QString &id : ids)
        out.insert(id.toUpper());
    return out;
}

// A missing (or null) list is empty; anything but a list of texts is unreadable.
std::optional<QSet<QString>> idSet(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QSet<QString>();
    if (!it->is_array())
        return std::nullopt;
    QSet<QString> ids;
    for (const Json &entry : *it) {
        // One entry of another type makes the whole list unreadable, which is different from the
        // empty set a missing list gives.
        if (!entry.is_string())
            return std::nullopt;
        ids.insert(QString::fromStdString(entry.get<std::string>()).toUpper());
    }
    return ids;
}

// A QSet has no stable order; sorting makes equal settings give the same JSON.
Json sortedList(const QSet<QString> &ids)
{
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const QString &id : sorted)
        list.push_back(id.toStdString());
    return list;
}

// `ids` is a copy, so the caller's set stays as it was. Adding an id already there, or removing
// one that is not, changes nothing.
QSet<QString> with(QSet<QString> ids, const QString &personId, bool present)
{
    if (present)
        ids.insert(personId.toUpper());
    else
        ids.remove(personId.toUpper());
    return ids;
}

} // namespace

QString avatarDisplayLabel(AvatarDisplay display)
{
    switch (display) {
    case AvatarDisplay::always:
        return QStringLiteral("Always visible");
    case AvatarDisplay::onGreeting:
        return QStringLiteral("Only when someone greets me");
    case AvatarDisplay::hidden:
        return QStringLiteral("Hidden");
    }
    // Reached only by a value outside the enumerators, which gets an empty label.
    return {};
}

QString avatarDisplayDescription(AvatarDisplay display)
{
    switch (display) {
    case AvatarDisplay::always:
        return QStringLiteral("Your friends\u2019 little characters stay on your desktop.");
    case AvatarDisplay::onGreeting:
        return QStringLiteral(
            "Avatars stay hidden and pop up for a moment when a friend sends something.");
    case AvatarDisplay::hidden:
        return QStringLiteral("Nothing floats on your desktop. Messages and sparks still arrive.");
    }
    return {};
}

AvatarVisibility AvatarVisibility::fromJson(QByteArrayView text)
{
    try {
        return fromJsonValue(parseJson(text));
    } catch (const JsonError &) {
        return {};
    }
}

// The two lists decide whether anything is kept: if either is unreadable, a valid "display" and
// "showOwn" are dropped with it. Those two fields are judged one by one, and a bad one just falls
// back.
AvatarVisibility AvatarVisibility::fromJsonValue(const Json &value)
{
    if (!value.is_object())
        return {};
    const auto hidden = idSet(value, "hidden");
    const auto popUp = idSet(value, "popUp");
    if (!hidden || !popUp)
        return {};
    AvatarVisibility visibility;
    visibility._hiddenPeople = *hidden;
    visibility._popUpPeople = *popUp;
    if (const auto display = value.find("display");
        display != value.end() && display->is_string()) {
        // A name that matches no row leaves the default display in place.
        for (const DisplayName &entry : kDisplayNames) {
            if (display->get_ref<const std::string &>() == entry.name)
                visibility._display = entry.display;
        }
    }
    const auto showOwn = value.find("showOwn");
    // Only the boolean false hides the user's own avatar; a missing field, null, 0 or the text
    // "false" all leave it shown.
    visibility._showOwn
        = !(showOwn != value.end() && showOwn->is_boolean() && !showOwn->get<bool>());
    return visibility;
}

Json AvatarVisibility::toJsonValue() const
{
    Json object = Json::object();
    object["display"] = nameOf(_display);
    object["showOwn"] = _showOwn;
    object["hidden"] = sortedList(_hiddenPeople);
    object["popUp"] = sortedList(_popUpPeople);
    return object;
}

QByteArray AvatarVisibility::toJson() const
{
    return QByteArray::fromStdString(toJsonValue().dump());
}

// The set holds the exceptions, so a person never seen before is visible. This answers for the
// person alone and does not look at the display mode.
bool AvatarVisibility::isPersonVisible(const QString &personId) const
{
    return !_hiddenPeople.contains(personId.toUpper());
}

bool AvatarVisibility::isAlwaysOn(const QString &personId) const
{
    return !_popUpPeople.contains(personId.toUpper());
}

AvatarVisibility AvatarVisibility::withPerson(const QString &personId, bool visible) const
{
    AvatarVisibility next = *this;
    // The set lists hidden people, hence the negation: making someone visible takes their id out.
    next._hiddenPeople = with(_hiddenPeople, personId, !visible);
    return next;
}

AvatarVisibility AvatarVisibility::withAlwaysOn(const QString &personId, bool alwaysOn) const
{
    AvatarVisibility next = *this;
    // Negated as well: always on means not being in the pop-up set.
    next._popUpPeople = with(_popUpPeople, personId, !alwaysOn);
    return next;
}

// Fields not set in `changes` keep their value. A set that is given replaces the old one as a
// whole, so an empty one clears it.
AvatarVisibility AvatarVisibility::copyWith(const Changes &changes) const
{
    AvatarVisibility next = *this;
    if (changes.display)
        next._display = *changes.display;
    if (changes.hiddenPeople)
        next._hiddenPeople = upperCased(*changes.hiddenPeople);
    if (changes.popUpPeople)
        next._popUpPeople = upperCased(*changes.popUpPeople);
    if (changes.showOwn)
        next._showOwn = *changes.showOwn;
    return next;
}

} // namespace df
