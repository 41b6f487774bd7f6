#pragma once
// Reading single values out of relay replies, shared by the models and the relay operations.

#include <QDateTime>
#include <QString>
#include <df_core/json_limits.h>
#include <optional>

namespace df::api {

// The value under `key`, or nothing when `json` is no object or lacks the key.
const Json *member(const Json &json, const char *key);

// The text under `key`; throws ReplyReadError when it is absent or not text.
QString requiredText(const Json &json, const char *key);
// The text under `key`, or nothing when it is absent or not text.
std::optional<QString> optionalText(const Json &json, const char *key);
// True only when the value under `key` is the boolean true.
bool isTrue(const Json &json, const char *key);
// The number under `key`, or nothing when it is absent or not a finite number.
std::optional<double> optionalNumber(const Json &json, const char *key);

// Whole milliseconds from `seconds` (rounded half away from zero), or nothing when the result
// would not be an exact integer (beyond ±2^53) or the input is not finite.
std::optional<qint64> millisFromSeconds(double seconds);
std::optional<qint64> wholeMillis(double millis);
// The local date-time at `millis` since the epoch.
QDateTime localAt(qint64 millis);

QString toQString(const Json &text);
Json toJson(const QString &text);

} // namespace df::api
