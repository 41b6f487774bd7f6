#pragma once
// The values that travel over method channels. Plain C++ so that native code outside Qt (the
// Windows runner) can use the channels too.

#include <compare>
#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace df::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;
using EncodableBytes = std::vector<std::uint8_t>;

class EncodableValue
{
public:
    using Variant = std::variant<std::monostate, // null
                                 bool,
                                 std::int64_t,
                                 double,
                                 std::string, // UTF-8
                                 EncodableBytes,
                                 EncodableList,
                                 EncodableMap>;

    EncodableValue() = default;
    template<typename T>
    requires std::constructible_from<Variant, T &&> &&(
        !std::same_as<std::remove_cvref_t<T>, EncodableValue>)EncodableValue(T &&value)
        : _value(std::forward<T>(value))
    { }
    // Without these, a string literal would become a bool and an int would be ambiguous.
    EncodableValue(const char *text)
        : _value(std::string(text))
    { }
    EncodableValue(int number)
        : _value(std::int64_t(number))
    { }

    const Variant &variant() const { return _value; }
    Variant &variant() { return _value; }

    template<typename T> bool is() const { return std::holds_alternative<T>(_value); }
    template<typename T> const T *getIf() const { return std::get_if<T>(&_value); }
    template<typename T> T *getIf() { return std::get_if<T>(&_value); }

    bool isNull() const { return is<std::monostate>(); }
    // True only for the boolean true: a missing value or another type is false.
    bool isTrue() const
    {
        const bool *b = getIf<bool>();
        return b && *b;
    }

    // Declared, not deduced: the comparison of a recursive variant must not depend on itself.
    friend bool operator==(const EncodableValue &a, const EncodableValue &b);
    friend std::partial_ordering operator<=>(const EncodableValue &a, const EncodableValue &b);

private:
    Variant _value;
};

} // namespace df::engine
