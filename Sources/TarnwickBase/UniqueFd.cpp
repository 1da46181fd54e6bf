#include "TarnwickBase/UniqueFd.h"

#include <unistd.h>

namespace tarnwick::base {

void UniqueFd::reset(int fd) {
    int old = std::exchange(fd_, fd);
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (old >= 0 && old != fd) ::close(old);
}

}  // namespace tarnwick::base
