#pragma once
// Incremental reader of an agent's JSON-lines log: each read returns only the
// complete lines appended since the last one, reads at most maxReadBytes, and
// never hands out a longer line. An over-long record whose bulk is inline
// "data:image" strings comes back with those strings emptied; any other
// over-long record is counted in skippedLines. No Qt.
//
// One reader per file; calls on one reader must not overlap.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Ansiloom/Result.h"

namespace tarnwick {

class ImageElidingLine {
public:
    void append(std::string_view data);
    const std::string& bytes() const { return bytes_; }
    bool inString() const { return inString_; }
    bool overflow() const { return overflow_; }

private:
    std::string bytes_;
    bool inString_ = false;
    bool escaped_ = false;
    std::size_t stringStart_ = 0;
    int prefixIndex_ = -1;
    bool eliding_ = false;
    bool overflow_ = false;
};

struct BoundedJSONLReader {
    // Rollout records embed screenshots of many MiB; one read and one
    // compacted record stay below this.
    static constexpr std::size_t maxReadBytes = 4 * 1024 * 1024;

    std::uint64_t offset = 0;
    bool discardingLine = false;
    std::uint64_t fileSize = 0;
    int skippedLines = 0;
    int compactedLines = 0;
    std::optional<ImageElidingLine> oversized;
    // The file read last: a log replaced by another file of equal or greater
    // size must be read from its start, not from the old offset.
    std::optional<dev_t> device;
    std::optional<ino_t> inode;

    // For a reader that starts mid-file: the cut first line is dropped
    // uncounted unless the byte before offset is a line feed.
    static BoundedJSONLReader startingAt(const std::string& path, std::uint64_t offset);

    // Zero or more complete lines, each ending in "\n"; file errors as Error
    // with errno, the reader's state kept as far as it got.
    ansiloom::Result<std::string> read(const std::string& path);
};

}  // namespace tarnwick
