#pragma once
// A fresh folder under /tmp for one test, removed with everything in it.

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = "/tmp/tw-activity-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

    // Writes a file (making its folders) and returns its path.
    std::string write(const std::string& relative, const std::string& content) const {
        const std::string full = path_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::string mkdir(const std::string& relative) const {
        const std::string full = path_ + "/" + relative;
        std::filesystem::create_directories(full);
        return full;
    }
    // Sets a path's modification time to `secondsAgo` before now.
    static void age(const std::string& path, long secondsAgo) {
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= secondsAgo;
        times[1] = times[0];
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

private:
    std::string path_;
};

}  // namespace tarnwick::testing
