#pragma once
// The test stand-in of the maker's cloud (Tests/fixtures/cloud), one per test
// binary, and helpers to wait on the event loop.

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::test {

class FakeCloud {
public:
    // Starts the stand-in and points TARNWICK_CLOUD_URL at it.
    static void startShared();
    static void stopShared();
    static std::string root();
    // Resets the stand-in's state, then merges `state`.
    static void reset(const nlohmann::json& state = nlohmann::json::object());
    static void control(const nlohmann::json& state);
    // The requests since the last reset, oldest first.
    static nlohmann::json requests();
    // The requests of one method and path.
    static nlohmann::json requests(const std::string& method, const std::string& path);
    // The Location the sign-in page redirects to.
    static std::string connect(const std::string& pageURL);
};

// Runs the event loop until `done` or the deadline; gives `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10));
// Runs the event loop for a while.
void spin(std::chrono::milliseconds duration);

}  // namespace tarnwick::test
