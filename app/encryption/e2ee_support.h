#pragma once
// What the engine's source files share: the fixed texts, and how a failure is put into words.

#include <QString>
#include <df_core/json_limits.h>
#include <exception>
#include <optional>
#include <stdexcept>

namespace df::e2ee_support {

inline constexpr const char *kLinkToRead = "🔒 Link this device to read this message.";
inline constexpr const char *kCouldNotOpen = "🔒 This message could not be opened on this device.";
inline constexpr const char *kReminderLocked = "🔒 This reminder is locked on this device.";

// A step found, after a wait, that its run of the engine is over.
class SessionEnded : public std::runtime_error
{
public:
    SessionEnded()
        : std::runtime_error("End-to-end encryption stopped meanwhile.")
    { }
};

// The failure as a diagnostic line shows it (a CryptoFailure with its prefix).
QString describe(std::exception_ptr failure);
// The failure's own sentence, for the screens.
QString messageOf(std::exception_ptr failure);

// The text under `key`, when it is one.
std::optional<QString> textIn(const Json &object, const char *key);

} // namespace df::e2ee_support
