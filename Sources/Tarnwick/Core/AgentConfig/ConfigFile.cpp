/*
 * Reads a configuration file whole, hands the text to a caller's function and puts the result in
 * place with a rename. updateFile drives this: readForEdit returns the text with a stamp of the
 * file it came from, compute makes the new text, and writeFileAtomically compares that stamp again
 * before it renames. Reader and writer both pass the path through resolveLinks first, so they work
 * on the link's target. Failures travel as result kinds and error texts.
 */
#include "Tarnwick/Core/AgentConfig/ConfigFile.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tarnwick {

namespace {

// Link chains longer than this are loops or malice; the kernel's own limit
// is the same order.
constexpr int maxLinkHops = 40;

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileStamp stampOf(const struct stat& st) {
    return FileStamp{
        .exists = true,
        .device = static_cast<std::uint64_t>(st.st_dev),
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size = static_cast<std::int64_t>(st.st_size),
        .mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
    };
}

// A path that cannot be looked at gives the default stamp with exists false, which equals the
// stamp of a missing read; a file that appears in between therefore counts as a change.
FileStamp currentStamp(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return FileStamp{};
    return stampOf(st);
}

std::string errnoText(int err) { return std::strerror(err); }

// write may take fewer bytes than asked, so the rest is offered again until nothing is left; an
// interrupted call is repeated.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string temporaryName(const std::string& target) {
    static std::mt19937_64 rng{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%d-%08llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(rng() & 0xffffffffu));
    return folderOf(target) + "/." + baseName(target) + ".tw-" + suffix + ".tmp";
}

}  // namespace

std::string resolveLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // Some file systems report size 0 for a link, hence the 4096 fallback.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0) return current;
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's folder: /h/a pointing to ../d/s becomes
        // /h/../d/s.
        current = target.front() == '/' ? target : folderOf(current) + "/" + target;
    }
    // In a loop the path returned is still a link, which reader and writer refuse as not a regular
    // file.
    return current;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t cp;
        // The lead byte gives the number of continuation bytes and the first bits: e2 82 ac has
        // extra 2 and cp 2, which grows to 0x82 and then 0x20ac.
        if ((c & 0xe0) == 0xc0) extra = 1, cp = c & 0x1f;
        else if ((c & 0xf0) == 0xe0) extra = 2, cp = c & 0x0f;
        else if ((c & 0xf8) == 0xf0) extra = 3, cp = c & 0x07;
        else return false;
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3f);
        }
        static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, surrogates and values past the Unicode range: c0 80 decodes to
        // 0, below the minimum 0x80 for two bytes.
        if (cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        p += extra + 1;
    }
    return true;
}

EditRead readForEdit(const std::string& path) {
    EditRead r;
    const std::string target = resolveLinks(path);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            // A dangling link is a missing file: writing creates its target.
            return r;
        }
        r.kind = EditRead::Kind::unreadable;
        r.reason = errnoText(errno);
        return r;
    }
    // Set ahead of the checks, so each early return below reports unreadable; the kind becomes
    // text once they have passed.
    r.kind = EditRead::Kind::unreadable;
    if (!S_ISREG(st.st_mode)) {
        r.reason = "not a regular file";
        return r;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxConfigFileBytes) {
        r.reason = "larger than 4 MiB";
        return r;
    }
    // The kind is looked at again on the opened file: a pipe swapped in
    // since must not hang the writer.
    auto file = base::openRegularFile(target, base::FinalLink::refuse);
    if (!file) {
        r.reason = file.error().code == base::notRegularFileError ? "not a regular file" : errnoText(file.error().code);
        return r;
    }
    const struct stat& opened = file->status;
    auto read = base::readUpTo(file->fd.get(), maxConfigFileBytes, static_cast<std::uint64_t>(opened.st_size));
    if (!read) {
        r.reason = errnoText(read.error().code);
        return r;
    }
    // The file can grow after the size check above, so the bytes really read are measured too.
    if (read->size() > maxConfigFileBytes) {
        r.reason = "larger than 4 MiB";
        return r;
    }
    std::string bytes = std::move(*read);
    if (!isValidUtf8(bytes)) {
        r.reason = "not UTF-8";
        return r;
    }
    r.kind = EditRead::Kind::text;
    r.text = std::move(bytes);
    // Taken from the opened file, not the earlier lstat, so it describes the file the bytes came
    // from.
    r.stamp = stampOf(opened);
    return r;
}

WriteResult writeFileAtomically(const std::string& path, std::string_view bytes,
                                const std::optional<FileStamp>& expected) {
    WriteResult result;
    const std::string target = resolveLinks(path);
    struct stat old {};
    const bool existed = ::lstat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) {
        result.error = "not a regular file";
        return result;
    }
    const std::string temporary = temporaryName(target);
    // Mode 0600 from the start keeps the contents private until the old mode is applied.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.error = errnoText(errno);
        return result;
    }
    auto fail = [&](std::string error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        result.kind = WriteResult::Kind::failed;
        result.error = std::move(error);
        return result;
    };
    if (!writeAll(fd, bytes)) return fail(errnoText(errno));
    if (existed) {
        // Settings files may hold tokens: never widen who can read them.
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errnoText(errno));
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // Group -1 leaves the group alone, for a user who may not set it; if the owner cannot
            // be kept either, the old file stays in place.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, old.st_uid, static_cast<gid_t>(-1)) != 0)
                return fail("cannot keep the file's owner: " + errnoText(errno));
        }
    }
    // The contents reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (::fsync(fd) != 0) return fail(errnoText(errno));
    if (expected && currentStamp(target) != *expected) {
        ::close(fd);
        ::unlink(temporary.c_str());
        result.kind = WriteResult::Kind::changedMeanwhile;
        result.error = "changed while being rewritten";
        return result;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errnoText(errno));
    ::close(fd);
    // The rename itself must survive a crash too.
    if (const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    result.kind = WriteResult::Kind::written;
    return result;
}

UpdateResult updateFile(const std::string& path, const ComputeText& compute) {
    UpdateResult result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const EditRead read = readForEdit(path);
        const std::optional<std::string> next = compute(read);
        if (!next) {
            result.kind = read.isUnreadable() ? UpdateResult::Kind::skipped : UpdateResult::Kind::unchanged;
            result.error = read.reason;
            return result;
        }
        // The kind test matters: a missing file has empty text too, and empty computed text must
        // still create it.
        if (read.kind == EditRead::Kind::text && *next == read.text) {
            result.kind = UpdateResult::Kind::unchanged;
            return result;
        }
        if (read.isUnreadable()) {
            // compute() must never replace a file it could not read.
            result.kind = UpdateResult::Kind::skipped;
            result.error = read.reason;
            return result;
        }
        const WriteResult written = writeFileAtomically(path, *next, read.stamp);
        if (written.ok()) {
            result.kind = UpdateResult::Kind::written;
            return result;
        }
        if (written.kind == WriteResult::Kind::failed) {
            result.kind = UpdateResult::Kind::failed;
            result.error = written.error;
            return result;
        }
        // Changed between our read and our rename: merge into the new text once.
    }
    logConfigFailure("tarnwick: gave up rewriting " + path + ": it kept changing while being rewritten");
    result.kind = UpdateResult::Kind::failed;
    result.error = "changed while being rewritten";
    return result;
}

// Builds parents first, by recursion that ends at an existing folder; a parent that could not be
// made shows up as a failed mkdir here.
bool makeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (isFolder(path)) return true;
    const std::string parent = folderOf(path);
    if (parent != path && !isFolder(parent)) makeFolders(parent, mode);
    // Another process may have made the name meanwhile; the last check still refuses one taken by
    // a plain file.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    return isFolder(path);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The length goes with the pointer because a string_view need not end in a null byte, and the
// fixed format keeps a percent sign in a path literal.
void logConfigFailure(std::string_view line) {
    ::syslog(LOG_USER | LOG_WARNING, "%.*s", static_cast<int>(line.size()), line.data());
    TWDebugLog::log(line);
}

}  // namespace tarnwick
