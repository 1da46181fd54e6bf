/*
 * Keeps the process-wide host as a plain pointer it does not own.
 */
#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick {

namespace {
WindowHost* sharedHost = nullptr;
}

WindowHost* WindowHost::shared() { return sharedHost; }

void WindowHost::setShared(WindowHost* host) { sharedHost = host; }

}  // namespace tarnwick
