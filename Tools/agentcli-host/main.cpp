// agentcli-host --socket PATH --pane ID=COMMAND [--pane ...]
// Serves the agent command line on PATH over the given programs, each on a
// pseudo-terminal of its own (COMMAND split at spaces, run without a shell).
// Standard input: "off" and "on" switch the setting, "quit" ends; each is
// acknowledged with a line on standard output.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "HostPanes.h"

using namespace tarnwick;

namespace {

std::vector<std::string> splitAtSpaces(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

int usage() {
    std::fprintf(stderr, "usage: agentcli-host --socket PATH --pane ID=COMMAND [--pane ID=COMMAND ...]\n");
    return 2;
}

void status(const AgentCLIServer& server) {
    std::printf("%s %s\n", server.listening() ? "listening" : "not-listening", server.socketPath().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string socket;
    std::vector<std::pair<std::string, std::string>> paneSpecs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--socket" && i + 1 < argc) {
            socket = argv[++i];
        } else if (arg == "--pane" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const auto eq = spec.find('=');
            if (eq == std::string::npos || eq == 0 || splitAtSpaces(spec.substr(eq + 1)).empty()) return usage();
            paneSpecs.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
        } else {
            return usage();
        }
    }
    if (socket.empty()) return usage();
    ::setenv("TARNWICK_CLI_SOCKET", socket.c_str(), 1);

    QtRuntimeClock clock;
    host::HostCommands commands;
    for (const auto& [id, command] : paneSpecs) {
        auto pane = std::make_shared<host::HostPane>(id, clock);
        if (auto started = pane->start(splitAtSpaces(command)); !started) {
            std::fprintf(stderr, "agentcli-host: cannot start %s: %s\n", command.c_str(), started.error().detail.c_str());
            return 1;
        }
        commands.panes.push_back(pane);
    }

    AgentCLIServer::Options options;
    options.enabled = [&] { return commands.enabled; };
    AgentCLIServer server(commands, commands, options);
    server.applySettings(true, false);
    status(server);

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            if (n < 0) std::fprintf(stderr, "agentcli-host: standard input: %s\n", std::strerror(errno));
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (line == "off" || line == "on") {
                commands.enabled = line == "on";
                server.applySettings(commands.enabled, false);
                status(server);
            } else if (line == "quit") {
                QCoreApplication::quit();
            } else if (!line.empty()) {
                std::fprintf(stderr, "agentcli-host: unknown input %s\n", line.c_str());
            }
        }
    });
    const int rc = app.exec();
    commands.panes.clear();
    return rc;
}
