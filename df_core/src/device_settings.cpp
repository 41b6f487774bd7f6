/*
 * Turns device settings into JSON text and back, and makes changed copies of them. Fields::each
 * lists the stored members once; reading, writing and copying all walk that list, and overloads of
 * storedSetting and settingJson pick the treatment by member type. Text that cannot be used as a
 * whole gives default settings instead of an error. copyWith, withSpot and withDesktopStill leave
 * the object they are called on untouched and return a new one.
 */
#include "df_core/device_settings.h"

#include "df_core/json_limits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

namespace df {
namespace {

// One member of the wrong type spoils the whole stored value.
struct UnreadableSettings
{
};

// A missing key and an explicit null look the same to callers: both give a null pointer, and so
// the default. The pointer refers into object and is good only while that lives unchanged.
const Json *memberOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<double> realOf(const Json &object, const char *key)
{
    const Json *member = memberOf(object, key);
    if (!member)
        return std::nullopt;
    if (!member->is_number())
        throw UnreadableSettings {};
    return member->get<double>();
}

// Fractions are cut towards zero, so 7.9 gives 7 and -2.5 gives -2, and whole values outside int
// stop at its ends; the setting's own bounds are applied later by the caller.
std::optional<int> wholeSecondsOf(const Json &object, const char *key)
{
    const Json *member = memberOf(object, key);
    if (!member)
        return std::nullopt;
    // Unsigned has to be tested first, because is_number_integer is true for unsigned values too
    // and reading a very large one as signed would wrap. 3000000000 comes out as INT_MAX.
    if (member->is_number_unsigned()) {
        if (member->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw UnreadableSettings {};
        return int(std::min<std::uint64_t>(member->get<std::uint64_t>(), INT_MAX));
    }
    if (member->is_number_integer())
        return int(std::clamp<std::int64_t>(member->get<std::int64_t>(), INT_MIN, INT_MAX));
    if (!member->is_number_float())
        throw UnreadableSettings {};
    const double value = std::trunc(member->get<double>());
    // Past the range of a whole number there is nothing sensible to keep.
    if (!(std::abs(value) < 9.2e18))
        throw UnreadableSettings {};
    return int(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

// Unlike the plain numbers, a bad entry here costs only itself: one that is no object or has no
// numeric "along" is skipped, and an unknown edge becomes bottom.
QList<DockSpot> spotsOf(const Json &object, const char *key)
{
    QList<DockSpot> spots;
    const Json *member = memberOf(object, key);
    if (!member || !member->is_object())
        return spots;
    for (auto it = member->begin(); it != member->end(); ++it) {
        const Json &value = it.value();
        if (!value.is_object())
            continue;
        const auto along = value.find("along");
        if (along == value.end() || !along->is_number())
            continue;
        DockEdge edge = DockEdge::bottom;
        if (const auto named = value.find("edge"); named != value.end() && named->is_string()) {
            edge = dockEdgeNamed(QString::fromStdString(named->get<std::string>()))
                       .value_or(DockEdge::bottom);
        }
        spots.append({ QString::fromStdString(it.key()), { edge, along->get<double>() } });
    }
    return spots;
}

// A stored member read by the rule of its type: a switch keeps its default unless it holds the
// other boolean; a number of the wrong type spoils the whole value, one out of bounds is clamped.
bool storedSetting(const Json &object, const char *key, bool fallback)
{
    const Json *member = memberOf(object, key);
    return member && member->is_boolean() ? member->get<bool>() : fallback;
}

double storedSetting(const Json &object, const char *key, double fallback, double low, double high)
{
    return std::clamp(realOf(object, key).value_or(fallback), low, high);
}

int storedSetting(const Json &object, const char *key, int fallback, int low, int high)
{
    return std::clamp(wholeSecondsOf(object, key).value_or(fallback), low, high);
}

// The last parameter only selects this overload; a missing key is handed on as JSON null, so
// fromJsonValue decides what absence means.
AvatarVisibility storedSetting(const Json &object, const char *key, const AvatarVisibility &)
{
    const auto member = object.find(key);
    return AvatarVisibility::fromJsonValue(member == object.end() ? Json() : *member);
}

QList<DockSpot> storedSetting(const Json &object, const char *key, const QList<DockSpot> &)
{
    return spotsOf(object, key);
}

template<typename Value> Json settingJson(const Value &value)
{
    return value;
}

Json settingJson(const AvatarVisibility &visibility)
{
    return visibility.toJsonValue();
}

Json settingJson(const QList<DockSpot> &spots)
{
    Json object = Json::object();
    for (const DockSpot &spot : spots) {
        object[spot.personId.toStdString()] = Json {
            { "edge", dockEdgeName(spot.placement.edge()).toStdString() },
            { "along", spot.placement.along() },
        };
    }
    return object;
}

} // namespace

// Each field: its key, its member, its part of Changes and, for a number, the bounds a stored
// value is kept within.
struct DeviceSettings::Fields
{
    // A member listed here is read, written and copied by change; _desktopStill is not listed, so
    // it never reaches the JSON. Visitors take the bounds as a trailing pack, which is empty for
    // the fields that have none.
    template<typename Visit> static void each(Visit &&visit)
    {
        using S = DeviceSettings;
        using C = Changes;
        visit("visibility", &S::_visibility, &C::visibility);
        visit("workMode", &S::_workMode, &C::workMode);
        visit("sparksEnabled", &S::_sparksEnabled, &C::sparksEnabled);
        visit("sound", &S::_sound, &C::sound);
        visit("reduceMotion", &S::_reduceMotion, &C::reduceMotion);
        visit("avatarScale", &S::_avatarScale, &C::avatarScale, kMinAvatarScale, kMaxAvatarScale);
        visit("peek", &S::_peekWhenIdle, &C::peekWhenIdle);
        visit("floatStart", &S::_floatOnStart, &C::floatOnStart);
        visit("hideSharing", &S::_hideWhenSharing, &C::hideWhenSharing);
        visit("notify", &S::_notifications, &C::notifications);
        visit("atLogin", &S::_launchAtLogin, &C::launchAtLogin);
        visit("popUpSeconds",
              &S::_popUpSeconds,
              &C::popUpSeconds,
              kMinPopUpSeconds,
              kMaxPopUpSeconds);
        visit("keepWithApp", &S::_keepFriendsWithApp, &C::keepFriendsWithApp);
        visit("spots", &S::_spots, &C::spots);
    }
};

DeviceSettings DeviceSettings::fromJson(std::optional<QByteArrayView> text)
{
    if (!text)
        return {};
    Json object;
    try {
        object = parseJson(*text);
    } catch (const JsonError &) {
        return {};
    }
    if (!object.is_object())
        return {};
    // The settings being filled live inside the try, so a throw halfway discards the members
    // already read.
    try {
        DeviceSettings s;
        Fields::each([&s, &object](const char *key, auto member, auto, auto... bounds) {
            // The member still holds its default here and serves as the fallback. Its type and the
            // presence of bounds choose the storedSetting overload.
            s.*member = storedSetting(object, key, s.*member, bounds...);
        });
        return s;
    } catch (const UnreadableSettings &) {
        return {};
    }
}

QByteArray DeviceSettings::toJson() const
{
    Json object = Json::object();
    Fields::each([this, &object](const char *key, auto member, auto, auto...) {
        object[key] = settingJson(this->*member);
    });
    return QByteArray::fromStdString(object.dump());
}

DeviceSettings DeviceSettings::copyWith(const Changes &c) const
{
    DeviceSettings next = *this;
    Fields::each([&next, &c](const char *, auto member, auto change, auto... bounds) {
        const auto &wanted = c.*change;
        // An unset change leaves the member as it was copied from this object.
        if (!wanted)
            return;
        using Value = std::decay_t<decltype(next.*member)>;
        // The branches must be constexpr, since clamping with bounds and looping over spots would
        // not compile for the other types.
        if constexpr (std::is_same_v<Value, double>) {
            // The scale stays in bounds; a NaN keeps the old one.
            if (!std::isnan(*wanted))
                next.*member = std::clamp(*wanted, bounds...);
        } else if constexpr (std::is_same_v<Value, QList<DockSpot>>) {
            // Through withSpot, so ids are upper-cased and a repeated person kept once.
            next.*member = {};
            // Each round replaces next as a whole; withSpot starts from a copy of it, so changes
            // already made to other fields survive.
            for (const DockSpot &spot : *wanted)
                next = next.withSpot(spot.personId, spot.placement);
        } else {
            next.*member = *wanted;
        }
    });
    return next;
}

DeviceSettings DeviceSettings::withDesktopStill(bool still) const
{
    DeviceSettings next = *this;
    next._desktopStill = still;
    return next;
}

// An existing entry is replaced in place and keeps its position; a new one goes to the end. Adding
// "ab" and then "AB" leaves one entry, "AB", holding the second placement.
DeviceSettings DeviceSettings::withSpot(const QString &personId,
                                        const DockPlacement &placement) const
{
    DeviceSettings next = *this;
    const QString key = personId.toUpper();
    for (DockSpot &spot : next._spots) {
        if (spot.personId == key) {
            spot.placement = placement;
            return next;
        }
    }
    next._spots.append({ key, placement });
    return next;
}

// Upper-cases the id the way withSpot does, so a lookup ignores the case the caller used.
std::optional<DockPlacement> DeviceSettings::spotOf(const QString &personId) const
{
    const QString key = personId.toUpper();
    for (const DockSpot &spot : _spots) {
        if (spot.personId == key)
            return spot.placement;
    }
    return std::nullopt;
}

} // namespace df
