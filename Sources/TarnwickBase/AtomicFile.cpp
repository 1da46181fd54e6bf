#include "TarnwickBase/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::base {

Result<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, bool replace) {
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error{errno, "cannot create " + temporary + ": " + std::strerror(errno)};
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : EIO;
            break;
        }
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    if (error == 0 &&
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return Error{error, "cannot write " + path + ": " + std::strerror(error)};
    }
    return {};
}

Result<void> writeFileAtomically(const std::string& path, std::string_view text, bool replace) {
    return writeFileAtomically(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, replace);
}

}  // namespace tarnwick::base
