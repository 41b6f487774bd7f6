#include "df_core/device_settings.h"

#include "df_core/json_limits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace df {
namespace {

// One member of the wrong type spoils the whole stored value.
struct UnreadableSettings
{ };

const Json *memberOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool onlyWhenTrue(const Json &object, const char *key)
{
    const Json *member = memberOf(object, key);
    return member && member->is_boolean() && member->get<bool>();
}

bool unlessFalse(const Json &object, const char *key)
{
    const Json *member = memberOf(object, key);
    return !(member && member->is_boolean() && !member->get<bool>());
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

std::optional<int> wholeSecondsOf(const Json &object, const char *key)
{
    const Json *member = memberOf(object, key);
    if (!member)
        return std::nullopt;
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

QList<DockSpot> spotsOf(const Json &object)
{
    QList<DockSpot> spots;
    const Json *member = memberOf(object, "spots");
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

} // namespace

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
    try {
        DeviceSettings s;
        const auto visibility = object.find("visibility");
        s._visibility = AvatarVisibility::fromJsonValue(visibility == object.end() ? Json()
                                                                                   : *visibility);
        s._workMode = onlyWhenTrue(object, "workMode");
        s._sparksEnabled = unlessFalse(object, "sparksEnabled");
        s._sound = unlessFalse(object, "sound");
        s._reduceMotion = onlyWhenTrue(object, "reduceMotion");
        s._avatarScale = std::clamp(realOf(object, "avatarScale").value_or(1.0),
                                    kMinAvatarScale,
                                    kMaxAvatarScale);
        s._peekWhenIdle = unlessFalse(object, "peek");
        s._floatOnStart = unlessFalse(object, "floatStart");
        s._hideWhenSharing = unlessFalse(object, "hideSharing");
        s._notifications = unlessFalse(object, "notify");
        s._launchAtLogin = onlyWhenTrue(object, "atLogin");
        s._popUpSeconds = std::clamp(wholeSecondsOf(object, "popUpSeconds").value_or(30),
                                     kMinPopUpSeconds,
                                     kMaxPopUpSeconds);
        s._keepFriendsWithApp = unlessFalse(object, "keepWithApp");
        s._spots = spotsOf(object);
        return s;
    } catch (const UnreadableSettings &) {
        return {};
    }
}

QByteArray DeviceSettings::toJson() const
{
    Json object = Json::object();
    object["visibility"] = _visibility.toJsonValue();
    object["workMode"] = _workMode;
    object["sparksEnabled"] = _sparksEnabled;
    object["sound"] = _sound;
    object["reduceMotion"] = _reduceMotion;
    object["avatarScale"] = _avatarScale;
    object["peek"] = _peekWhenIdle;
    object["floatStart"] = _floatOnStart;
    object["hideSharing"] = _hideWhenSharing;
    object["notify"] = _notifications;
    object["atLogin"] = _launchAtLogin;
    object["popUpSeconds"] = _popUpSeconds;
    object["keepWithApp"] = _keepFriendsWithApp;
    Json spots = Json::object();
    for (const DockSpot &spot : _spots) {
        spots[spot.personId.toStdString()] = Json {
            { "edge", dockEdgeName(spot.placement.edge()).toStdString() },
            { "along", spot.placement.along() },
        };
    }
    object["spots"] = std::move(spots);
    return QByteArray::fromStdString(object.dump());
}

DeviceSettings DeviceSettings::copyWith(const Changes &c) const
{
    DeviceSettings next = *this;
    next._visibility = c.visibility.value_or(_visibility);
    next._workMode = c.workMode.value_or(_workMode);
    next._sparksEnabled = c.sparksEnabled.value_or(_sparksEnabled);
    next._sound = c.sound.value_or(_sound);
    next._reduceMotion = c.reduceMotion.value_or(_reduceMotion);
    if (c.avatarScale) {
        next._avatarScale = std::isnan(*c.avatarScale)
            ? _avatarScale
            : std::clamp(*c.avatarScale, kMinAvatarScale, kMaxAvatarScale);
    }
    next._peekWhenIdle = c.peekWhenIdle.value_or(_peekWhenIdle);
    next._floatOnStart = c.floatOnStart.value_or(_floatOnStart);
    next._hideWhenSharing = c.hideWhenSharing.value_or(_hideWhenSharing);
    next._notifications = c.notifications.value_or(_notifications);
    next._launchAtLogin = c.launchAtLogin.value_or(_launchAtLogin);
    next._popUpSeconds = c.popUpSeconds.value_or(_popUpSeconds);
    next._keepFriendsWithApp = c.keepFriendsWithApp.value_or(_keepFriendsWithApp);
    if (c.spots) {
        next._spots.clear();
        for (const DockSpot &spot : *c.spots)
            next = next.withSpot(spot.personId, spot.placement);
    }
    return next;
}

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
