/*
 * Backs the configuration tests with file queries relative to a temporary folder, a recorder of
 * debug log lines and a value that tells whether a file was touched between two moments.
 */
#include "TempHome.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tarnwick::test {

// A dangling symbolic link counts as existing, since lstat looks at the link itself.
bool TempHome::exists(const std::string& relative) const {
    struct stat st {};
    return ::lstat((*this / relative).c_str(), &st) == 0;
}

// When the path is missing, the caller gets the zeroed struct.
struct stat TempHome::stat(const std::string& relative) const {
    struct stat st {};
    ::stat((*this / relative).c_str(), &st);
    return st;
}

struct stat TempHome::lstat(const std::string& relative) const {
    struct stat st {};
    ::lstat((*this / relative).c_str(), &st);
    return st;
}

LogCapture::LogCapture() : lines_(std::make_shared<std::vector<std::string>>()) {
    // The callback shares ownership of the vector and never touches this object.
    auto lines = lines_;
    TWDebugLog::setCaptureForTesting([lines](std::string_view line) { lines->emplace_back(line); });
}

LogCapture::~LogCapture() { TWDebugLog::setCaptureForTesting(nullptr); }

bool LogCapture::contains(const std::string& fragment) const {
    for (const auto& line : *lines_)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

FileSnapshot snapshot(const std::string& path) {
    FileSnapshot s;
    struct stat st {};
    // A missing file yields the default snapshot, so two of them compare equal.
    if (::stat(path.c_str(), &st) != 0) return s;
    std::ifstream in(path, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    s.bytes = b.str();
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

}  // namespace tarnwick::test
