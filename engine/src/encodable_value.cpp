/*
 * Values compare first by the alternative held, then by content; a NaN double is unordered.
 */
#include "df_engine/encodable_value.h"

namespace df::engine {

bool operator==(const EncodableValue &a, const EncodableValue &b)
{
    return a._value == b._value;
}

std::partial_ordering operator<=>(const EncodableValue &a, const EncodableValue &b)
{
    return a._value <=> b._value;
}

} // namespace df::engine
