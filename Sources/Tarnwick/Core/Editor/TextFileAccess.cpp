/*
 * Carries a document between disk and memory. On the way in, readRegularFile returns bounded bytes
 * and decodeDocumentBytes turns them into line-feed text, noting the byte-order mark and
 * line-ending style that encodeDocumentText needs to restore them. On the way out,
 * writeDocumentFile replaces the file and returns a Baseline that can serve as `expecting` for the
 * next save. Conflicts are judged by the SHA-256 of the contents, not by inode or time.
 */
#include "Tarnwick/Core/Editor/TextFileAccess.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Ansiloom/Unicode/Utf8.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may store fewer bytes than asked, so the loop carries on from where it stopped. On failure
// errno is left set for the caller's message.
bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A zero return sets no errno, and the caller would otherwise report a stale one.
            if (n == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

// The file still holds the baseline's bytes.
enum class Check { same, differs, unreadable };
// The baseline's inode is not looked at: a file replaced by another with the same bytes is still
// the same. One that has grown past the document limit differs without being hashed.
Check compare(const std::string& path, const Baseline& expected) {
    auto read = readRegularFile(path);
    if (!read) return Check::unreadable;
    if (read->overLimit) return Check::differs;
    return sha256Hex(read->bytes) == expected.contentHash ? Check::same : Check::differs;
}

std::uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

}  // namespace

std::optional<FileRead> readRegularFile(const std::string& path, std::uint64_t limit) {
    auto file = base::openRegularFile(path);
    if (!file) return std::nullopt;
    FileRead out;
    out.size = static_cast<std::uint64_t>(file->status.st_size);
    // Past the bound by its size already: nothing of it is needed.
    if (out.size > limit) {
        out.overLimit = true;
        return out;
    }
    auto bytes = base::readUpTo(file->fd.get(), limit, out.size);
    if (!bytes) return std::nullopt;
    out.bytes = std::move(*bytes);
    // Catches a file that grew after its size was taken: with a limit of 100, reading 101 bytes
    // proves there is more than allowed.
    out.overLimit = out.bytes.size() > limit;
    if (out.overLimit) out.size = std::max<std::uint64_t>(out.size, out.bytes.size());
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA3 becomes "a3". The 32 digest bytes give 64 characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

std::optional<DecodedText> decodeDocumentBytes(std::string_view bytes) {
    DecodedText out;
    if (bytes.starts_with(byteOrderMark)) {
        out.hadBOM = true;
        bytes.remove_prefix(byteOrderMark.size());
    }
    if (!ansiloom::isValidUtf8(bytes)) return std::nullopt;
    // Text without carriage returns must leave here: with no line breaks both counts below would
    // be 0, and 0 >= 0 would mark it as CRLF.
    if (bytes.find('\r') == std::string_view::npos) {
        out.text.assign(bytes);
        return out;
    }
    std::size_t pairs = 0, loneFeeds = 0;
    out.text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            // A pair becomes one line feed, and a lone carriage return becomes one without being
            // counted. In "a\r\nb\nc" there is one pair and one lone feed, so the text counts as
            // CRLF.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++pairs;
                ++i;
            }
            out.text.push_back('\n');
        } else {
            if (c == '\n') ++loneFeeds;
            out.text.push_back(c);
        }
    }
    out.crlfStyle = pairs >= loneFeeds;
    return out;
}

std::string encodeDocumentText(std::string_view text, bool withBOM, bool crlf) {
    std::string out;
    out.reserve(text.size() + 3);
    if (withBOM) out.append(byteOrderMark);
    if (!crlf) {
        out.append(text);
        return out;
    }
    // Expects line feeds only, as decodeDocumentBytes leaves them; a CR LF already in the text
    // would come out as CR CR LF.
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string documentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// For "/docs/a.md" and process 42 this gives "/docs/.a.md.twsave-42". Being in the same folder
// keeps the rename within one file system. Saves of one path within a process must not overlap,
// since they share this name.
std::string temporarySavePath(const std::string& path, pid_t pid) {
    return documentFolder(path) + "/." + baseName(path) + ".twsave-" + std::to_string(pid);
}

WriteOutcome writeDocumentFile(std::string_view data, const std::string& path,
                               const std::optional<Baseline>& expecting) {
    using Kind = WriteOutcome::Kind;
    if (expecting) {
        switch (compare(path, *expecting)) {
            case Check::unreadable: return {.kind = Kind::failed, .message = "unreadable"};
            case Check::differs: return {.kind = Kind::conflict};
            case Check::same: break;
        }
    }
    const std::string temporary = temporarySavePath(path, ::getpid());
    // Whatever sits at the temporary name (a stale file, a planted link) goes:
    // unlink removes the entry itself and never follows it.
    ::unlink(temporary.c_str());
    struct stat target {};
    const bool targetExists = ::stat(path.c_str(), &target) == 0;
    // For an existing file with mode 0640 the temporary is opened as 0600 and then set to 0640. A
    // new file asks for 0666 and the umask trims it.
    const mode_t mode = targetExists ? (target.st_mode & 07777) : 0666;
    base::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             targetExists ? (mode & 0700) : mode));
    if (!fd) return {.kind = Kind::failed, .message = std::strerror(errno)};
    // Takes the error as a value because closing and unlinking may change errno.
    auto fail = [&](int error) {
        fd.reset();
        ::unlink(temporary.c_str());
        return WriteOutcome{.kind = Kind::failed, .message = std::strerror(error)};
    };
    // The exact mode (past the umask) before any byte is written; the open
    // above gave the group and others nothing in the meantime.
    if (targetExists && ::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (!writeAll(fd.get(), data)) return fail(errno);
    // Flushed before the rename, so that after a crash the real name does not lead to contents
    // that never reached the disk.
    if (::fsync(fd.get()) != 0) return fail(errno);
    fd.reset();
    // Catches a change made while the temporary was being written. Unlike in the first check, an
    // unreadable file counts as a conflict here.
    if (expecting && compare(path, *expecting) != Check::same) {
        ::unlink(temporary.c_str());
        return {.kind = Kind::conflict};
    }
    // Swaps the entry at `path`, so a link there is itself replaced; resolvedPath gives the path
    // of the file behind it.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return {.kind = Kind::failed, .message = "rename errno=" + std::to_string(error)};
    }
    // The rename itself reaches the disk with the folder.
    if (base::UniqueFd folder(::open(documentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder)
        ::fsync(folder.get());
    // The hash is of the bytes handed in, not read back, so a change by another program right
    // after the rename still shows up as a difference.
    return {.kind = Kind::written, .baseline = {.ino = inodeOf(path), .contentHash = sha256Hex(data)}};
}

std::optional<std::string> resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return std::string(buffer);
    // A file not created yet: its folder resolved, its name kept.
    if (::realpath(documentFolder(path).c_str(), buffer)) {
        std::string folder(buffer);
        // If "/a/link" leads to "/b", a new "/a/link/n.md" gives "/b/n.md". The test for "/"
        // avoids a double slash.
        return (folder == "/" ? "" : folder) + "/" + baseName(path);
    }
    return std::nullopt;
}

}  // namespace tarnwick
