#pragma once
// A throw-away home folder for the configuration writers, with small helpers
// to write, read and inspect files, and a capture of the debug log.

#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

class TempHome {
public:
    TempHome();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    void mkdir(const std::string& relative) const;
    void write(const std::string& relative, const std::string& text, mode_t mode = 0644) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    struct stat stat(const std::string& relative) const;   // follows links
    struct stat lstat(const std::string& relative) const;

private:
    QTemporaryDir dir_;
    std::string path_;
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
