/*
 * Wraps POSIX calls and the base library's bounded reads so that a failure comes back as nullopt,
 * false or an empty string. Nothing is kept between calls, so two answers about one path can
 * differ when the file changes in between. The time and yes/no queries use stat, which follows
 * symbolic links: a link counts as its target, and a dangling one as not there.
 */
#include "Tarnwick/Core/AgentActivity/AgentFiles.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "TarnwickBase/RegularFile.h"

namespace tarnwick::agentfiles {

std::optional<std::string> readFileBelow(const std::string& path, std::uint64_t limit) {
    // Without this, limit - 1 would wrap round to the largest 64-bit value.
    if (limit == 0) return std::nullopt;
    auto text = base::readWholeFile(path, limit - 1);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<Tail> readTail(const std::string& path, std::uint64_t window) {
    auto read = base::readFileWindow(path, base::WindowAt::end, window);
    if (!read) return std::nullopt;
    return Tail{.bytes = std::move(read->bytes), .fileSize = read->fileSize};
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
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // The return copies the text at once, as a later getpwuid call may overwrite the record.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

}  // namespace tarnwick::agentfiles
