#pragma once
// Improvement events recorded into a queue of the test's own while it
// lives, read back as the stored event objects.

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Cloud/ImproveEvents.h"
#include "Tarnwick/Core/Cloud/ImproveReporter.h"

namespace tarnwick::test {

class ImproveEventLog {
public:
    // The events named `name` (all when empty), oldest first, once every
    // record handed over so far is written.
    std::vector<nlohmann::json> events(std::string_view name = {}) {
        reporter_.waitIdle();
        std::vector<nlohmann::json> out;
        std::ifstream in(reporter_.path());
        for (std::string line; std::getline(in, line);) {
            auto event = nlohmann::json::parse(line, nullptr, false);
            if (!event.is_object()) continue;
            if (name.empty() || event.value("n", "") == name) out.push_back(std::move(event));
        }
        return out;
    }

    // Whether an event `name` with exactly `properties` was recorded.
    bool has(std::string_view name, const nlohmann::json& properties) {
        for (const auto& event : events(name))
            if (event.value("p", nlohmann::json()) == properties) return true;
        return false;
    }

private:
    TempFolder folder_;
    ImproveReporter reporter_{folder_ / "improve-queue.jsonl"};
    improve::ScopedReporter route_{reporter_};
};

}  // namespace tarnwick::test
