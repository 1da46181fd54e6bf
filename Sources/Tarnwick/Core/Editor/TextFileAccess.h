#pragma once
// The file side of an editor document, without Qt: a bounded read of a
// regular file, the decoding and encoding of its text, its digest, and the
// safe replacement of a file with a conflict check. Every read is bounded and
// refuses anything but a regular file, so a huge log or a FIFO never stalls
// the caller.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The editors take files up to this size; past it a file is refused (load)
// or no longer matches the bytes it was loaded from (conflict check).
inline constexpr std::uint64_t maxDocumentBytes = 2 * 1024 * 1024;

struct FileRead {
    std::string bytes{};     // at most the limit + 1 bytes; none when the size was past it
    std::uint64_t size = 0;  // the file's size as stat gave it
    bool overLimit = false;  // more than the limit was there
};

// Reads a regular file (a link is followed), at most `limit` + 1 bytes.
// Nothing for a missing file, a folder, a FIFO, a device or no permission.
std::optional<FileRead> readRegularFile(const std::string& path, std::uint64_t limit = maxDocumentBytes);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256Hex(std::string_view bytes);

// What was on disk, for the conflict check.
struct Baseline {
    std::uint64_t ino = 0;      // 0 when stat failed
    std::string contentHash{};  // sha256Hex of the file's exact bytes
    bool operator==(const Baseline&) const = default;
};

struct DecodedText {
    std::string text{};  // line feeds only
    bool crlfStyle = false;
    bool hadBOM = false;
};

// UTF-8 only (after an optional byte-order mark); carriage returns become
// line feeds, and the text counts as CRLF-style when pairs are at least as
// many as lone line feeds.
std::optional<DecodedText> decodeDocumentBytes(std::string_view bytes);

// The bytes a write stores: the mark when asked, then the text with each line
// feed written as CR LF when asked.
std::string encodeDocumentText(std::string_view text, bool withBOM, bool crlf);

struct WriteOutcome {
    enum class Kind { written, failed, conflict };
    Kind kind = Kind::failed;
    Baseline baseline{};    // written
    std::string message{};  // failed
};

// The folder holding `path` ("." for a bare name, "/" at the root).
std::string documentFolder(const std::string& path);

// The temporary name beside `path` that a save of this process uses.
std::string temporarySavePath(const std::string& path, pid_t pid);

// Replaces `path` with `data` through the temporary file and a rename. With
// `expecting`, the file must still hold the baseline's bytes before the write
// and again just before the rename, or the outcome is a conflict and the
// file is left alone. The temporary file is created afresh (whatever sits at
// its name is unlinked, never followed), has the target's mode from the
// start and is flushed to disk before the rename.
WriteOutcome writeDocumentFile(std::string_view data, const std::string& path,
                               const std::optional<Baseline>& expecting);

// The canonical path (links resolved), or nothing when it does not resolve.
std::optional<std::string> resolvedPath(const std::string& path);

}  // namespace tarnwick
