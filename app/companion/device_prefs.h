#pragma once
// This computer's own choices for the companion (work mode, sparks, sound, how friends show).
// For now the settings are the defaults, changed in memory for the run; their stored form
// ("device.settings"), the characters' spots and the settings page come with the desktop
// settings.

#include <QObject>
#include <QString>
#include <df_core/avatar_visibility.h>

namespace df {

struct DeviceSettings
{
    AvatarVisibility visibility;
    bool workMode = false;
    bool sparksEnabled = true;
    bool sound = true;
    bool reduceMotion = false;
    bool floatOnStart = true;
    bool notifications = true;
    int popUpSeconds = 30;
    bool keepFriendsWithApp = true;

    bool sparksAllowed() const { return sparksEnabled && !workMode; }
    // Whether views leave motion out: the user's choice, or the system asking programs to. Every
    // view that animates reads it here.
    bool reducesMotion() const;
    bool operator==(const DeviceSettings &) const = default;
};

class DevicePrefs : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const DeviceSettings &settings() const { return _settings; }
    void update(const DeviceSettings &settings);

Q_SIGNALS:
    void changed();

private:
    DeviceSettings _settings;
};

} // namespace df
