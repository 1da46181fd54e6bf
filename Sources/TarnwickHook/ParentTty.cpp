/*
 * Finds a process's terminal by taking the device number from its /proc stat line and looking for
 * the character device that carries it. ps is asked instead when the stat line cannot be read or
 * no device node matches. A stat line that yields no number ends the search without running ps.
 */
#include "TarnwickHook/ParentTty.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/UniqueFd.h"

extern char** environ;

namespace tarnwick::hook {

namespace {

// A stat line is one short line; ps prints one short line too.
constexpr std::size_t maxReadBytes = 4096;

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Compares device numbers, not names, so a node matches whatever it is called; stat follows
// symbolic links.
bool isDevice(const std::string& path, dev_t dev) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == dev;
}

// Looks at the folder's direct entries only and returns the first match in directory order.
std::optional<std::string> findDevice(const std::string& folder, dev_t dev) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        std::string path = folder + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && isDevice(path, dev)) {
            found = path;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// tty_nr packs the device number as the kernel's "new" encoding.
std::optional<std::string> devicePath(std::uint32_t ttyNr) {
    // The major number is bits 8 to 19; the minor is split between bits 0 to 7 and bits 20 to 31.
    // For example 34819 (0x8803) gives major 136, minor 3, so /dev/pts/3 is tried first.
    unsigned major = (ttyNr >> 8) & 0xfff;
    unsigned minor = (ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00);
    dev_t dev = makedev(major, minor);
    constexpr unsigned ptsMajor = 136;
    if (major == ptsMajor) {
        std::string guess = "/dev/pts/" + std::to_string(minor);
        if (isDevice(guess, dev)) return guess;
    }
    if (auto p = findDevice("/dev/pts", dev)) return p;
    return findDevice("/dev", dev);
}

std::optional<std::string> ttyFromPs(pid_t pid) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    tarnwick::base::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    std::string pidText = std::to_string(pid);
    // The empty title in "tty=" keeps ps from printing a header line, which would be taken for the
    // name.
    char* argv[] = {const_cast<char*>("ps"), const_cast<char*>("-p"), pidText.data(),
                    const_cast<char*>("-o"), const_cast<char*>("tty="), nullptr};
    pid_t child = -1;
    int rc = posix_spawn(&child, "/bin/ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must go before reading: while it is open the read loop would never
    // see end of file.
    writeEnd.reset();
    if (rc != 0) return std::nullopt;

    std::string out;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output past the limit is still read but dropped, so ps cannot block on a full pipe and
        // keep waitpid waiting.
        if (out.size() < maxReadBytes) out.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Reaps the child so no zombie stays; its exit status is not used, only what it printed.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ttyFromPsOutput(out);
}

}  // namespace

std::optional<std::uint32_t> ttyNumberFromStat(std::string_view statLine) {
    // The command name in parentheses may hold spaces and ")": fields are
    // counted after the last ")". tty_nr is the fifth of them.
    auto close = statLine.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = statLine.substr(close + 1);
    std::string_view field;
    // In "7 (a) b) S 1 7 7 34819 0" the fields after the last ")" are S, 1, 7, 7, 34819, and the
    // fifth pass leaves 34819 in field.
    for (int i = 0; i < 5; ++i) {
        auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        auto end = rest.find(' ');
        field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // The kernel writes the encoded device as a C int, so a high bit shows as
    // a minus sign; anything outside an int is no device number.
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The number must fill the whole field.
    if (ec != std::errc() || ptr != field.data() + field.size() || value == 0) return std::nullopt;
    // The cast keeps the bit pattern of a negative value, which devicePath then takes apart.
    return static_cast<std::uint32_t>(value);
}

std::optional<std::string> ttyFromPsOutput(std::string_view output) {
    auto name = trim(output);
    if (name.empty() || name == "?" || name == "??") return std::nullopt;
    if (name.substr(0, 5) == "/dev/") return std::string(name);
    // A bare name such as "pts/3" becomes "/dev/pts/3".
    return "/dev/" + std::string(name);
}

std::optional<std::string> parentTty(pid_t pid) {
    auto stat = tarnwick::base::readWholeFile("/proc/" + std::to_string(pid) + "/stat", maxReadBytes);
    if (!stat) return ttyFromPs(pid);
    auto number = ttyNumberFromStat(*stat);
    if (!number) return std::nullopt;
    if (auto path = devicePath(*number)) return path;
    return ttyFromPs(pid);
}

}  // namespace tarnwick::hook
