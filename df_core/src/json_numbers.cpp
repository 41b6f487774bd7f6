#include "df_core/json_numbers.h"

#include "json_strings.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace df {
namespace {

bool isNumberByte(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether a number token is too large for a double. A token out of range either way is told
// apart by its decimal magnitude: the digits before the point plus the exponent.
bool overflows(const char *begin, const char *end)
{
    double value = 0;
    const auto [stop, failure] = std::from_chars(begin, end, value);
    if (failure != std::errc::result_out_of_range || stop != end)
        return false;
    const char *p = begin;
    if (p != end && *p == '-')
        ++p;
    // A leading zero before more digits is not JSON; the parser refuses it as it stands.
    if (end - p > 1 && p[0] == '0' && p[1] >= '0' && p[1] <= '9')
        return false;
    long long magnitude = 0;
    bool leading = true;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (leading && *p == '0')
            continue;
        leading = false;
        ++magnitude;
    }
    if (leading)
        magnitude = -1; // "0.000…1": below one
    const char *exponent = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
    if (exponent != end) {
        long long shift = 0;
        const char *digits = exponent + 1;
        if (digits != end && *digits == '+')
            ++digits;
        std::from_chars(digits, end, shift);
        magnitude += shift;
    }
    return magnitude > 0;
}

} // namespace

QByteArray nullHugeNumbers(QByteArrayView json)
{
    QByteArray out;
    bool changed = false;
    JsonStrings strings;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (strings.within(c) || (c != '-' && (c < '0' || c > '9')))
            continue;
        qsizetype end = i;
        while (end < json.size() && isNumberByte(json[end]))
            ++end;
        if (overflows(json.data() + i, json.data() + end)) {
            out.append(json.data() + copied, i - copied);
            out.append("null");
            copied = end;
            changed = true;
        }
        i = end - 1;
    }
    if (!changed)
        return json.toByteArray();
    out.append(json.data() + copied, json.size() - copied);
    return out;
}

} // namespace df
