/*
 * Checks names, ids and paths and does the copying, replacing and removing of account files
 * directly on system calls, where links and half-written files matter. Functions returning int
 * give 0 or an errno; those returning an optional string give nothing on success and the error
 * text otherwise, while for findExecutable an empty optional means not found. Files are created
 * exclusively, and clean-up after a failed write touches only a file the same call created. The
 * only state kept between calls is a random generator for each thread.
 */
#include "Tarnwick/Core/Accounts/AccountFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/UniqueFd.h"

#include <utf8proc.h>

namespace tarnwick::accounts {

namespace fs = std::filesystem;

namespace {

// Counted in bytes, which equals characters here because a valid name is ASCII only.
constexpr std::size_t maxNameLength = 32;

std::string errnoText(int error) { return std::strerror(error); }

// Removes what `name` is inside the open folder `parent`, never following a link.
int removeAt(int parent, const char* name) {
    struct stat st {};
    // A name that is already gone counts as removed, here and at both unlink calls, so a removal
    // can be repeated or run beside another one.
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    // Opened relative to the parent's descriptor and without following a link: if the folder is
    // swapped for a link after the check above, the open fails instead of entering the link's
    // target.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    // On success the stream owns the descriptor and closedir closes it; only on failure must it be
    // closed here, with errno saved first because close may change it.
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    // All names are collected before anything is deleted, since removing entries while readdir is
    // running may affect which ones it still returns.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view n = entry->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    // One failure does not stop the siblings from being removed; the first error is kept and
    // returned, and the folder itself is then left in place.
    for (const auto& n : names)
        if (int e = removeAt(::dirfd(dir), n.c_str()); e != 0 && error == 0) error = e;
    ::closedir(dir);
    if (error != 0) return error;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

std::string homeFolder() { return AgentHomes::fromEnvironment().home; }

// Explicit ranges instead of isalnum keep the answer independent of the locale. "a.b" and ".a"
// pass; "a/b" fails, as does any name with a non-ASCII byte.
bool isValidName(std::string_view name) {
    if (name.empty() || name.size() > maxNameLength || name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view blank = " \t\r\n\v\f";
    const auto begin = text.find_first_not_of(blank);
    if (begin == std::string_view::npos) return {};
    // For " ab\n" the first kept index is 1 and the last 2, so the length is 2 - 1 + 1 = 2. The
    // second search cannot fail, because a non-blank character was found above.
    return std::string(text.substr(begin, text.find_last_not_of(blank) - begin + 1));
}

bool isUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
        // utf8proc_iterate returns the bytes it used, or a negative value for a bad or cut-off
        // sequence. Empty text never enters the loop and is valid.
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

std::string quotedList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += "\"" + items[i] + "\"";
    }
    return out + "]";
}

// With the home folder /home/u, "~/a/../b/" becomes "/home/u/b" if no links are involved. Trailing
// slashes are dropped because the normal form keeps one, and the same folder would then have two
// keys; the root stays "/". If links cannot be resolved, the normalised text serves as the key.
std::string lockKeyDir(const std::string& dir) {
    std::error_code ec;
    fs::path path = fs::path(expandTilde(dir, homeFolder())).lexically_normal();
    fs::path resolved = fs::weakly_canonical(path, ec);
    std::string out = (ec ? path : resolved).string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Any stat error counts as absent, so a path behind a folder that may not be searched looks
// missing too.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isConversationId(std::string_view id) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // The length is tested before front(), which needs a non-empty view. A hyphen is refused in
    // first place, so an id cannot be taken for a command-line option.
    if (id.size() < 8 || id.size() > 64 || !hex(id.front())) return false;
    return std::all_of(id.begin() + 1, id.end(), [&](char c) { return hex(c) || c == '-'; });
}

// Goes up until a folder exists, then creates on the way back: with only /a present, "/a/b/c"
// makes /a/b, then /a/b/c. Folders already there keep their mode. The recursion ends at a leading
// slash or at a relative path's first part.
int makeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return ENOENT;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        if (int error = makeFolders(path.substr(0, slash), mode); error != 0) return error;
    if (::mkdir(path.c_str(), mode) == 0) {
        // The umask may have narrowed the mode; only ours are set.
        if (::chmod(path.c_str(), mode) != 0) return errno;
        return 0;
    }
    // Another process may have made the folder since the stat above, and "/a/b/" finds the /a/b
    // its own recursion just made; both are fine as long as it is a folder.
    if (errno != EEXIST) return errno;
    return isDirectory(path) ? 0 : ENOTDIR;
}

int copyFileExclusively(const std::string& source, const std::string& target, bool synchronize) {
    // O_NONBLOCK: a pipe put where a file was expected must not hang the copy.
    base::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) return errno;
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the very one that is read.
    if (::fstat(in.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    base::UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
    // Returns without unlinking: the target was not created here, and an existing one must
    // survive.
    if (!out) return errno;
    int error = 0;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        // write may take less than it was given: of 65536 bytes, 40000 written leaves 25536 to
        // send from offset 40000. A result of 0 becomes EIO, so the loop cannot spin without
        // progress.
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = ::write(out.get(), chunk + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                error = w < 0 ? errno : EIO;
            else
                done += w;
        }
        if (error != 0) break;
    }
    if (error == 0 && synchronize && ::fsync(out.get()) != 0) error = errno;
    // Closed by hand because some file systems report a write error only at close; release() keeps
    // the destructor from closing the descriptor a second time.
    if (error == 0 && ::close(out.release()) != 0) error = errno;
    if (error != 0) {
        out.reset();
        ::unlink(target.c_str());
    }
    return error;
}

std::optional<std::string> removeTree(const std::string& path) {
    if (int error = removeAt(AT_FDCWD, path.c_str()); error != 0) return errnoText(error);
    return std::nullopt;
}

// Nothing is overwritten: a file already present in the target is an error. What was copied before
// a failure stays, so the caller has to clear the target.
std::optional<std::string> copyFolder(const std::string& source, const std::string& target) {
    std::error_code ec;
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

std::optional<std::string> copyResolvedFile(const std::string& source, const std::string& target) {
    std::error_code ec;
    // canonical needs the whole path to exist, so a dangling link fails here, before the target is
    // created.
    const fs::path resolved = fs::canonical(source, ec);
    if (ec) return ec.message();
    fs::copy_file(resolved, target, fs::copy_options::none, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

// The temporary file lies in the target's own folder, which lets rename replace it in one step.
// The process id and a random number keep writers apart: "/a/cfg" may become "/a/cfg.tw-41-7". A
// name already taken fails the call; no second name is tried.
std::optional<std::string> replacePrivately(const std::string& target, std::string_view bytes) {
    static thread_local std::mt19937 random{std::random_device{}()};
    return replacePrivately(
        target, bytes,
        target + ".tw-" + std::to_string(::getpid()) + "-" + std::to_string(static_cast<std::uint32_t>(random())));
}

std::optional<std::string> replacePrivately(const std::string& target, std::string_view bytes,
                                            const std::string& temporary) {
    if (auto replaceable = base::checkReplaceable(target); !replaceable) return replaceable.error().detail;
    // Owner-only from its creation, so the content is at no time readable by others. When this
    // open fails nothing is unlinked, because whatever has that name belongs to someone else.
    base::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errnoText(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::unlink(temporary.c_str());
            return errnoText(error);
        }
        done += static_cast<std::size_t>(n);
    }
    // Must come before the rename; otherwise a crash could leave the target's name pointing at a
    // file whose data never reached the disk.
    if (::fsync(fd.get()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return errnoText(error);
    }
    fd.reset();
    // Readers see either the old content or the new, never a part; if it fails, the old target is
    // still whole.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return "rename 失敗 errno=" + std::to_string(error);
    }
    return std::nullopt;
}

std::vector<std::string> absolutePathEntries(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // "<=" lets a list ending in ":" yield its last, empty entry, which is dropped like the
    // others: "/usr/bin::bin:/opt" gives /usr/bin and /opt. Order and duplicates are kept.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = list.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
        start = end + 1;
    }
    return out;
}

std::optional<std::string> findExecutable(const std::vector<std::string>& dirs, std::string_view name) {
    for (const auto& dir : dirs) {
        if (dir.empty() || dir.front() != '/') continue;
        std::string candidate = dir + "/" + std::string(name);
        struct stat st {};
        // The regular-file test is needed because X_OK also succeeds for a folder that may be
        // searched.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace tarnwick::accounts
