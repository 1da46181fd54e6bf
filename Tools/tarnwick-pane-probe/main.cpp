// tarnwick-pane-probe record OUT.cast [--size CxR] [--ring DIR/NAME] -- PROGRAM...
//                     play FILE [--speed N] [--trace]
//                     history [--exit LINE STATUS]
//                     complete LINE [--cwd DIR]
//                     ports PID
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Completion/Completions.h"
#include "Tarnwick/Core/DevServer/DevServerScanner.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Recording/CastPlayer.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/Recording/PaneRecorder.h"

using namespace tarnwick;

namespace {

int usage() {
    std::cerr << "usage: tarnwick-pane-probe record OUT.cast [--size CxR] [--ring DIR/NAME] -- PROGRAM...\n"
                 "       tarnwick-pane-probe play FILE [--speed N] [--trace]\n"
                 "       tarnwick-pane-probe history [--exit LINE STATUS]\n"
                 "       tarnwick-pane-probe complete LINE [--cwd DIR]\n"
                 "       tarnwick-pane-probe ports PID\n";
    return 2;
}

int statusOf(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return 1;
}

int record(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    const std::string out = args[0];
    int cols = 80, rows = 24;
    std::string ring;
    std::size_t i = 1;
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--size" && i + 1 < args.size()) {
            if (std::sscanf(args[++i].c_str(), "%dx%d", &cols, &rows) != 2 || cols < 1 || rows < 1) return usage();
        } else if (args[i] == "--ring" && i + 1 < args.size()) {
            ring = args[++i];
        } else {
            return usage();
        }
    }
    if (i + 1 >= args.size()) return usage();
    std::vector<char*> argv;
    for (std::size_t k = i + 1; k < args.size(); ++k) argv.push_back(const_cast<char*>(args[k].c_str()));
    argv.push_back(nullptr);

    // The file named on the command line is written as given (O_EXCL: never replaced).
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::cerr << "tarnwick-pane-probe: cannot create " << out << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    PaneRecorder recorder(fd, out, cols, rows, {}, [](std::function<void()> work) { work(); });
    recorder.onAbort = [](const std::string& reason) { std::cerr << "tarnwick-pane-probe: " << reason << "\n"; };
    OutputRing outputRing(OutputRing::defaultCapacity, cols, rows);

    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::cerr << "tarnwick-pane-probe: forkpty: " << std::strerror(errno) << "\n";
        return 1;
    }
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            recorder.record({buffer, static_cast<std::size_t>(n)});
            outputRing.recordOutput({buffer, static_cast<std::size_t>(n)});
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child side is closed
        }
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    ::close(master);
    recorder.stop();
    recorder.flushForTesting();
    if (!ring.empty()) {
        const auto slash = ring.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : ring.substr(0, slash);
        const std::string name = slash == std::string::npos ? ring : ring.substr(slash + 1);
        if (auto files = outputRing.dump(folder, name); !files) {
            std::cerr << "tarnwick-pane-probe: " << files.error().detail << "\n";
            return 1;
        }
    }
    return statusOf(wstatus);
}

int play(int argc, char** argv, const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    double speed = 1;
    bool trace = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--speed" && i + 1 < args.size()) speed = std::atof(args[++i].c_str());
        else if (args[i] == "--trace") trace = true;
        else return usage();
    }
    if (speed != 1 && speed != 2 && speed != 4) return usage();
    QCoreApplication app(argc, argv);
    auto player = CastPlayer::load(args[0]);
    if (!player) {
        std::cerr << "tarnwick-pane-probe: cannot play " << args[0] << "\n";
        return 1;
    }
    while (player->speed() != speed) player->cycleSpeed();
    player->onFeed = [&](const std::string& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
        if (trace) std::fprintf(stderr, "%.2f %zu\n", player->position(), bytes.size());
    };
    player->onStateChanged = [&] {
        if (player->finished()) QCoreApplication::quit();
    };
    player->start();
    return app.exec();
}

int history(const std::vector<std::string>& args) {
    auto& store = HistoryStore::shared();
    if (!args.empty()) {
        if (args.size() != 3 || args[0] != "--exit") return usage();
        store.noteExit(args[1], std::atoi(args[2].c_str()));
    }
    for (const auto& line : store.commands()) std::cout << line << "\n";
    return 0;
}

int complete(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    std::optional<std::string> cwd;
    if (args.size() == 3 && args[1] == "--cwd") cwd = args[2];
    else if (args.size() != 1) return usage();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& c : Completions::candidates(args[0], cwd))
        out.push_back({{"completedLine", c.completedLine},
                       {"display", c.display},
                       {"detail", c.detail},
                       {"symbol", c.symbol},
                       {"matched", c.matched}});
    std::cout << out.dump() << "\n";
    return 0;
}

int ports(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    const pid_t pid = std::atoi(args[0].c_str());
    if (pid < 1) return usage();
    int budget = DevServerScanner::passBudget;
    std::set<std::uint16_t> found;
    for (const auto& server : DevServerScanner::scan(pid, budget, DevServerScanner::procSource()))
        found.insert(server.port);
    for (auto port : found) std::cout << port << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "record") return record(args);
    if (command == "play") return play(argc, argv, args);
    if (command == "history") return history(args);
    if (command == "complete") return complete(args);
    if (command == "ports") return ports(args);
    return usage();
}
