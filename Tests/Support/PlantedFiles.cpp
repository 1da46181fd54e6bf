/*
 * Creates the odd path contents directly with POSIX calls and reads a path's metadata back through
 * lstat. A test plants a case, runs a reader over it and compares the identities taken before and
 * after.
 */
#include "Support/PlantedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace tarnwick::test {

void plant(const std::string& path, Planted kind, std::uint64_t oversizeBytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    bool made = false;
    switch (kind) {
        case Planted::namedPipe: made = ::mkfifo(path.c_str(), 0600) == 0; break;
        case Planted::deviceLink: made = ::symlink("/dev/zero", path.c_str()) == 0; break;
        case Planted::folder: made = ::mkdir(path.c_str(), 0700) == 0; break;
        case Planted::oversize: {
            // O_EXCL makes an occupied path fail here, as mkfifo, symlink and mkdir do by
            // themselves, so no case reuses an entry that was already there.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(oversizeBytes)) == 0;
            if (fd >= 0) ::close(fd);
            break;
        }
    }
    // A case without its file would pass for the wrong reason.
    if (!made) throw std::runtime_error("cannot plant " + path);
}

std::optional<PathIdentity> identityOf(const std::string& path) {
    struct stat st {};
    // Any lstat error gives nullopt, not just a missing path.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return PathIdentity{.device = st.st_dev, .inode = st.st_ino, .mode = st.st_mode, .size = st.st_size};
}

}  // namespace tarnwick::test
