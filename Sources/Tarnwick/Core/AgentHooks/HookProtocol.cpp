#include "Tarnwick/Core/AgentHooks/HookProtocol.h"

#include <cstdlib>
#include <string_view>

#include "Tarnwick/Core/AppSupport.h"

namespace tarnwick {

std::string HookProtocol::socketPath() {
    if (const char* s = std::getenv("TARNWICK_SOCKET"); s && *s) return s;
    const char* second = std::getenv("TARNWICK_E2E_SECOND");
    bool isSecond = second && std::string_view(second) == "1";
    return appSupportFolder() + (isSecond ? "/hook-e2e.sock" : "/hook.sock");
}

}  // namespace tarnwick
