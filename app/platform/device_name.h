#pragma once

#include <QString>

namespace df {

// This computer's name as the relay shows it on the device list: the host name without a trailing
// ".local", hyphens as blanks, trimmed, "Computer" when nothing is left, at most 80 characters.
QString deviceName();
QString deviceNameFrom(const QString &hostName);

} // namespace df
