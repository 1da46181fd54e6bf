#pragma once
// A fresh folder for one test, removed with everything in it.

#include <sys/types.h>

#include <string>

namespace tarnwick::test {

class TempFolder {
public:
    // Under /tmp rather than $TMPDIR: sockets made inside must stay within
    // the short path limit of a unix address.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes a file, making its folders, and returns its path.
    std::string write(const std::string& relative, const std::string& content, mode_t mode = 0644) const;
    // The file's bytes; empty when it cannot be read.
    std::string read(const std::string& relative) const;
    // Makes the folder and its parents and returns its path.
    std::string mkdir(const std::string& relative) const;

private:
    std::string path_;
};

// Sets a path's modification and access times to `secondsAgo` before now.
void backdate(const std::string& path, long secondsAgo);

}  // namespace tarnwick::test
