#include "TarnwickKeeper/KeeperLog.h"

#include <unistd.h>

#include <cerrno>

namespace tarnwick::keeper {

std::string iso8601(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

void klog(std::string_view message) {
    std::string line;
    line.reserve(message.size() + 32);
    line += '[';
    line += iso8601(std::time(nullptr));
    line += "] ";
    line += message;
    line += '\n';
    // One write per line, so lines of the keeper never interleave mid-line.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace tarnwick::keeper
