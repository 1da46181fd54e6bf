// codex-app-probe pane: one pane's Codex road from the pane code's side:
// prepare the pane (app-server, relay, reader), run a command with the shim's
// environment, print the pane's bridge view at every change, optionally
// retarget to another home and run the command again, then release.
#include "PaneCommand.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexObserverClient.h"
#include "Tarnwick/Core/Codex/CodexRelaySupervisor.h"
#include "Tarnwick/Core/Codex/CodexShimInstaller.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/Codex/PaneCodexLink.h"

extern char** environ;

namespace tarnwick {

namespace {

using json = nlohmann::json;
using Bridge = CodexStateBridge;

// How long the relay may take to report a closed terminal UI after the
// command ended, and to remove its files after it was told to stop.
constexpr int settleMs = 5000;
// Serves as the watcher's interval and as the time limit for one round of event processing; the
// pause between rounds is a fifth of it, 10 ms.
constexpr int pollMs = 50;

// Hands out a fixed list of extra account folders, so a home given on the command line can stand
// beside the stored ones.
class ExtraAccounts : public CodexAccountDirs {
public:
    explicit ExtraAccounts(std::vector<std::string> extras) : extras_(std::move(extras)) {}
    std::string defaultDir() const override { return CodexAccountStore::defaultDir(); }
    std::vector<std::string> extras() const override { return extras_; }

private:
    std::vector<std::string> extras_;
};

json view(const Bridge& bridge, const std::string& id) { return PaneCodexLink::paneView(bridge, id); }

// Prints the view whenever it changes and, like the account switch while it
// waits, asks for a status seed while the pane's status is awaited.
class Watcher {
public:
    // The slot captures `this`, which is sound because the timer is a member and its connection
    // ends with it. Ticks arrive only while events are processed, which here happens inside
    // spinUntil.
    Watcher(Bridge& bridge, std::string id) : bridge_(bridge), id_(std::move(id)) {
        timer_.setInterval(pollMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    void tick() {
        // Asked again on each tick for as long as the status is awaited, and before the view is
        // read.
        if (bridge_.authority(id_).kind == Bridge::Authority::Kind::awaiting)
            bridge_.requestStatusSeed(id_);
        json now = view(bridge_, id_);
        // `last_` starts as JSON null, so the first tick prints any view that is not null itself.
        if (now != last_) {
            std::cout << now.dump() << std::endl;
            last_ = now;
        }
    }

private:
    Bridge& bridge_;
    std::string id_;
    QTimer timer_;
    json last_;
};

// Runs the event loop until `done` holds or `limitMs` passed.
bool spinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the limit, so one that already holds succeeds at once. It may
    // run many times but is not called again after it returned true, which the waitpid condition
    // in runCommand relies on.
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        // Lets the watcher's timer fire during the wait. It returns as soon as no event is
        // pending, so without the pause after it the loop would keep a core busy.
        QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
        ::usleep(pollMs * 1000 / 5);
    }
    return true;
}

// COMMAND under /bin/sh -c with the standard streams of the probe; its exit
// status (128+N for signal N).
int runCommand(const std::string& command, const std::vector<std::string>& additions) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view item(*e);
        bool replaced = false;
        // Names are compared with their '=' included, so an added "A=1" replaces "A=0" but leaves
        // "AB=2" alone.
        for (const auto& add : additions)
            if (item.substr(0, item.find('=') + 1) == std::string_view(add).substr(0, add.find('=') + 1))
                replaced = true;
        if (!replaced)
            env.emplace_back(item);
    }
    env.insert(env.end(), additions.begin(), additions.end());
    std::vector<char*> envp;
    // Pointers are taken only once `env` is complete, because a growing vector would move its
    // strings and leave them dangling.
    for (auto& s : env)
        envp.push_back(s.data());
    // posix_spawn finds the end of the list by this null.
    envp.push_back(nullptr);
    // Local copies, since argv needs writable char pointers.
    std::string sh = "/bin/sh", dashC = "-c", text = command;
    char* argv[] = {sh.data(), dashC.data(), text.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, envp.data()) != 0)
        return 127;
    int status = 0;
    // WNOHANG keeps the wait from blocking, so the watcher goes on printing while the command
    // runs.
    spinUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 24 * 3600 * 1000);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// lstat does not follow links, so a link whose target is gone still counts as present.
bool pathExists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Returns nothing when the arguments do not fit, 1 when the pane cannot be prepared, and otherwise
// the status of the last command run.
std::optional<int> paneCommand(const std::vector<std::string>& args) {
    std::string id;
    std::optional<std::string> path, relay, retargetHome;
    std::vector<std::string> command;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            // Everything after "--" belongs to the command, even words that look like options of
            // the probe.
            command.assign(args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        if (args[i] == "--path" && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == "--relay" && i + 1 < args.size())
            relay = args[++i];
        else if (args[i] == "--retarget-home" && i + 1 < args.size())
            retargetHome = args[++i];
        else if (id.empty() && !args[i].starts_with("-"))
            id = args[i];
        else
            return std::nullopt;
    }
    if (id.empty() || command.empty())
        return std::nullopt;
    // The parts are joined with single spaces and parsed again by the shell: the two arguments
    // `echo` and `a b` become `echo a b`, where echo gets two words.
    std::string commandText;
    for (const auto& part : command)
        commandText += (commandText.empty() ? "" : " ") + part;

    auto launchPath = std::make_shared<FixedLaunchPath>(path);
    // The new home joins the list before anything is configured, so the supervisor and the bridge
    // both see it from the start.
    std::vector<std::string> extras = CodexAccountStore::Dirs().extras();
    if (retargetHome)
        extras.push_back(*retargetHome);
    auto accounts = std::make_shared<ExtraAccounts>(extras);

    CodexAppServerSupervisor::Services supervisor;
    supervisor.path = launchPath;
    supervisor.setting = std::make_shared<FixedAppServerSetting>(true);
    supervisor.accounts = accounts;
    // The configure calls come before prepareRemote, the first call here that puts the services to
    // work.
    CodexAppServerSupervisor::configure(supervisor);

    CodexRelaySupervisor::Services relays;
    // Without --relay the default of Services stays in place.
    if (relay)
        relays.bundledRelay = [relay] { return relay; };
    // Captures the shared pointer by value, so the launch path lives as long as the stored
    // function.
    relays.spawn = [launchPath](const std::string& exe, const std::vector<std::string>& a) {
        return CodexAppServerSupervisor::spawnDetached(*launchPath, exe, a, std::nullopt);
    };
    CodexRelaySupervisor::configure(relays);

    Bridge::Services services;
    services.enabled = [] { return true; };
    services.accounts = accounts;
    Bridge::configure(services);
    Bridge& bridge = Bridge::shared();

    auto socket = bridge.prepareRemote(id);
    auto real = CodexAppServerSupervisor::codexExecutable(*launchPath);
    // The command's environment needs both the socket and the real executable, so either one
    // missing ends the run.
    if (!socket || !real) {
        std::cerr << "codex-app-probe: pane could not be prepared\n";
        CodexObserverClient::stopAll();
        return 1;
    }
    auto additions = CodexShimInstaller::environmentAdditions(*real, *socket);
    Watcher watcher(bridge, id);
    // Prints the prepared state at once, before the command starts, instead of waiting for the
    // first timer tick.
    watcher.tick();

    int status = runCommand(commandText, additions);
    // The result is not used: when no confirmation comes within 5 seconds, the run goes on.
    spinUntil([&] { return bridge.tuiClosedConfirmed(id); }, settleMs);
    if (retargetHome) {
        bool retargeted = false;
        // Tried again on every round until it succeeds or the time is up. The assignment inside
        // the lambda both stores the outcome and returns it.
        spinUntil([&] { return retargeted = bridge.retarget(id, CodexHome{*retargetHome}).has_value(); },
                  settleMs);
        if (!retargeted)
            std::cerr << "codex-app-probe: retarget failed\n";
        else {
            watcher.tick();
            // The second run's status replaces the first one's as the result.
            status = runCommand(commandText, additions);
            spinUntil([&] { return bridge.tuiClosedConfirmed(id); }, settleMs);
        }
    }
    watcher.tick();
    const std::string pane = Bridge::shortPaneName(id);
    // The socket's folder, where the relay's JSON file is looked for too: "/a/b/s" gives "/a/b".
    const std::string dir = socket->substr(0, socket->rfind('/'));
    bridge.release(id, true);
    // Waits until both files are gone, so the last view printed normally shows the pane after its
    // clean-up.
    spinUntil([&] { return !pathExists(*socket) && !pathExists(dir + "/relay-" + pane + ".json"); }, settleMs);
    watcher.tick();
    CodexObserverClient::stopAll();
    return status;
}

}  // namespace tarnwick
