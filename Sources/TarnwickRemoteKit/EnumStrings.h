#pragma once
// String-valued enumerations: one table of raw values in declaration order
// serves both directions. Internal to the kit.

#include <array>
#include <optional>
#include <string_view>

namespace tarnwick::remotekit::detail {

template <typename E, std::size_t N>
std::string_view enumRaw(const std::array<std::string_view, N>& table, E v) {
    return table[static_cast<std::size_t>(v)];
}

template <typename E, std::size_t N>
std::optional<E> enumFromRaw(const std::array<std::string_view, N>& table, std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == raw) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace tarnwick::remotekit::detail
