/*
 * Appends lines to one log file of limited size and builds the timestamped lines to put in it.
 * append() first makes sure a usable descriptor is held, then deals with a file that has outgrown
 * its bound, then writes. The methods share fd_, and an empty one makes the next append open the
 * path again, which is how a failed write recovers.
 */
#include "Tarnwick/Core/Basics/LogFile.h"
#include "TarnwickBase/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>

namespace tarnwick {

LogFile::LogFile(std::string path, std::uint64_t bound, Overflow overflow)
    : path_(std::move(path)), bound_(bound), overflow_(overflow) {}

bool LogFile::needsOpen() const {
    if (!fd_) return true;
    struct stat st {};
    // Deleted or moved away under us: the next line goes to a new file.
    return ::fstat(fd_.get(), &st) != 0 || st.st_nlink == 0;
}

bool LogFile::openIfNeeded() {
    if (!needsOpen()) return true;
    fd_.reset();
    auto opened = base::openRegularForAppend(path_, 0600);
    if (!opened) return false;
    fd_ = std::move(*opened);
    struct stat st {};
    // Only a file of ours.
    if (::fstat(fd_.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        fd_.reset();
        return false;
    }
    // The mode given at opening counts only for a file being created, so one that already had
    // wider permissions is narrowed here.
    if ((st.st_mode & 077) != 0) ::fchmod(fd_.get(), 0600);
    return true;
}

bool LogFile::append(std::string_view line) {
    if (!openIfNeeded()) return false;
    struct stat st {};
    // The size is tested before the write, so the line that crosses the bound still lands in the
    // current file and the next one triggers the overflow.
    if (::fstat(fd_.get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > bound_) {
        if (overflow_ == Overflow::empty) {
            if (::ftruncate(fd_.get(), 0) == 0) ::lseek(fd_.get(), 0, SEEK_SET);
        } else {
            // rename() replaces the directory entry and never follows a link
            // at either name.
            const std::string old = path_ + ".1";
            if (::rename(path_.c_str(), old.c_str()) == 0) {
                // The descriptor follows the renamed file, whose link count is still 1, so
                // needsOpen() would not notice the move; without the reset, lines would keep going
                // to the old file.
                fd_.reset();
                if (!openIfNeeded()) return false;
            }
        }
    }
    if (::write(fd_.get(), line.data(), line.size()) < 0) {
        fd_.reset();
        return false;
    }
    return true;
}

std::string makeLogLine(std::string_view message) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char stamp[64];
    auto [end, ec] = std::to_chars(stamp, stamp + sizeof stamp - 2, now);
    std::string line(stamp, ec == std::errc() ? end : stamp);
    // A time that falls on a whole second can print without a point or an exponent; the added ".0"
    // keeps the fraction present.
    if (line.find_first_of(".e") == std::string::npos) line += ".0";
    line.push_back(' ');
    line.append(message);
    line.push_back('\n');
    return line;
}

}  // namespace tarnwick
