/*
 * Reads single values out of parsed JSON and converts between JSON text, QString and millisecond
 * times. The optional readers go through member and turn a missing key or a wrong type into an
 * empty result or false, while requiredText throws. Times pass through wholeMillis, which guards
 * the step from double to integer.
 */
#include "json_read.h"

#include "df_api/relay_models.h"

#include <cmath>

namespace df::api {
namespace {

// Integers beyond this are no longer exact in a double.
constexpr double kExactLimit = 9007199254740992.0; // 2^53

} // namespace

const Json *member(const Json &json, const char *key)
{
    if (!json.is_object())
        return nullptr;
    const auto it = json.find(key);
    // Points into json itself, so it must not be used after json is changed or destroyed.
    return it == json.end() ? nullptr : &*it;
}

QString requiredText(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value || !value->is_string())
        throw ReplyReadError(std::string("The reply's \"") + key + "\" is missing or not text");
    return toQString(*value);
}

std::optional<QString> optionalText(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(*value);
}

bool isTrue(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<double> optionalNumber(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value || !value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<qint64> wholeMillis(double millis)
{
    // NaN has to go first: it would pass the limit test below, and casting it to an integer is
    // undefined.
    if (!std::isfinite(millis))
        return std::nullopt;
    const double rounded = std::round(millis); // half away from zero
    if (std::abs(rounded) > kExactLimit)
        return std::nullopt;
    return qint64(rounded);
}

std::optional<qint64> millisFromSeconds(double seconds)
{
    // 1.5 gives 1500; a product that overflows to infinity is refused by wholeMillis.
    return wholeMillis(seconds * 1000.0);
}

QDateTime localAt(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
}

QString toQString(const Json &text)
{
    // get_ref needs a JSON string, so the readers above test is_string before calling this.
    return QString::fromStdString(text.get_ref<const std::string &>());
}

Json toJson(const QString &text)
{
    return text.toStdString();
}

} // namespace df::api
