#pragma once
// This computer's own choices for the companion (work mode, sparks, sound, how friends show).
// For now the settings are the defaults, changed in memory for the run; their stored form
// ("device.settings"), the characters' spots and the settings page come with the desktop
// settings.

#include <QObject>
#include <QSet>
#include <QString>

namespace df {

enum class AvatarDisplay { always, onGreeting, hidden };

// Which friends' characters the companion shows.
struct AvatarVisibility
{
    AvatarDisplay display = AvatarDisplay::always;
    bool showOwn = true;
    QSet<QString> hidden; // upper-cased ids
    QSet<QString> popUpPeople; // upper-cased ids of friends shown only when they send something

    bool isAlwaysOn(const QString &personId) const
    {
        return !popUpPeople.contains(personId.toUpper());
    }
    bool operator==(const AvatarVisibility &) const = default;
};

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
