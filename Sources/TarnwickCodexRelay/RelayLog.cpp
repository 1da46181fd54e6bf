#include "TarnwickCodexRelay/RelayLog.h"
#include "TarnwickBase/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tarnwick::codexrelay {

namespace {
int openLog(const std::string& path) {
    auto fd = tarnwick::base::openRegularForAppend(path, 0600);
    return fd ? fd->release() : -1;
}

std::string timestamp() {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char buf[40];
    for (int precision = 10; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, now);
        if (std::strtod(buf, nullptr) == now) break;
    }
    return buf;
}
}  // namespace

RelayLog::RelayLog(std::string path) : path_(std::move(path)), fd_(openLog(path_)) {}

RelayLog::~RelayLog() {
    if (fd_ >= 0) ::close(fd_);
}

void RelayLog::write(std::string_view message) {
    std::lock_guard guard(lock_);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size >= maxBytes) {
        const std::string old = path_ + ".1";
        if (::rename(path_.c_str(), old.c_str()) == 0) {
            ::close(fd_);
            fd_ = openLog(path_);
            if (fd_ < 0) return;
        }
    }
    const std::string line = timestamp() + " " + std::string(message) + "\n";
    (void)!::write(fd_, line.data(), line.size());
}

}  // namespace tarnwick::codexrelay
