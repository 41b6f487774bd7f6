#pragma once
// The device settings of this computer as an observable store: read from the preferences once
// at start, and every change saved back under "device.settings".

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
    void update(const DeviceSettings &settings);

Q_SIGNALS:
    void changed();

private:
    Preferences &_prefs;
    DeviceSettings _settings;
};

} // namespace df
