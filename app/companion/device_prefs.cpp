/*
 * Loads the settings from JSON text on construction, and takes each differing update through
 * memory, signal and storage in that order.
 */
#include "device_prefs.h"

#include "frame/preferences.h"

namespace df {

DevicePrefs::DevicePrefs(Preferences &prefs, QObject *parent)
    : QObject(parent)
    , _prefs(prefs)
{
    if (const std::optional<QString> stored = _prefs.string(QString::fromLatin1(kKey))) {
        const QByteArray text = stored->toUtf8();
        _settings = DeviceSettings::fromJson(QByteArrayView(text));
    }
}

void DevicePrefs::update(const DeviceSettings &settings)
{
    if (settings == _settings)
        return;
    _settings = settings;
    // A directly connected listener already reads the new values from settings().
    Q_EMIT changed();
    _prefs.setString(QString::fromLatin1(kKey), QString::fromUtf8(_settings.toJson()));
}

} // namespace df
