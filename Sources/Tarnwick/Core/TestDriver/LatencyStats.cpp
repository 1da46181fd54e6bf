/*
 * Reduces measured times to a small JSON summary and parses counters that arrive as text.
 */
#include "Tarnwick/Core/TestDriver/LatencyStats.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnwick::latency {

double roundedToHundredths(double v) { return std::round(v * 100) / 100; }

// Takes its own copy, since sorting reorders it.
nlohmann::json stats(std::vector<double> ms) {
    if (ms.empty()) return {{"n", 0}};
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    auto at = [&](double p) {
        // For 10 times the median has rank trunc(4.5 + 0.5) = 5, the sixth smallest, and p90 has
        // trunc(8.1 + 0.5) = 8, the ninth.
        const auto rank = static_cast<std::size_t>(p * static_cast<double>(n - 1) + 0.5);
        return roundedToHundredths(ms[std::min(n - 1, rank)]);
    };
    return {{"n", n},
            {"min", roundedToHundredths(ms.front())},
            {"median", at(0.5)},
            {"p90", at(0.9)},
            {"max", roundedToHundredths(ms.back())}};
}

std::optional<std::uint64_t> counter(const std::map<std::string, std::string>& diagnostics, const std::string& key) {
    const auto it = diagnostics.find(key);
    if (it == diagnostics.end() || it->second.empty()) return std::nullopt;
    const std::string& text = it->second;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so "12a" gives 12 with end short of the text; the
    // second test refuses it.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tarnwick::latency
