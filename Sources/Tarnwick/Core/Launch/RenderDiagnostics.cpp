#include "Tarnwick/Core/Launch/RenderDiagnostics.h"

#include <string_view>

#include "Ansiloom/Render/RenderDebugLog.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

void routeRenderDiagnostics(bool debugLogOn) {
    using ansiloom::render::RenderDebugLog;
    if (!debugLogOn) {
        RenderDebugLog::setHook(nullptr);
        return;
    }
    // Any thread: the log hands its lines to its own queue.
    RenderDebugLog::setHook([](std::string_view line) { TWDebugLog::log(line); });
    TWDebugLog::log("launch: RenderDebugLog.hook");
}

}  // namespace tarnwick
