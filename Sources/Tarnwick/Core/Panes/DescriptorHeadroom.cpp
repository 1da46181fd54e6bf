#include "Tarnwick/Core/Panes/DescriptorHeadroom.h"

#include <cerrno>

#include <dirent.h>
#include <sys/resource.h>

namespace tarnwick::panes {

std::optional<std::string> descriptorShortage(const DescriptorUse& use, long headroom) {
    if (use.limit < 0) return std::nullopt;
    const long free = use.limit - use.open;
    if (free >= headroom) return std::nullopt;
    return "Too many open files: " + std::to_string(free < 0 ? 0 : free) + " of " + std::to_string(use.limit) +
           " descriptors free, " + std::to_string(headroom) + " kept for the application";
}

DescriptorUse currentDescriptorUse() {
    DescriptorUse use;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return use;
    // Counting needs a descriptor of its own: failing for want of one means
    // none are left; failing otherwise tells nothing.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        if (errno == EMFILE || errno == ENFILE) use.open = use.limit = static_cast<long>(limit.rlim_cur);
        return use;
    }
    long entries = 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++entries;
    ::closedir(dir);
    use.open = entries - 1;  // the listing's own
    use.limit = static_cast<long>(limit.rlim_cur);
    return use;
}

}  // namespace tarnwick::panes
