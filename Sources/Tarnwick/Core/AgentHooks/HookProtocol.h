#pragma once

#include <string>

namespace tarnwick {

struct HookProtocol {
    // TARNWICK_SOCKET when set and not empty; else "hook.sock" in the
    // application's folder ("hook-e2e.sock" for a second test instance, when
    // TARNWICK_E2E_SECOND is "1"). Nothing is created or checked.
    static std::string socketPath();
};

}  // namespace tarnwick
