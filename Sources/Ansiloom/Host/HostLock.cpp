#include "Ansiloom/Host/HostLock.h"

#include <atomic>

#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

std::uint64_t currentThreadIdentity() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t identity = next.fetch_add(1, std::memory_order_relaxed);
    return identity;
}

void HostLock::noteNestedEntry() {
    TARNWICK_LOG(LogCategory::host, "host lock: work submitted while holding the lock ran in place");
}

}  // namespace ansiloom
