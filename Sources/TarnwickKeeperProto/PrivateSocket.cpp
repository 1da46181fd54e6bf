/*
 * Creates and checks private folders, and opens listening or connected local sockets by path. Both
 * socket routines build their address through socketAddress, so they share the same path limits.
 * Binding first passes the parent folder through the same descriptor-based check that ends
 * ensurePrivateDir, but it does not create that folder, so a caller has to do so beforehand.
 * Failures come back as an Error holding an errno value, and descriptors are held in UniqueFd so
 * that early returns close them. The one piece of shared state is the process umask, guarded by a
 * mutex during bind.
 */
#include "TarnwickKeeperProto/PrivateSocket.h"

#include "TarnwickKeeperProto/SystemError.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "TarnwickKeeperProto/SystemError.h"

namespace tarnwick::keeperproto {

using ansiloom::Error;
using ansiloom::Result;
using ansiloom::UniqueFd;

namespace {

// Opens the folder itself (never through a final symbolic link) and checks
// owner and mode on the open descriptor, so nothing can swap it in between.
Result<UniqueFd> openCheckedDir(const std::string& path) {
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        int e = errno;
        if (e == ELOOP) return Error{e, "folder is a symbolic link: " + path};
        return errnoError(e, "cannot open folder", path);
    }
    struct stat st{};
    if (::fstat(dir.get(), &st) != 0) return errnoError(errno, "cannot stat folder", path);
    if (st.st_uid != ::geteuid()) return Error{EPERM, "folder is not owned by this user: " + path};
    // Only write bits matter here: a folder with mode 0755 passes, 0775 is refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return Error{EPERM, "folder is writable by others: " + path};
    return dir;
}

// Fills in the address, or gives false for a path that cannot be represented. An embedded NUL is
// refused because the system would end the name there and use a different file from the one asked
// for.
bool socketAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
    if (path.empty() || path.size() > maxSocketPathBytes || path.find('\0') != std::string::npos)
        return false;
    // Zeroing the whole structure also supplies the NUL after the path, which memcpy does not
    // copy.
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // The length covers the family field, the path and its NUL: with sun_path at offset 2,
    // "/tmp/a" gives 2 + 6 + 1 = 9.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// The folder part of a path: "/tmp/a.sock" gives "/tmp", "/a.sock" gives "/", and a bare "a.sock"
// gives ".".
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Held from setting the umask to restoring it. If two binds overlapped, one could save the other's
// narrow mask as the old one and leave it in force for the whole process.
std::mutex umaskMutex;

}  // namespace

Result<void> checkPrivateDir(const std::string& path) {
    auto dir = openCheckedDir(path);
    if (!dir) return dir.error();
    return {};
}

Result<void> ensurePrivateDir(const std::string& given) {
    // A trailing slash would make the final open follow a symbolic link.
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return Error{EINVAL, "empty folder path"};
    // Makes one level per turn: "/a/b" tries "/a", then "/a/b". The search starts at 1 to pass
    // over the root slash, and a doubled slash yields a prefix ending in "/", which is skipped.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string prefix = path.substr(0, at);
        if (!prefix.empty() && prefix.back() != '/') {
            if (::mkdir(prefix.c_str(), 0700) == 0) {
                // The umask may have left bits out (never added any): set exactly 0700.
                if (::chmod(prefix.c_str(), 0700) != 0) return errnoError(errno, "cannot chmod", prefix);
            } else if (errno != EEXIST) {
                // EEXIST is accepted without asking what exists. A plain file in the middle of the
                // path makes the next mkdir fail, and one at the end is refused by openCheckedDir.
                return errnoError(errno, "cannot create folder", prefix);
            }
        }
        if (at == std::string::npos) break;
    }
    // Folders made above are 0700 already; one that existed is the user's
    // (it may be their home) and keeps its mode when it is safe, or is refused.
    auto dir = openCheckedDir(path);
    if (!dir) return dir.error();
    return {};
}

Result<UniqueFd> bindPrivateListener(const std::string& path, int backlog) {
    sockaddr_un address;
    socklen_t length;
    if (!socketAddress(path, address, length))
        return Error{ENAMETOOLONG, "socket path is empty or longer than 103 bytes: " + path};
    if (auto folder = checkPrivateDir(parentOf(path)); !folder) return folder.error();

    struct stat st{};
    // lstat looks at the entry itself, so a symbolic link counts as another kind of file and is
    // refused, even if it leads to a socket.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return Error{EEXIST, "not a socket, left in place: " + path};
        // ENOENT means the entry went away after the lstat, which is the state wanted here.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return errnoError(errno, "cannot remove old socket", path);
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return errnoError(errno, "cannot create socket for", path);
    int rc, bindErrno;
    {
        std::lock_guard lock(umaskMutex);
        // Masking 0777 with 0177 leaves 0600. The file has this mode from the moment it appears,
        // which a chmod after bind could not give.
        mode_t old = ::umask(0177);
        rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
        // Saved at once, so that the error reported is the one from bind and not from a later
        // call.
        bindErrno = errno;
        ::umask(old);
    }
    if (rc != 0) return errnoError(bindErrno, "cannot bind", path);
    if (::listen(fd.get(), backlog) != 0) return errnoError(errno, "cannot listen on", path);
    return fd;
}

// Unlike bindPrivateListener, this does not check the folder. Who runs the other end is a separate
// question, answered by KeeperFrameIO::peerIsSameUID.
Result<UniqueFd> connectLocalSocket(const std::string& path) {
    sockaddr_un address;
    socklen_t length;
    if (!socketAddress(path, address, length))
        return Error{ENAMETOOLONG, "socket path is empty or longer than 103 bytes: " + path};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return errnoError(errno, "cannot create socket for", path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    if (errno != EINTR) return errnoError(errno, "cannot connect to", path);
    // An interrupted connect goes on in the background: wait for its outcome.
    for (;;) {
        pollfd p{.fd = fd.get(), .events = POLLOUT, .revents = 0};
        int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errnoError(errno, "cannot connect to", path);
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error != 0) return errnoError(error, "cannot connect to", path);
        return fd;
    }
}

}  // namespace tarnwick::keeperproto
