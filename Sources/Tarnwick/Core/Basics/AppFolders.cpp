#include "Tarnwick/Core/Basics/AppFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {

using tarnwick::base::Error;

std::string xdgFolder(const char* variable, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return std::string(v) + "/tarnwick";
    return base::homeFolder() + fallbackUnderHome + "/tarnwick";
}

}  // namespace

std::string appFolderPath(AppFolder folder) {
    switch (folder) {
        case AppFolder::data: return base::appDataFolder();
        case AppFolder::config: return xdgFolder("XDG_CONFIG_HOME", "/.config");
        case AppFolder::state: return xdgFolder("XDG_STATE_HOME", "/.local/state");
        case AppFolder::runtime:
            if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && v[0] == '/') return std::string(v) + "/tarnwick";
            return "/tmp/tarnwick-" + std::to_string(::getuid());
    }
    return {};
}

tarnwick::base::Result<std::string> ensurePrivateFolder(const std::string& path) {
    if (path.empty() || path[0] != '/') return Error{EINVAL, "folder path not absolute: " + path};
    // Parents are made like `mkdir -p -m 0700`; only the last one is checked,
    // since parents such as /tmp or /run/user/<uid> are not ours to judge.
    for (std::size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] == '/') ::mkdir(path.substr(0, pos).c_str(), 0700);
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Error{errno, "cannot create " + path + ": " + std::strerror(errno)};
    // Checked through a descriptor so that the folder cannot be swapped
    // between the check and the mode change.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return Error{ELOOP, path + " is a symbolic link"};
    tarnwick::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        // O_NOFOLLOW with O_DIRECTORY answers ENOTDIR for a link swapped in.
        if (err == ELOOP || err == ENOTDIR) return Error{err, path + " is not a folder"};
        return Error{err, "cannot open " + path + ": " + std::strerror(err)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Error{errno, "cannot inspect " + path + ": " + std::strerror(errno)};
    if (st.st_uid != ::geteuid()) return Error{EPERM, path + " belongs to another user"};
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        return Error{errno, "cannot make " + path + " private: " + std::strerror(errno)};
    return path;
}

tarnwick::base::Result<std::string> ensureAppFolder(AppFolder folder) {
    return ensurePrivateFolder(appFolderPath(folder));
}

}  // namespace tarnwick
