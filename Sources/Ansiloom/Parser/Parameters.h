#pragma once
// The numeric parameters of a CSI or DCS sequence as handed to handlers.
// A view: valid only for the call it is passed to.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ansiloom {

// One parameter. The parser cannot tell an omitted parameter from an explicit
// 0 (both read as 0), so "omitted" and "0" share the default rule.
class Parameter {
public:
    constexpr explicit Parameter(std::int64_t value = 0) : value_(value) {}

    // The number as received; 0 when omitted.
    constexpr std::int64_t value() const { return value_; }

    // `fallback` when omitted or 0, else the value saturated to the int range
    // (rows, columns and counts never need more).
    constexpr int valueOr(int fallback) const {
        if (value_ == 0) return fallback;
        return value_ > INT_MAX ? INT_MAX : static_cast<int>(value_);
    }

    constexpr bool operator==(const Parameter&) const = default;

private:
    std::int64_t value_;
};

class Parameters {
public:
    constexpr Parameters() = default;
    // separators[i] is the byte (';' or ':') between values[i] and values[i + 1].
    constexpr Parameters(std::span<const std::int64_t> values, std::string_view separators)
        : values_(values), separators_(separators) {}

    // At least 1 for every sequence the parser dispatches: "CSI m" has the
    // single parameter 0.
    constexpr std::size_t size() const { return values_.size(); }

    // Never fails: past the end reads as an omitted parameter.
    constexpr Parameter at(std::size_t i) const {
        return Parameter(i < values_.size() ? values_[i] : 0);
    }

    // True when a ':' (not ';') precedes parameter i, as in "38:2:r:g:b".
    constexpr bool isSubParameter(std::size_t i) const {
        return i > 0 && i - 1 < separators_.size() && separators_[i - 1] == ':';
    }

    constexpr std::span<const std::int64_t> values() const { return values_; }
    constexpr std::string_view separators() const { return separators_; }

private:
    std::span<const std::int64_t> values_;
    std::string_view separators_;
};

}  // namespace ansiloom
