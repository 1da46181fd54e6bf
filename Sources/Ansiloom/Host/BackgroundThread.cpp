#include "Ansiloom/Host/BackgroundThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "Ansiloom/Host/BytePool.h"

namespace ansiloom {

namespace {

void growHeapAhead() {
    constexpr std::size_t step = 120 * 1024;  // under the map threshold, so from this thread's heap
    constexpr int steps = 17;
    std::array<void*, steps> blocks{};
    for (void*& block : blocks) {
        block = std::malloc(step);
        asm volatile("" : : "r"(block) : "memory");  // kept, not folded away with its free
    }
    for (void* block : blocks) std::free(block);
}

}  // namespace

void lowerThisThread(int niceness) {
    growHeapAhead();
    // Started from here at a low priority, the pool's thread, which frees
    // storage for every thread, would keep it.
    BytePool::shared().startThread();
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, self, std::min(19, current + niceness));
}

}  // namespace ansiloom
