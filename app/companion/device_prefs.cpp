#include "device_prefs.h"

namespace df {

void DevicePrefs::update(const DeviceSettings &settings)
{
    if (settings == _settings)
        return;
    _settings = settings;
    Q_EMIT changed();
}

} // namespace df
