#include "Tarnwick/Core/AgentActivity/AgentFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tarnwick::agentfiles {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool readAll(int fd, std::uint64_t offset, std::uint64_t count, std::string& out) {
    out.resize(count);
    std::uint64_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::uint64_t>(n);
    }
    out.resize(done);
    return true;
}

}  // namespace

std::optional<std::string> readFileBelow(const std::string& path, std::uint64_t limit) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) >= limit)
        return std::nullopt;
    std::string out;
    // One byte more than fstat saw, so a file that grew to the limit since reads as too large.
    if (!readAll(f.fd, 0, std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(st.st_size) + 1), out) ||
        out.size() >= limit)
        return std::nullopt;
    return out;
}

std::optional<Tail> readTail(const std::string& path, std::uint64_t window) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        return std::nullopt;
    struct stat st {};
    std::uint64_t size = 0;
    if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<std::uint64_t>(st.st_size);
    else if (::fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode))
        return std::nullopt;
    Tail tail;
    tail.fileSize = size;
    std::uint64_t from = size > window ? size - window : 0;
    if (!readAll(f.fd, from, size - from, tail.bytes))
        return std::nullopt;
    return tail;
}

std::optional<std::vector<std::string>> listFolder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<ActivityTime> modificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return ActivityTime(std::chrono::duration_cast<ActivityTime::duration>(since));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

}  // namespace tarnwick::agentfiles
