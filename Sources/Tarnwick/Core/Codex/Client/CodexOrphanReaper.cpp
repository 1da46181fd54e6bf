#include "Tarnwick/Core/Codex/Client/CodexOrphanReaper.h"

#include <csignal>

namespace tarnwick {

namespace {

std::string_view baseName(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool CodexOrphanReaper::isInstanceName(std::string_view name) {
    if (name.size() != 8)
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<std::string> CodexOrphanReaper::instanceName(std::string_view socket, std::string_view rootPath) {
    std::string prefix = std::string(rootPath) + "/";
    if (!socket.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = socket.substr(prefix.size());
    std::string_view name = rest.substr(0, rest.find('/'));
    if (!isInstanceName(name))
        return std::nullopt;
    return std::string(name);
}

std::optional<std::string> CodexOrphanReaper::listenSocketPath(const std::vector<std::string>& argv,
                                                               std::string_view rootPath) {
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (argv[i] != "app-server")
            continue;
        if (i + 2 >= argv.size() || argv[i + 1] != "--listen" || !argv[i + 2].starts_with("unix://"))
            return std::nullopt;
        std::string socket = argv[i + 2].substr(7);
        auto name = instanceName(socket, rootPath);
        if (!name || socket != std::string(rootPath) + "/" + *name + "/a.sock")
            return std::nullopt;
        return socket;
    }
    return std::nullopt;
}

bool CodexOrphanReaper::isCodexExecutable(std::string_view exe) {
    auto name = baseName(exe);
    return name == "codex" || name == "node" || exe.find("/@openai/codex/") != std::string_view::npos;
}

bool CodexOrphanReaper::isServiceManager(std::string_view exe, const std::vector<std::string>& argv) {
    if (baseName(exe) != "systemd")
        return false;
    for (std::size_t i = 1; i < argv.size(); ++i)
        if (argv[i] == "--user")
            return true;
    return false;
}

std::set<pid_t> CodexOrphanReaper::orphans(const Table& table, const std::set<pid_t>& candidates, System& system) {
    std::set<pid_t> out;
    for (pid_t candidate : candidates) {
        pid_t current = candidate;
        for (int step = 0; step < maxAncestorSteps; ++step) {
            auto it = table.find(current);
            if (it == table.end()) {
                out.insert(candidate);
                break;
            }
            pid_t parent = it->second.ppid;
            if (parent == 0 || parent == 1) {
                out.insert(candidate);
                break;
            }
            if (candidates.contains(parent)) {
                current = parent;
                continue;
            }
            if (!table.contains(parent)) {
                // The table holds this user's processes only: a parent of
                // another user that still runs keeps its child.
                if (!system.exists(parent))
                    out.insert(candidate);
                break;
            }
            auto exe = system.exePath(parent);
            if (!exe)
                break;
            if (auto args = system.argv(parent); args && isServiceManager(*exe, *args)) {
                out.insert(candidate);
                break;
            }
            if (!isCodexExecutable(*exe))
                break;
            current = parent;
        }
    }
    return out;
}

std::vector<std::string> CodexOrphanReaper::sweepDirs(const std::string& root, std::string_view keeping,
                                                      const std::set<std::string>& referenced, System& system) {
    std::vector<std::string> removed;
    const std::int64_t now = system.nowSeconds();
    for (const auto& name : system.listDirectory(root)) {
        if (name.empty() || name[0] == '.' || name == keeping || referenced.contains(name) || !isInstanceName(name))
            continue;
        std::string path = root + "/" + name;
        auto modified = system.directoryModified(path);
        if (!modified || now - *modified <= staleAge.count())
            continue;
        if (auto error = system.removeTree(path)) {
            system.log("codex reaper: stale dir 掃除失敗 " + name + ": " + *error);
            continue;
        }
        system.log("codex reaper: stale dir 掃除 " + name);
        removed.push_back(name);
    }
    return removed;
}

CodexOrphanReaper::Outcome CodexOrphanReaper::reap(std::string_view keepingInstance,
                                                   const std::optional<std::string>& rootDir, System& system) {
    Outcome outcome;
    if (!rootDir)
        return outcome;
    Table table = system.processTable();
    if (table.empty())
        return outcome;

    std::unordered_map<pid_t, std::string> sockets;
    std::set<pid_t> candidates;
    for (const auto& [pid, proc] : table) {
        if (pid < 2)
            continue;
        auto args = system.argv(pid);
        if (!args)
            continue;
        auto socket = listenSocketPath(*args, *rootDir);
        if (!socket || instanceName(*socket, *rootDir) == keepingInstance)
            continue;
        // The command line alone is anyone's to forge: the program must be Codex.
        auto exe = system.exePath(pid);
        if (!exe || !isCodexExecutable(*exe))
            continue;
        sockets[pid] = *socket;
        candidates.insert(pid);
    }

    outcome.orphans = orphans(table, candidates, system);
    if (!outcome.orphans.empty()) {
        auto stillRunning = [&](pid_t pid) { return system.sameProcess(pid, table.at(pid)); };
        for (pid_t pid : outcome.orphans)
            if (stillRunning(pid) && system.signal(pid, table.at(pid), SIGTERM))
                ++outcome.termSent;
        for (auto waited = std::chrono::milliseconds(0); waited < termGrace; waited += pollStep) {
            bool any = false;
            for (pid_t pid : outcome.orphans)
                any = any || stillRunning(pid);
            if (!any)
                break;
            system.sleepFor(pollStep);
        }
        for (pid_t pid : outcome.orphans)
            if (stillRunning(pid) && system.signal(pid, table.at(pid), SIGKILL))
                ++outcome.killSent;
        system.sleepFor(killSettle);
        for (pid_t pid : outcome.orphans)
            if (stillRunning(pid))
                ++outcome.survivors;
        system.log("codex reaper: 孤児 app-server " + std::to_string(outcome.orphans.size()) + " 個を回収(TERM " +
                   std::to_string(outcome.termSent) + " / KILL " + std::to_string(outcome.killSent) + " / 残存 " +
                   std::to_string(outcome.survivors) + ")");
    }

    std::set<std::string> referenced;
    for (pid_t pid : candidates)
        if (!outcome.orphans.contains(pid))
            if (auto name = instanceName(sockets[pid], *rootDir))
                referenced.insert(*name);
    outcome.removedDirs = sweepDirs(*rootDir, keepingInstance, referenced, system);
    return outcome;
}

}  // namespace tarnwick
