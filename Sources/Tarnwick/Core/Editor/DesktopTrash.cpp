/*
 * Moves an entry into a Trash folder by renaming it. moveToTrash reads the entry's device,
 * trashFor finds or creates a Trash on that same device, since a rename cannot cross filesystems,
 * and a loop then reserves a name and moves the entry. The entry itself is reached through dirfd;
 * the path in dir serves to choose the Trash and to record where the entry came from, so the two
 * must name the same folder. Error texts come from errno, which has to be read before another call
 * changes it.
 */
#include "Tarnwick/Core/Editor/DesktopTrash.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::DesktopTrash {

namespace {

std::string errorText() { return std::strerror(errno); }

// Creates each prefix in turn: "/a/b" tries "/a", then "/a/b". An existing name is accepted on the
// way, and the final lstat then refuses a path whose last part is a link or a plain file.
bool makeFolders(const std::string& path, mode_t mode) {
    std::string partial;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        partial = path.substr(0, end);
        if (!partial.empty() && ::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
        start = end + 1;
    }
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A usable Trash folder: a real folder (no link) holding files/ and info/.
bool prepare(const std::string& trash) {
    if (!makeFolders(trash, 0700)) return false;
    for (const char* sub : {"/files", "/info"}) {
        const std::string p = trash + sub;
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

std::string dataHome() {
    // A relative or empty XDG_DATA_HOME is ignored in favour of HOME.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return x;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/") + "/.local/share";
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The highest folder above `dir` on the same device.
std::string topFolder(const std::string& dir, dev_t device) {
    std::string top = dir;
    // Climbs until the parent is on another device or cannot be read. With a filesystem mounted at
    // /mnt/usb, "/mnt/usb/a" gives "/mnt/usb".
    while (top != "/") {
        struct stat st {};
        const std::string up = parentOf(top);
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

std::string percentEncoded(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be invalid for isalnum and would index
    // outside the digits. "a b" becomes "a%20b".
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-_.~", c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The Trash for an entry on `device` below `dir`.
std::optional<std::string> trashFor(const std::string& dir, dev_t device) {
    const std::string home = dataHome();
    struct stat st {};
    // Falls through to the top folder when the data home is on another device or its Trash cannot
    // be prepared.
    if (makeFolders(home, 0700) && ::stat(home.c_str(), &st) == 0 && st.st_dev == device) {
        const std::string trash = home + "/Trash";
        if (prepare(trash)) return trash;
    }
    const std::string top = topFolder(dir, device);
    const std::string uid = std::to_string(::getuid());
    // A top of "/" is left out so that the path does not begin with two slashes.
    const std::string shared = (top == "/" ? "" : top) + "/.Trash";
    // The shared ".Trash" counts only as a sticky real folder.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        prepare(shared + "/" + uid))
        return shared + "/" + uid;
    const std::string own = (top == "/" ? "" : top) + "/.Trash-" + uid;
    if (prepare(own)) return own;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> moveToTrash(int dirfd, const std::string& dir, const std::string& name) {
    struct stat entry {};
    // Without following links, the device is that of the link itself, which is what gets renamed.
    // A missing entry also fails here, before any Trash folder is created.
    if (::fstatat(dirfd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return errorText();
    const auto trash = trashFor(dir, entry.st_dev);
    if (!trash) return std::string("no Trash folder on this filesystem");

    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string original = (dir == "/" ? "" : dir) + "/" + name;
    const std::string info = "[Trash Info]\nPath=" + percentEncoded(original) + "\nDeletionDate=" + when + "\n";

    // Reserve a free name through its info file, then move the entry in.
    for (int n = 1; n < 10000; ++n) {
        std::string trashed = name;
        if (n > 1) {
            // The number goes before the last dot, so a second "a.txt" becomes "a 2.txt". A name
            // whose only dot leads it gets the number at the end: ".profile 2".
            const auto dot = name.find_last_of('.');
            trashed = dot != std::string::npos && dot > 0
                          ? name.substr(0, dot) + " " + std::to_string(n) + name.substr(dot)
                          : name + " " + std::to_string(n);
        }
        const std::string infoPath = *trash + "/info/" + trashed + ".trashinfo";
        // O_EXCL makes the reservation atomic: of two processes wanting the same name, one creates
        // the file and the other gets EEXIST and tries the next number.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errorText();
        }
        const bool written = ::write(fd, info.data(), info.size()) == ssize_t(info.size());
        ::close(fd);
        const std::string target = *trash + "/files/" + trashed;
        // RENAME_NOREPLACE makes the rename fail with EEXIST instead of overwriting something
        // already in files/.
        if (written && ::renameat2(dirfd, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return std::nullopt;
        // Saved before unlink can change errno. A short write need not set errno at all, so it is
        // reported as EIO.
        const int failure = written ? errno : EIO;
        ::unlink(infoPath.c_str());
        if (failure == EEXIST) continue;  // a stray file without its info
        errno = failure;
        return errorText();
    }
    return std::string("no free name in the Trash");
}

}  // namespace tarnwick::DesktopTrash
