#pragma once
// Summaries of measured times for the test driver's latency reports, and the
// reading of the renderer's counters, which travel as text.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::latency {

// {"n": 0} for no times; else {"n", "min", "median", "p90", "max"}, the
// rank of fraction p being min(n - 1, trunc(p * (n - 1) + 0.5)) in sorted
// order, every time rounded to two decimals (halves away from zero).
nlohmann::json stats(std::vector<double> ms);

// Two decimals, halves away from zero.
double roundedToHundredths(double v);

// The member `key` as an unsigned 64-bit number; absent when missing or not
// all decimal digits within range.
std::optional<std::uint64_t> counter(const std::map<std::string, std::string>& diagnostics, const std::string& key);

}  // namespace tarnwick::latency
