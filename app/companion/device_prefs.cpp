#include "device_prefs.h"

namespace df {
namespace {

// Qt 6.4 cannot tell whether the system asks programs to leave animations out.
bool systemAsksForStillness()
{
    return false;
}

} // namespace

bool DeviceSettings::reducesMotion() const
{
    return reduceMotion || systemAsksForStillness();
}

void DevicePrefs::update(const DeviceSettings &settings)
{
    if (settings == _settings)
        return;
    _settings = settings;
    Q_EMIT changed();
}

} // namespace df
