#include "TarnwickBase/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "TarnwickBase/RegularFile.h"

namespace tarnwick::base {

Result<void> checkReplaceable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {};
    return Error{notRegularFileError, path + ": " + fileKindName(st.st_mode) + " is there, left as it is"};
}

Result<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, bool replace) {
    if (replace)
        if (auto replaceable = checkReplaceable(path); !replaceable) return replaceable.error();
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
