/*
 * Creates a uniquely named folder, keeps its path for the object's lifetime and deletes the tree
 * in the destructor. The file helpers resolve relative names against that path.
 */
#include "Support/TempFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Support/FixtureFiles.h"

namespace tarnwick::test {

TempFolder::TempFolder() {
    // mkdtemp replaces the X's in place, so path_ can be set only after the call.
    std::string pattern = "/tmp/tw-test-XXXXXX";
    // A test without its folder would write somewhere shared: stop it here.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal through `ec`, which is ignored, instead of
    // throwing from a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& relative, const std::string& content, mode_t mode) const {
    const std::string full = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The stream is a temporary that closes at the end of this statement, before the mode is
    // applied.
    std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
    ::chmod(full.c_str(), mode);
    return full;
}

std::string TempFolder::read(const std::string& relative) const { return readFile(*this / relative); }

std::string TempFolder::mkdir(const std::string& relative) const {
    const std::string full = *this / relative;
    std::filesystem::create_directories(full);
    return full;
}

void backdate(const std::string& path, long secondsAgo) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace tarnwick::test
