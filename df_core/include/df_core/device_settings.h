#pragma once
// This computer's own choices for the desktop companion: whether and how friends show, work
// mode, sparks, sound, motion, the characters' size, how the app opens and starts, capture
// hiding, notifications, launch at login, how long a pop-up friend stays, and where each
// character was dropped. One immutable value; its JSON text is kept under "device.settings".

#include "df_core/avatar_visibility.h"
#include "df_core/dock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace df {

// Where the user dropped one person's character.
struct DockSpot
{
    QString personId; // upper-cased
    DockPlacement placement;
    bool operator==(const DockSpot &) const = default;
};

class DeviceSettings
{
public:
    static constexpr double kMinAvatarScale = 0.6;
    static constexpr double kMaxAvatarScale = 1.5;
    static constexpr int kMinPopUpSeconds = 5;
    static constexpr int kMaxPopUpSeconds = 600;

    // The parts copyWith replaces; an empty part keeps the old one.
    struct Changes
    {
        std::optional<AvatarVisibility> visibility;
        std::optional<bool> workMode;
        std::optional<bool> sparksEnabled;
        std::optional<bool> sound;
        std::optional<bool> reduceMotion;
        std::optional<double> avatarScale;
        std::optional<bool> peekWhenIdle;
        std::optional<bool> floatOnStart;
        std::optional<bool> hideWhenSharing;
        std::optional<bool> notifications;
        std::optional<bool> launchAtLogin;
        std::optional<int> popUpSeconds;
        std::optional<bool> keepFriendsWithApp;
        std::optional<QList<DockSpot>> spots;
    };

    DeviceSettings() = default;

    // Never fails: no text, text that is not a JSON object, or a member of the wrong type gives
    // all the defaults (never a partial value); only an unreadable "visibility" alone falls back
    // on its own default.
    static DeviceSettings fromJson(std::optional<QByteArrayView> text);
    // Every key, in one fixed order.
    QByteArray toJson() const;

    // The scale is kept within its bounds; the pop-up time is taken as given.
    DeviceSettings copyWith(const Changes &changes) const;
    // The person's spot set; a new person comes last, a known one keeps its place in the order.
    DeviceSettings withSpot(const QString &personId, const DockPlacement &placement) const;

    const AvatarVisibility &visibility() const { return _visibility; }
    bool workMode() const { return _workMode; }
    bool sparksEnabled() const { return _sparksEnabled; }
    bool sound() const { return _sound; }
    bool reduceMotion() const { return _reduceMotion; }
    double avatarScale() const { return _avatarScale; }
    bool peekWhenIdle() const { return _peekWhenIdle; }
    bool floatOnStart() const { return _floatOnStart; }
    bool hideWhenSharing() const { return _hideWhenSharing; }
    bool notifications() const { return _notifications; }
    bool launchAtLogin() const { return _launchAtLogin; }
    int popUpSeconds() const { return _popUpSeconds; }
    bool keepFriendsWithApp() const { return _keepFriendsWithApp; }
    const QList<DockSpot> &spots() const { return _spots; }
    // The person's spot, none when the character was never dropped.
    std::optional<DockPlacement> spotOf(const QString &personId) const;
    // Where a character without a spot rests; not stored.
    DockPlacement dock() const { return { DockEdge::bottom, 0.9 }; }

    bool sparksAllowed() const { return _sparksEnabled && !_workMode; }
    // The desktop's own wish for still screens, as the platform last read it: held beside the
    // user's choices, never stored, kept by copyWith and withSpot.
    bool desktopStill() const { return _desktopStill; }
    DeviceSettings withDesktopStill(bool still) const;
    // Whether views leave motion out: the user's switch or the desktop's wish. Every view that
    // animates reads it here, so the two join in one place.
    bool reducesMotion() const { return _reduceMotion || _desktopStill; }

    bool operator==(const DeviceSettings &) const = default;

private:
    // Every stored field in the order of the stored text; reading, writing and copying walk it.
    struct Fields;

    AvatarVisibility _visibility;
    bool _workMode = false;
    bool _sparksEnabled = true;
    bool _sound = true;
    bool _reduceMotion = false;
    double _avatarScale = 1.0;
    bool _peekWhenIdle = true;
    bool _floatOnStart = true;
    bool _hideWhenSharing = true;
    bool _notifications = true;
    bool _launchAtLogin = false;
    int _popUpSeconds = 30;
    bool _keepFriendsWithApp = true;
    QList<DockSpot> _spots;
    bool _desktopStill = false;
};

} // namespace df
