#pragma once
// Reading a file the program does not hold open itself (its settings and
// saved state, another tool's config or transcript, a file a shell named):
// opened without waiting, so a named pipe put in its place cannot hang the
// caller; read only when the opened descriptor is a regular file, so a
// device cannot feed it for ever; and never past the bound the caller names.
// Nothing here logs: the error says what was there, for the caller's line.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "TarnwickBase/Result.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::base {

// Error::code for a path that holds something other than a regular file: a
// folder, a named pipe, a device or a socket.
inline constexpr int notRegularFileError = ENODEV;
// Error::code for a regular file longer than the caller's bound.
inline constexpr int fileTooLargeError = EFBIG;

// Whether the last component may be a symbolic link. Files the program keeps
// for itself refuse one (ELOOP), so a link planted there cannot make it read
// elsewhere; the user's and other tools' files follow it, since their owners
// often link them into a dotfiles folder.
enum class FinalLink { follow, refuse };

// Nothing is at the path, or a folder on the way is missing: the file is
// absent, as opposed to there and refused.
bool isMissingFileError(const Error& error);

// How a log line names what is at a path: "a named pipe", "a folder", ...
const char* fileKindName(mode_t mode);

struct OpenedFile {
    UniqueFd fd;
    struct stat status {};
};

// A regular file opened for reading. What the path holds is looked at before
// opening, so a device or a pipe is never opened at all (opening some devices
// acts on them), and the descriptor after, since the path may have changed
// in between; the open itself never waits.
Result<OpenedFile> openRegularFile(const std::string& path, FinalLink link = FinalLink::follow);

// From the descriptor's offset to its end, never more than `limit` + 1 bytes:
// a result longer than `limit` means there was more. `sizeHint` (the size
// fstat gave) only sizes the first allocation; files of /proc say 0.
Result<std::string> readUpTo(int fd, std::uint64_t limit, std::uint64_t sizeHint = 0);

// Up to `count` bytes at `offset` (fewer at the end of the file).
Result<std::string> readAt(int fd, std::uint64_t offset, std::uint64_t count);

// A whole regular file of at most `limit` bytes; a longer one (also one that
// grew past it while being read) is fileTooLargeError.
Result<std::string> readWholeFile(const std::string& path, std::uint64_t limit, FinalLink link = FinalLink::follow);

// Up to `length` bytes from the start or the end of a regular file.
struct FileWindow {
    std::string bytes;
    std::uint64_t fileSize = 0;  // as fstat gave it
};
enum class WindowAt { start, end };
Result<FileWindow> readFileWindow(const std::string& path, WindowAt at, std::uint64_t length,
                                  FinalLink link = FinalLink::follow);

// A regular file opened to append to, made with `mode` when missing, never
// through a final link. A named pipe, a device or a folder there is refused
// at once (opening a pipe to write waits for a reader) and left as it is.
Result<UniqueFd> openRegularForAppend(const std::string& path, mode_t mode);

// For a library that opens the file itself and would wait on a pipe or read
// a device to its end: ok when nothing is at the path (a dangling link
// included) or a regular file of at most `limit` bytes is, links followed.
Result<void> checkBeforeLibraryOpen(const std::string& path, std::uint64_t limit);

}  // namespace tarnwick::base
