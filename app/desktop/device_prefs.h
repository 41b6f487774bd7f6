#pragma once
// The device settings of this computer as an observable store: read from the preferences once
// at start, and every change saved back under "device.settings"; beside them the desktop's wish
// for still screens, which the platform feeds in.

#include <QObject>
#include <df_core/device_settings.h>

namespace df {

class Preferences;

class DevicePrefs : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kKey = "device.settings";

    // Reads the stored settings at once; `prefs` must outlive the store.
    explicit DevicePrefs(Preferences &prefs, QObject *parent = nullptr);

    const DeviceSettings &settings() const { return _settings; }
    // In effect and told at once, then saved; settings equal to the current ones change nothing.
    // The desktop's wish stays the one set last, whatever `settings` holds.
    void update(const DeviceSettings &settings);
    // The desktop's wish for still screens, as the platform reads it: in effect and told at
    // once, never saved.
    void setDesktopStill(bool still);

Q_SIGNALS:
    void changed();

private:
    Preferences &_prefs;
    DeviceSettings _settings;
};

} // namespace df
