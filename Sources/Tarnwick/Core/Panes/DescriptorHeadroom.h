#pragma once
// A new shell is refused while too few file descriptors are left. The toolkit
// opens some at moments of its own choosing (a new pooled thread's wake-up
// descriptor, a child process's pipes) and aborts the whole process when it
// cannot, so the panes may not take the last ones.

#include <optional>
#include <string>

namespace tarnwick::panes {

// What a shell start leaves free at least, beside the few it takes itself.
inline constexpr long descriptorHeadroom = 32;

struct DescriptorUse {
    long open = 0;
    long limit = -1;  // the soft limit; negative when there is none
};

// Why a start is refused under `use`, or nothing when enough are free.
std::optional<std::string> descriptorShortage(const DescriptorUse& use, long headroom = descriptorHeadroom);

// This process's open descriptors and soft limit (the limit stays negative
// when unlimited or unknown, so nothing is refused on a guess).
DescriptorUse currentDescriptorUse();

}  // namespace tarnwick::panes
