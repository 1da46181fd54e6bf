/*
 * Creates, renames and trashes single entries relative to an open folder descriptor. Each
 * operation checks names, resolves the parent folder and compares it with the root, then opens
 * that resolved folder as a DirFD and acts on a bare name within it. System call failures travel
 * through errno until posixMessage() turns them into text, so no other call that may set errno
 * should come in between. Paths in successful results keep the caller's spelling of the folder,
 * not the resolved one.
 */
#include "Tarnwick/Core/Editor/FileTreeFS.h"

#include <QString>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tarnwick/Core/Editor/DesktopTrash.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick::FileTreeFS {

namespace {

constexpr const char* outsideRoot = "outside root";

std::string opFailed(const std::string& detail) { return L10n::shared().format("codepane.errorOpFailed", {detail}); }

// A path ending in a slash gives an empty name, so callers strip trailing slashes first.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Stops at one character, so "/" survives while "/a//" becomes "/a".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    return path;
}

std::string joined(const std::string& dir, const std::string& name) {
    return (dir.ends_with('/') ? dir : dir + "/") + name;
}

// The folder's canonical path when it lies inside the root.
std::optional<std::string> canonicalInside(const std::string& dir, const std::string& root) {
    // realpath allocates the result, which is freed once copied. It fails for a folder that does
    // not exist, so callers report a missing folder as outside the root too.
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string resolved = real;
    std::free(real);
    // The slash ends the prefix at a component: with root "/a/b", "/a/bc" is refused. A root of
    // "/" already ends in one and is left as it is.
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    if (resolved == root || resolved.starts_with(prefix)) return resolved;
    return std::nullopt;
}

// A folder opened for *at calls, so a link swapped in after the check
// cannot redirect the operation out of the root.
struct DirFD {
    int fd = -1;
    explicit DirFD(const std::string& dir) : fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DirFD() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor twice.
    DirFD(const DirFD&) = delete;
    DirFD& operator=(const DirFD&) = delete;
};

// Renames without ever replacing the target. Filesystems that lack the
// no-replace flag get a check just before a plain rename.
int renameExclusive(int dirfd, const std::string& from, const std::string& to) {
    if (::renameat2(dirfd, from.c_str(), dirfd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS lead to the fallback; any other error, EEXIST included, goes to the caller
    // in errno.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st {};
    // Links are not followed, so a dangling link under the target name still counts as an existing
    // entry.
    if (::fstatat(dirfd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(dirfd, from.c_str(), dirfd, to.c_str());
}

}  // namespace

// "/a/b/" gives "/a", "/a" gives "/", "/" gives itself, and a bare "a" gives ".".
std::string parentOf(const std::string& path) {
    const std::string p = withoutTrailingSlashes(path);
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string posixMessage() { return opFailed(std::strerror(errno)); }

// Returns the refusal text, or nothing when the name is acceptable. The limit counts bytes, not
// characters: 128 two-byte letters make 256 bytes and are refused.
std::optional<std::string> validateName(const std::string& name) {
    const bool refused = name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
                         name.find('\0') != std::string::npos || name.size() > 255;
    if (refused) return L10n::shared().string("codepane.errorInvalidName");
    return std::nullopt;
}

bool isInsideRoot(const std::string& dir, const std::string& root) { return canonicalInside(dir, root).has_value(); }

FileOpResult create(const std::string& parentDir, const std::string& name, bool directory, const std::string& root) {
    if (auto refusal = validateName(name)) return FileOpResult::failure(*refusal);
    auto real = canonicalInside(parentDir, root);
    if (!real) return FileOpResult::failure(opFailed(outsideRoot));
    DirFD dir(*real);
    if (dir.fd < 0) return FileOpResult::failure(posixMessage());
    int rc = 0;
    if (directory) {
        rc = ::mkdirat(dir.fd, name.c_str(), 0755);
    } else {
        // O_EXCL makes an existing entry, even a link, fail with EEXIST instead of being opened.
        const int fd = ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        rc = fd < 0 ? -1 : ::close(fd);
    }
    if (rc == 0) return FileOpResult::success(joined(parentDir, name));
    if (errno == EEXIST) return FileOpResult::failure(L10n::shared().string("codepane.errorExists"));
    return FileOpResult::failure(posixMessage());
}

FileOpResult rename(const std::string& rawPath, const std::string& newName, const std::string& root) {
    if (auto refusal = validateName(newName)) return FileOpResult::failure(*refusal);
    const std::string path = withoutTrailingSlashes(rawPath);
    // The root itself cannot be renamed. An empty name is one validateName() refuses, so the
    // dereference has a message to return.
    if (path == withoutTrailingSlashes(root)) return FileOpResult::failure(*validateName(""));
    const std::string oldName = lastComponent(path);
    const std::string folder = parentOf(path);
    // Only the parent folder is resolved. The entry may be a link, and then the link is renamed,
    // not what it points to.
    auto real = canonicalInside(folder, root);
    // "x/.." names the folder above, not an entry of x.
    if (!real || validateName(oldName)) return FileOpResult::failure(opFailed(outsideRoot));
    const std::string target = joined(folder, newName);
    // An unchanged name succeeds without touching the disk.
    if (target == path) return FileOpResult::success(path);
    DirFD dir(*real);
    if (dir.fd < 0) return FileOpResult::failure(posixMessage());

    struct stat from {
    }, to{};
    // Device and inode together identify a file, so this is true when both names lead to one file,
    // as "readme.md" and "README.md" do in a case-insensitive folder.
    const bool sameFile = ::fstatat(dir.fd, oldName.c_str(), &from, AT_SYMLINK_NOFOLLOW) == 0 &&
                          ::fstatat(dir.fd, newName.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0 &&
                          from.st_dev == to.st_dev && from.st_ino == to.st_ino;
    if (sameFile) {
        // A case-only rename on a case-insensitive folder: the target "exists"
        // as the file itself, so go through a temporary name.
        const std::string temp =
            ".twrename-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        if (::renameat(dir.fd, oldName.c_str(), dir.fd, temp.c_str()) != 0)
            return FileOpResult::failure(posixMessage());
        // Two hard links to one file also get here. With "a" renamed to "b", the temporary name
        // cannot become "b" because that entry still exists, so "a" is put back below.
        if (renameExclusive(dir.fd, temp, newName) == 0) return FileOpResult::success(target);
        // Built before the rollback, whose own rename could overwrite errno.
        const std::string message = errno == EEXIST ? L10n::shared().string("codepane.errorExists") : posixMessage();
        if (::renameat(dir.fd, temp.c_str(), dir.fd, oldName.c_str()) == 0) return FileOpResult::failure(message);
        // The entry is still under the temporary name, so the message carries that path for the
        // user to find it.
        return FileOpResult::failure(opFailed("rollback failed: " + joined(folder, temp)));
    }
    if (renameExclusive(dir.fd, oldName, newName) == 0) return FileOpResult::success(target);
    if (errno == EEXIST) return FileOpResult::failure(L10n::shared().string("codepane.errorExists"));
    return FileOpResult::failure(posixMessage());
}

FileOpResult trash(const std::string& rawPath, const std::string& root) {
    const std::string path = withoutTrailingSlashes(rawPath);
    // As in rename(), the parent folder is what must lie inside the root, so a link is judged by
    // where it sits, not by its target.
    if (path == withoutTrailingSlashes(root) || validateName(lastComponent(path)) ||
        !canonicalInside(parentOf(path), root))
        return FileOpResult::failure(opFailed(outsideRoot));
    // Not QFile::moveToTrash: without a Trash folder it moved files into the
    // working folder.
    auto real = canonicalInside(parentOf(path), root);
    DirFD dir(*real);
    if (dir.fd < 0) return FileOpResult::failure(posixMessage());
    if (auto error = DesktopTrash::moveToTrash(dir.fd, *real, lastComponent(path)))
        return FileOpResult::failure(opFailed(*error));
    // This is where the entry used to be, without trailing slashes, not its place in the Trash.
    return FileOpResult::success(path);
}

}  // namespace tarnwick::FileTreeFS
