#pragma once
// Work another thread does on its own time: waits up to five seconds for it.

#include <chrono>
#include <functional>
#include <thread>

namespace ansiloom::testing {

inline bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ansiloom::testing
