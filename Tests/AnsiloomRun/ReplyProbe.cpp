// A program for the ansiloom-run tests, run on its pseudo-terminal.
//   reply-probe query BYTES FINAL  writes BYTES with the terminal in raw mode,
//                                  reads until the byte FINAL and prints
//                                  "reply " and what it read, escaped
//   reply-probe inherited          prints the descriptors above standard
//                                  error and how SIGPIPE is handled

#include <dirent.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Long enough for a loaded machine; a missing reply prints "timeout".
constexpr int replyWaitMs = 10000;

std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int query(const std::string& bytes, char final) {
    termios saved{};
    if (::tcgetattr(0, &saved) != 0) return 3;
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(0, TCSANOW, &raw);
    (void)!::write(1, bytes.data(), bytes.size());
    std::string reply;
    bool complete = false;
    while (!complete) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, replyWaitMs) <= 0) break;
        char c;
        if (::read(0, &c, 1) != 1) break;
        reply += c;
        complete = c == final;
    }
    ::tcsetattr(0, TCSANOW, &saved);
    std::printf("\r\nreply %s\r\n", complete ? escaped(reply).c_str() : ("timeout " + escaped(reply)).c_str());
    return complete ? 0 : 1;
}

int inherited() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 3;
    std::string fds;
    while (dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] == '.' || fd < 3 || fd == ::dirfd(dir)) continue;
        fds += " " + std::string(e->d_name);
    }
    ::closedir(dir);
    std::printf("fds%s\n", fds.empty() ? " none" : fds.c_str());

    // SIGPIPE is signal 13: bit 12 of the masks in /proc/self/status.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        for (const char* key : {"SigIgn:", "SigBlk:"}) {
            if (line.rfind(key, 0) != 0) continue;
            const unsigned long long mask = std::stoull(line.substr(std::strlen(key)), nullptr, 16);
            std::printf("%s sigpipe %s\n", key, (mask >> 12) & 1 ? "set" : "clear");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "query") == 0 && std::strlen(argv[3]) == 1) return query(argv[2], argv[3][0]);
    if (argc == 2 && std::strcmp(argv[1], "inherited") == 0) return inherited();
    std::fprintf(stderr, "usage: reply-probe query BYTES FINAL | reply-probe inherited\n");
    return 2;
}
