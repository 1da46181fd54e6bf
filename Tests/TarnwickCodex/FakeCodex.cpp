// A stand-in for the codex program in the supervisor and launcher tests.
// Every run appends "run <arguments>" to $FAKE_CODEX_LOG. Behaviour:
//   --help                      prints "--remote" (not with FAKE_CODEX_NO_REMOTE=1;
//                               hangs with FAKE_CODEX_HANG=1)
//   app-server --help           prints "--listen"
//   --version                   prints $FAKE_CODEX_VERSION or "codex-cli 9.9.9"
//   app-server --listen unix://P [...]
//                               logs "serve pid=N homes=K home=H", then by
//                               FAKE_CODEX_MODE: "die" exits at once,
//                               "dieLater" listens without answering and exits
//                               after 300 ms, "report" writes its session, stdin
//                               and descriptors to $FAKE_CODEX_REPORT and
//                               serves; otherwise it serves initialize with
//                               codexHome = $FAKE_CODEX_ANSWER_HOME, else
//                               $CODEX_HOME, until killed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeWebSocketServer.h"

extern char** environ;

namespace {

std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

void logLine(const std::string& line) {
    std::string path = env("FAKE_CODEX_LOG");
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

void report(const std::string& path) {
    // Everything is gathered before the report file is opened, so its own
    // descriptor is not counted.
    std::string text = "sid=" + std::string(::getsid(0) == ::getpid() ? "own" : "inherited") + "\n";
    int tty = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
    text += "tty=" + std::string(tty >= 0 ? "yes" : "no") + "\n";
    char byte;
    text += "stdin=" + std::string(::read(0, &byte, 1) == 0 ? "eof" : "data") + "\n";
    DIR* dir = ::opendir("/proc/self/fd");
    int own = dirfd(dir);
    std::vector<int> fds;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
            fds.push_back(std::atoi(entry->d_name));
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    text += "fds=";
    for (int fd : fds)
        text += std::to_string(fd) + " ";
    std::ofstream(path + ".tmp") << text << "\n";
    std::rename((path + ".tmp").c_str(), path.c_str());
}

int serve(const std::string& socket) {
    int count = 0;
    std::string home;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "CODEX_HOME=", 11) == 0) {
            ++count;
            home = *e + 11;
        }
    logLine("serve pid=" + std::to_string(::getpid()) + " homes=" + std::to_string(count) + " home=" + home);
    std::string mode = env("FAKE_CODEX_MODE");
    if (mode == "die")
        return 3;
    if (mode == "report")
        report(env("FAKE_CODEX_REPORT"));
    std::string answer = env("FAKE_CODEX_ANSWER_HOME", home.c_str());
    if (mode == "dieLater") {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
            return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 5;
    }
    // Refuse to start where something else lies, as a real server would.
    if (::access(socket.c_str(), F_OK) == 0)
        return 4;
    tarnwick::test::FakeWebSocketServer server(socket, [answer](tarnwick::test::FakePeer& peer) {
        if (!peer.handshake())
            return;
        while (auto text = peer.readText()) {
            if (text->find("\"initialize\"") != std::string::npos)
                peer.sendText(R"({"id":0,"result":{"codexHome":")" + answer + R"("}})");
        }
    });
    for (;;)
        ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string joined;
    for (const auto& a : args)
        joined += (joined.empty() ? "" : " ") + a;
    logLine("run " + joined);
    if (args.size() == 1 && args[0] == "--help") {
        if (env("FAKE_CODEX_HANG") == "1")
            for (;;)
                ::pause();
        std::printf("Usage: codex [OPTIONS]\n%s", env("FAKE_CODEX_NO_REMOTE") == "1" ? "" : "  --remote <ADDR>\n");
        return 0;
    }
    if (args.size() == 2 && args[0] == "app-server" && args[1] == "--help") {
        std::printf("Usage: codex app-server\n  --listen <URL>\n");
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("\n%s\n", env("FAKE_CODEX_VERSION", "codex-cli 9.9.9").c_str());
        return 0;
    }
    if (args.size() >= 3 && args[0] == "app-server" && args[1] == "--listen" && args[2].starts_with("unix://"))
        return serve(args[2].substr(7));
    return 2;
}
