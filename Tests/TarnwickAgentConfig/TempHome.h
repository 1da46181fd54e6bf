#pragma once
// A throw-away home folder for the configuration writers, with small helpers
// to inspect files, and a capture of the debug log.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempFolder.h"

namespace tarnwick::test {

class TempHome : public TempFolder {
public:
    bool exists(const std::string& relative) const;
    struct stat stat(const std::string& relative) const;   // follows links
    struct stat lstat(const std::string& relative) const;
};

// Lines sent to the debug log while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const { return *lines_; }
    bool contains(const std::string& fragment) const;

private:
    std::shared_ptr<std::vector<std::string>> lines_;
};

// Same file, same bytes, same time of change: nothing was written.
struct FileSnapshot {
    std::string bytes;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileSnapshot&) const = default;
};
FileSnapshot snapshot(const std::string& path);

}  // namespace tarnwick::test
