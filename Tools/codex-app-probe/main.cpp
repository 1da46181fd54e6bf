// codex-app-probe: the Codex app-server plumbing from the command line.
//
//   ensure [--home DIR] [--path LIST]   prints the socket of a ready server (the
//                                       setting taken as on; --path instead of
//                                       the login shell's PATH)
//   thread SOCKET ID                    thread/read as JSON (null: unknown)
//   account SOCKET                      {"type","email","plan"} or null
//   observe SOCKET                      one line per observation until closed
//   reap --keep ID                      one orphan reaper pass
//   pane ID [--path LIST] [--relay PATH] [--retarget-home DIR] -- COMMAND…
//                                       prepares the pane, runs COMMAND under
//                                       /bin/sh -c through the codex shim and
//                                       prints the pane's bridge view as a JSON
//                                       line at each change; with
//                                       --retarget-home, retargets once the UI
//                                       closed and runs COMMAND again; then
//                                       releases the pane (its relay stopped)
//
// The debug log goes to standard error; exit status 1 on failure, 2 on usage.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "PaneCommand.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/Client/CodexAppServer.h"
#include "Tarnwick/Core/Codex/Client/CodexAppServerRPC.h"
#include "Tarnwick/Core/Codex/Client/CodexWebSocketConnection.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexReaperService.h"

using namespace tarnwick;
using json = nlohmann::json;

namespace {

int usage() {
    std::cerr << "usage: codex-app-probe ensure [--home DIR] [--path LIST]\n"
                 "       codex-app-probe thread SOCKET ID\n"
                 "       codex-app-probe account SOCKET\n"
                 "       codex-app-probe observe SOCKET\n"
                 "       codex-app-probe reap --keep ID\n"
                 "       codex-app-probe pane ID [--path LIST] [--relay PATH] [--retarget-home DIR] -- COMMAND...\n";
    return 2;
}

json optionalString(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

json statusJson(const std::optional<CodexAppServer::ThreadStatus>& status) {
    if (!status)
        return nullptr;
    using K = CodexAppServer::ThreadStatus::Kind;
    std::string type;
    switch (status->kind) {
    case K::notLoaded: type = "notLoaded"; break;
    case K::idle: type = "idle"; break;
    case K::systemError: type = "systemError"; break;
    case K::active: type = "active"; break;
    case K::unknown: type = status->unknownType; break;
    }
    return {{"type", type}, {"activeFlags", status->activeFlags}};
}

int ensure(const std::vector<std::string>& args) {
    std::optional<std::string> home, path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--home" && i + 1 < args.size())
            home = args[++i];
        else if (args[i] == "--path" && i + 1 < args.size())
            path = args[++i];
        else
            return usage();
    }
    CodexAppServerSupervisor::Services services;
    // Without --path the login shell's PATH, as in the application.
    if (path)
        services.path = std::make_shared<FixedLaunchPath>(path);
    services.setting = std::make_shared<FixedAppServerSetting>(true);
    services.reapNow = [](const std::string& keep) { CodexReaperService::reapAsync(keep, {}); };
    CodexAppServerSupervisor::configure(services);
    auto& supervisor = CodexAppServerSupervisor::forHome(CodexHome{home});
    auto socket = supervisor.ensureRunning();
    if (!socket)
        return 1;
    std::cout << *socket << "\n";
    return 0;
}

int thread(const std::string& socket, const std::string& id) {
    auto result = CodexAppServerRPC::threadRead(socket, id);
    if (!result) {
        std::cerr << result.error().detail << "\n";
        return 1;
    }
    if (!*result) {
        std::cout << "null\n";
        return 0;
    }
    const auto& info = **result;
    json out = {{"id", info.id},
                {"path", optionalString(info.path)},
                {"cwd", optionalString(info.cwd)},
                {"status", statusJson(info.status)},
                {"historyMode", optionalString(info.historyMode)}};
    std::cout << out.dump() << "\n";
    return 0;
}

int account(const std::string& socket) {
    auto result = CodexAppServerRPC::account(socket);
    if (!result) {
        std::cerr << result.error().detail << "\n";
        return 1;
    }
    if (!*result) {
        std::cout << "null\n";
        return 0;
    }
    json out = {{"type", (*result)->type}, {"email", optionalString((*result)->email)},
                {"plan", optionalString((*result)->plan)}};
    std::cout << out.dump() << "\n";
    return 0;
}

int observe(const std::string& socket) {
    auto connection = CodexWebSocketConnection::open(socket, 3);
    if (!connection || !connection->sendText(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":)"
                                             R"({"clientInfo":{"name":"tarnwick-observer","title":"tarnwick observer",)"
                                             R"("version":"1"}}})")) {
        std::cerr << "接続できない: " << socket << "\n";
        return 1;
    }
    auto first = connection->receiveText();
    if (!first || first->find("\"result\"") == std::string::npos) {
        std::cerr << "initialize failed\n";
        return 1;
    }
    connection->setReadTimeout(0);
    while (auto message = connection->receiveText())
        if (auto observation = CodexAppServer::observe(*message))
            std::cout << describe(*observation) << std::endl;
    return 0;
}

int reap(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0] != "--keep")
        return usage();
    ProcReaperSystem system;
    auto outcome = CodexOrphanReaper::reap(args[1], CodexLanes::rootDir(), system);
    json out = {{"orphans", outcome.orphans}, {"term", outcome.termSent}, {"kill", outcome.killSent},
                {"survivors", outcome.survivors}, {"removedDirs", outcome.removedDirs}};
    std::cout << out.dump() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TWDebugLog::setCaptureForTesting([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    });
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "ensure")
        return ensure(rest);
    if (command == "thread" && rest.size() == 2)
        return thread(rest[0], rest[1]);
    if (command == "account" && rest.size() == 1)
        return account(rest[0]);
    if (command == "observe" && rest.size() == 1)
        return observe(rest[0]);
    if (command == "reap")
        return reap(rest);
    if (command == "pane") {
        auto status = paneCommand(rest);
        return status ? *status : usage();
    }
    return usage();
}
