#pragma once
// An append-only log file that is private to the user and stays bounded:
// opened O_NOFOLLOW | O_CLOEXEC with mode 0600 (a symbolic link planted at the
// path is not followed, and children do not inherit it), reopened when the
// file was deleted or moved away, and kept under `bound` bytes, either by
// moving it to "<path>.1" (one old file kept) or by emptying it.
//
// Not thread-safe: the owner serialises calls. Failures drop the line; the
// next line tries again with a fresh open.

#include <cstdint>
#include <string>
#include <string_view>

#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

class LogFile {
public:
    enum class Overflow { rotate, empty };

    LogFile(std::string path, std::uint64_t bound, Overflow overflow);

    // Writes `line` with one write call; false when it was dropped.
    bool append(std::string_view line);
    const std::string& path() const { return path_; }
    // Whether the next append opens the file (none open yet, or the open one
    // was deleted or moved away): checks that go with an open go before it.
    bool needsOpen() const;

private:
    bool openIfNeeded();

    std::string path_;
    std::uint64_t bound_;
    Overflow overflow_;
    tarnwick::base::UniqueFd fd_;
};

// "<seconds since 1970, shortest round-trip, with a fraction> <message>\n".
std::string makeLogLine(std::string_view message);

}  // namespace tarnwick
