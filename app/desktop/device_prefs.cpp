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
    // A copy taken before the desktop's wish last changed must not bring the old wish back.
    const DeviceSettings next = settings.withDesktopStill(_settings.desktopStill());
    if (next == _settings)
        return;
    _settings = next;
    Q_EMIT changed();
    _prefs.setString(QString::fromLatin1(kKey), QString::fromUtf8(_settings.toJson()));
}

void DevicePrefs::setDesktopStill(bool still)
{
    if (still == _settings.desktopStill())
        return;
    _settings = _settings.withDesktopStill(still);
    Q_EMIT changed();
}

} // namespace df
