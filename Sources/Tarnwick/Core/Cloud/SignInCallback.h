#pragma once
// What runs after a sign-in callback URL was accepted: the window layer sets
// it to show the account page. Main thread.

#include <functional>

namespace tarnwick {

inline std::function<void()>& signInCallbackHandler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace tarnwick
