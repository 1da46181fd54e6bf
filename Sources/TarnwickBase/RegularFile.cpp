/*
 * Opens and reads files while refusing whatever is not a regular file, and bounds how much is
 * read. Each opener looks at the path first, opens it with flags that do not wait, then checks the
 * descriptor itself with fstat. The reading functions share one growing loop, and the path
 * functions add the path to its errors. Error codes are errno values, or the module's own codes
 * for a wrong kind or a file that is too large.
 */
#include "TarnwickBase/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::base {

namespace {

// Chunks of a read whose size fstat cannot tell (files of /proc say 0).
constexpr std::uint64_t unknownSizeChunk = 64 * 1024;

Error pathError(int code, const std::string& path) { return Error{code, path + ": " + std::strerror(code)}; }

Error notRegularAt(const std::string& path, mode_t mode) {
    return Error{notRegularFileError, path + ": " + fileKindName(mode) + ", not a regular file"};
}

Error tooLargeAt(const std::string& path, std::uint64_t limit) {
    return Error{fileTooLargeError, path + ": larger than " + std::to_string(limit) + " bytes"};
}

// What is at the path before anything is opened: a kind other than a regular
// file is refused here, so it is never opened.
Result<void> lookBeforeOpening(const std::string& path, FinalLink link) {
    struct stat st {};
    const int rc = link == FinalLink::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return pathError(errno, path);
    // Only lstat can report a link, so this is the refuse case. The code is the one open gives for
    // a link under O_NOFOLLOW, so callers see the same error from either step.
    if (S_ISLNK(st.st_mode)) return Error{ELOOP, path + ": a symbolic link, not followed here"};
    if (!S_ISREG(st.st_mode)) return notRegularAt(path, st.st_mode);
    return {};
}

}  // namespace

// ENOTDIR counts as missing too: a parent in the path is not a folder, so nothing can exist below
// it.
bool isMissingFileError(const Error& error) { return error.code == ENOENT || error.code == ENOTDIR; }

const char* fileKindName(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a named pipe";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        case S_IFLNK: return "a symbolic link";
        default: return "a file of an unknown kind";
    }
}

Result<OpenedFile> openRegularFile(const std::string& path, FinalLink link) {
    if (auto looked = lookBeforeOpening(path, link); !looked) return looked.error();
    // O_NONBLOCK keeps the open from waiting for a writer if a named pipe has taken the file's
    // place since the look, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (link == FinalLink::refuse) flags |= O_NOFOLLOW;
    OpenedFile file;
    file.fd.reset(::open(path.c_str(), flags));
    if (!file.fd) return pathError(errno, path);
    if (::fstat(file.fd.get(), &file.status) != 0) return pathError(errno, path);
    // The path may have changed since the first look; this answer is about the file that is
    // actually open.
    if (!S_ISREG(file.status.st_mode)) return notRegularAt(path, file.status.st_mode);
    return file;
}

namespace {

// Reads through `read(buffer, size, done)` until it gives 0 or `most` bytes
// are there, growing the buffer from `first` as bytes come.
template <typename Read>
Result<std::string> readGrowing(std::uint64_t most, std::uint64_t first, Read&& read) {
    std::string out(static_cast<std::size_t>(std::min(most, first)), '\0');
    std::size_t done = 0;
    for (;;) {
        // Grows only when the buffer is full: 65536 bytes read make the next size 196608, or most
        // if that is smaller. With most at 0 the loop ends before any read.
        if (done == out.size()) {
            if (done >= most) break;
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, done * 2 + unknownSizeChunk)));
        }
        const ssize_t n = read(out.data() + done, out.size() - done, done);
        // A read interrupted by a signal has moved nothing, so it is tried again at the same
        // place.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{errno, std::strerror(errno)};
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Cuts off the part of the buffer that was never filled.
    out.resize(done);
    return out;
}

}  // namespace

Result<std::string> readUpTo(int fd, std::uint64_t limit, std::uint64_t sizeHint) {
    // Reads one byte past the limit, so the caller can tell a file of exactly that size from a
    // larger one: with a limit of 10, 11 bytes back means too large. The extra byte on the hint
    // lets a 100-byte file meet its end inside a 101-byte buffer, without growing it.
    return readGrowing(limit + 1, sizeHint > 0 ? sizeHint + 1 : unknownSizeChunk,
                       [fd](char* at, std::size_t size, std::size_t) { return ::read(fd, at, size); });
}

Result<std::string> readAt(int fd, std::uint64_t offset, std::uint64_t count) {
    // A generous count costs nothing for a short file.
    return readGrowing(count, unknownSizeChunk, [fd, offset](char* at, std::size_t size, std::size_t done) {
        // pread leaves the descriptor's own position alone, so the offset is worked out anew from
        // the bytes already read.
        return ::pread(fd, at, size, static_cast<off_t>(offset + done));
    });
}

Result<std::string> readWholeFile(const std::string& path, std::uint64_t limit, FinalLink link) {
    auto file = openRegularFile(path, link);
    if (!file) return file.error();
    const auto size = static_cast<std::uint64_t>(file->status.st_size);
    // Refuses by the reported size before reading anything.
    if (size > limit) return tooLargeAt(path, limit);
    auto bytes = readUpTo(file->fd.get(), limit, size);
    // The reading loop knows no path, so the error is built again from its code.
    if (!bytes) return pathError(bytes.error().code, path);
    // Checked again on the bytes themselves, since the file may have grown or may report a size of
    // 0.
    if (bytes->size() > limit) return tooLargeAt(path, limit);
    return bytes;
}

Result<FileWindow> readFileWindow(const std::string& path, WindowAt at, std::uint64_t length, FinalLink link) {
    auto file = openRegularFile(path, link);
    if (!file) return file.error();
    FileWindow window;
    window.fileSize = static_cast<std::uint64_t>(file->status.st_size);
    // For the end of a 1000-byte file with length 300, reading starts at 700; a file no longer
    // than the window is read from 0.
    const std::uint64_t from = at == WindowAt::end && window.fileSize > length ? window.fileSize - length : 0;
    // At the end, the count is held to the size seen by fstat, so bytes appended since then do not
    // enter the window. At the start the full length is asked for, which also reads files that
    // report 0.
    auto bytes = readAt(file->fd.get(), from, at == WindowAt::end ? std::min(length, window.fileSize) : length);
    if (!bytes) return pathError(bytes.error().code, path);
    window.bytes = std::move(*bytes);
    return window;
}

Result<UniqueFd> openRegularForAppend(const std::string& path, mode_t mode) {
    struct stat st {};
    // A failed lstat is not an error here: the file may simply not exist yet, and open below
    // creates it or reports the reason.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISLNK(st.st_mode)) return Error{ELOOP, path + ": a symbolic link, not followed here"};
        return notRegularAt(path, st.st_mode);
    }
    // For a named pipe without a reader, O_NONBLOCK makes this open fail instead of waiting. The
    // mode matters only when the file is created.
    UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (!fd) return pathError(errno, path);
    if (::fstat(fd.get(), &st) != 0) return pathError(errno, path);
    if (!S_ISREG(st.st_mode)) return notRegularAt(path, st.st_mode);
    return fd;
}

Result<void> checkBeforeLibraryOpen(const std::string& path, std::uint64_t limit) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A path with nothing there passes, while other failures are reported, ENOTDIR among them.
        // Links are followed, so a link whose target is gone passes as well.
        if (errno == ENOENT) return {};
        return pathError(errno, path);
    }
    if (!S_ISREG(st.st_mode)) return notRegularAt(path, st.st_mode);
    if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLargeAt(path, limit);
    return {};
}

}  // namespace tarnwick::base
