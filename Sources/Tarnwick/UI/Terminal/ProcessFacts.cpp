#include "Tarnwick/UI/Terminal/ProcessFacts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string_view>

namespace tarnwick {

std::optional<std::string> processName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!in || !std::getline(in, name)) return std::nullopt;
    return name;
}

std::optional<std::string> processCwd(pid_t pid) {
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buf, static_cast<std::size_t>(n));
    // A deleted folder reads as its old path with " (deleted)" after it, a
    // folder that is not there; one really named so is the process's own.
    if (path.ends_with(std::string_view(" (deleted)"))) {
        struct stat named = {};
        struct stat own = {};
        if (::stat(path.c_str(), &named) != 0 || ::stat(link.c_str(), &own) != 0 || named.st_dev != own.st_dev ||
            named.st_ino != own.st_ino)
            return std::nullopt;
    }
    return path;
}

}  // namespace tarnwick
