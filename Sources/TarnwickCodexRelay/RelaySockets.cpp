/*
 * Wraps Unix stream sockets in small functions that keep no state between calls; a failure shows
 * as -1, false or nothing. Listening first clears a dead socket file, then binds; connecting,
 * listening and the stale check build their address in one place. The peer checks ask the kernel
 * about an open descriptor. A returned descriptor belongs to the caller, who must close it.
 */
#include "TarnwickCodexRelay/RelaySockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarnwick::codexrelay {

namespace {
bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Refused rather than cut short: 103 bytes pass, 104 do not. The zeroed rest of sun_path ends
    // the string.
    if (path.size() > 103) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}
}  // namespace

bool isPrivateLane(const std::string& dir) {
    struct stat st {};
    // lstat sees a link itself, so a link to a folder is no directory here. The mask keeps the
    // setuid, setgid and sticky bits, so 01700 fails just as 0755 does.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 07777) == 0700;
}

int connectUnix(const std::string& path) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void removeStaleSocket(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
    sockaddr_un address{};
    if (!fillAddress(path, address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // errno is read before close, which may overwrite it. Any other failure, such as a missing
    // permission, leaves the file in place.
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                         errno == ECONNREFUSED;
    ::close(fd);
    if (refused) ::unlink(path.c_str());
}

int listenUnix(const std::string& path) {
    // bind fails on a path that exists, so a dead file must go first. With a live listener the
    // file stays, bind fails and the result is -1.
    removeStaleSocket(path);
    sockaddr_un address{};
    if (!fillAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Bound under a narrow umask: the socket is never reachable by others,
    // not even between bind and chmod.
    const mode_t previous = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    ::chmod(path.c_str(), 0600);
    return fd;
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid();
}

std::optional<std::string> peerFolder(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.pid <= 0) return std::nullopt;
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/" + std::to_string(cred.pid) + "/cwd", error);
    // A deleted folder reads as its old path with " (deleted)": not a folder.
    if (error || !folder.is_absolute() || !std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder.string();
}

bool peerHungUp(int fd) {
    // POLLHUP and POLLERR are reported without being asked for. Unread data alone does not count,
    // since POLLIN is not requested.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // send may take only a part: 4 of 10 bytes taken leaves 6 to send from data + 4. After a
        // false result some bytes may already be out.
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace tarnwick::codexrelay
