#include "TarnwickHook/HookSocket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::hook {

tarnwick::base::UniqueFd sendLine(std::string_view line, const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return {};
    std::memcpy(addr.sun_path, path.data(), path.size());

    tarnwick::base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    // On a unix socket the send timeout also bounds a connect that waits for
    // room in the listener's backlog.
    timeval tv{};
    tv.tv_sec = sendTimeout.count();
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return {};

    // MSG_NOSIGNAL: a receiver that closes early (over its size limit) must
    // not kill the tool with SIGPIPE.
    while (!line.empty()) {
        ssize_t n = ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd;
}

}  // namespace tarnwick::hook
