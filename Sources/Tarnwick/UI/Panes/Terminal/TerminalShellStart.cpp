/*
 * Starts the program of a terminal pane. A shell request waits in pending_ until the view's first
 * layout or a timer runs it; startNow then picks a folder and either reattaches to the named
 * session or goes on to startLocalOrNewSession. That asks the keeper for a new session and falls
 * back to startLocal when none comes. Asynchronous callbacks capture a QPointer to the pane beside
 * the raw this, and test the pointer before touching this object. Descriptor shortages and failed
 * process launches end in startFailed, which leaves the reason in startError_.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"

#include <sys/stat.h>

#include <cstdlib>

#include <QDir>
#include <QPointer>
#include <QTimer>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/PaneCodexLink.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"
#include "Tarnwick/Core/Launch/LaunchServices.h"
#include "Tarnwick/Core/Panes/DescriptorHeadroom.h"
#include "Tarnwick/Core/Panes/PaneEnvironment.h"
#include "Tarnwick/Core/Panes/ShellIntegration.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

// An empty path fails stat and so counts as missing; a symbolic link to a folder passes, since
// stat follows links.
bool startFolderExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string startHome() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

bool applicationQuitting() {
    auto* d = WindowHost::shared();
    return d && d->terminating();
}

}  // namespace

TerminalShellStart::TerminalShellStart(Pane& pane, SuggestingTerminalView* view, TerminalKeeperSession& keeper)
    : pane_(pane), view_(view), keeper_(keeper) {}

// With /bin/zsh as the shell this gives {"/bin/zsh", "-zsh"}; the leading dash is the Unix sign
// for a login shell. The starts below use just the path, as their argv[0] comes from
// ShellIntegration::launch.
std::pair<std::string, std::string> TerminalShellStart::shellCommand() {
    const std::string shell = userShell();
    const auto slash = shell.find_last_of('/');
    return {shell, "-" + (slash == std::string::npos ? shell : shell.substr(slash + 1))};
}

void TerminalShellStart::startShell(std::optional<std::string> currentDirectory, std::optional<std::string> keeper) {
    if (pending_) {
        TWDebugLog::log("tabs: startShell DROPPED (pending あり) cwd=" + currentDirectory.value_or("nil"));
        return;
    }
    // Named from now on, not from the reattach: a save before the pane is
    // first laid out (a background tab) still names the session it holds.
    if (keeper) keeper_.name(*keeper);
    QPointer<Pane> weak(&pane_);
    TerminalShellStart* self = this;
    // The layout hook and the timer get copies of one closure. Whichever runs first empties
    // pending_, and the later one sees that and returns, so one request starts one shell.
    auto start = [weak, self, currentDirectory, keeper] {
        if (!weak || !self->pending_) return;
        self->pending_ = nullptr;
        if (auto* view = self->view_.data()) view->callbacks().onFirstLayoutInWindow = nullptr;
        self->startNow(currentDirectory, keeper);
    };
    pending_ = start;
    if (auto* view = view_.data()) view->callbacks().onFirstLayoutInWindow = start;
    QTimer::singleShot(spawnFallbackMs, &pane_, start);
}

// startCommand calls this as well, so that a shell still waiting does not start in a pane that has
// been given a command.
void TerminalShellStart::cancel() {
    pending_ = nullptr;
    if (auto* view = view_.data()) view->callbacks().onFirstLayoutInWindow = nullptr;
}

// Can change the pane as well as read it: the token goes in by pointer as a local copy, and if
// paneEnvironment fills or alters it, the new value is stored on the pane.
std::vector<std::string> TerminalShellStart::shellEnvironment(const std::vector<std::string>& shellAdditions) {
    Pane& pane = pane_;
    std::optional<std::string> token = pane.paneToken();
    panes::PaneEnvironmentInputs in;
    in.engineDefaults = ansiloom::Terminal::getEnvironmentVariables(std::string("xterm-256color"), true);
    in.shellAdditions = shellAdditions;
    in.socketEntries = panes::applicationSocketEntries();
    in.agentPaneCLI = AppSettings::agentPaneCLI();
    in.paneToken = &token;
    in.originPaneToken = pane.originPaneToken();
    in.cliPath = LaunchServices::installedCLIPath();
    in.builtinBrowser = AppSettings::builtinBrowser();
    in.codexAdditions = PaneCodexLink().environmentAdditions(pane.dragID());
    auto environment = panes::paneEnvironment(in, panes::processGetenv());
    // The token made for this start stays the pane's.
    if (token != pane.paneToken()) pane.setPaneToken(std::move(token));
    return environment;
}

void TerminalShellStart::startNow(std::optional<std::string> currentDirectory, std::optional<std::string> keeper) {
    TWDebugLog::log("tabs: spawn cwd=" + currentDirectory.value_or("nil→home"));
    // A folder that went away since it was saved or reported starts at home.
    std::string dir = currentDirectory.value_or(startHome());
    if (!startFolderExists(dir)) dir = startHome();
    if (!keeper) {
        // Both ways of ending up without the named session, none given here or a failed attach
        // below, drop the restore hold before a new shell is started.
        keeper_.dropRestoreHold();
        return startLocalOrNewSession(dir);
    }
    // A restore never blocks the main thread on a hung keeper: the HELLO wait
    // runs in the background under a deadline shared by every restored pane.
    QPointer<Pane> weak(&pane_);
    TerminalShellStart* self = this;
    const std::string id = *keeper;
    KeeperManager::shared().attachSessionAsync(
        id, KeeperManager::restoreHelloWait(), [weak, self, id, dir](std::shared_ptr<KeeperClient> client, bool) {
            if (!weak || weak->isShutDown()) {
                // Detached, not closed: this session was running before the pane asked for it,
                // while one made by createSession is closed in the same case.
                if (client) client->detach();
                return;
            }
            if (client) {
                TWDebugLog::log("tabs: reattach id=" + id);
                PaneCodexLink().follow(weak->dragID());  // its relay outlived the last run
                return self->keeper_.adopt(std::move(client), false);
            }
            // The session is gone: the pane no longer names it.
            self->keeper_.forget(id);
            self->keeper_.dropRestoreHold();
            self->startLocalOrNewSession(dir);
        });
}

void TerminalShellStart::startLocalOrNewSession(const std::string& dir) {
    if (!KeeperManager::enabled()) return startLocal(dir);
    SuggestingTerminalView* view = view_.data();
    if (!view) return;
    const std::string shell = shellCommand().first;
    // Checked before the keeper is asked, so a shortage is reported in the pane and no session is
    // made.
    if (auto shortage = panes::descriptorShortage(panes::currentDescriptorUse())) return startFailed(shell, *shortage);
    const auto launch = panes::ShellIntegration::launch(shell);
    // createSession takes one whole argv, so argv0 goes in front of the arguments; startProcess in
    // startLocal takes the two apart.
    std::vector<std::string> argv{launch.argv0};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    const winsize ws = view->startingWindowSize();
    view->awaitProcess();
    QPointer<Pane> weak(&pane_);
    TerminalShellStart* self = this;
    KeeperManager::shared().createSession(
        shell, argv, shellEnvironment(launch.environment), dir,
        {.rows = ws.ws_row, .cols = ws.ws_col, .xpixel = ws.ws_xpixel, .ypixel = ws.ws_ypixel},
        [weak, self, dir](std::shared_ptr<KeeperClient> client) {
            if (!weak || weak->isShutDown()) {
                // The pane went while the keeper started: its shell goes too,
                // unless the application is quitting.
                if (client) client->close(applicationQuitting());
                return;
            }
            if (client) {
                TWDebugLog::log("pane: shell " + shellCommand().first + " pane=" + weak->dragID() +
                                " keeper=" + client->id);
                self->keeper_.adopt(std::move(client), false);
            } else {
                // startLocal repeats the descriptor check and builds the launch and environment
                // again, this time with the token the first attempt may have stored on the pane.
                self->startLocal(dir);
            }
        });
}

void TerminalShellStart::startLocal(const std::string& dir) {
    SuggestingTerminalView* view = view_.data();
    if (!view) return;
    const std::string shell = shellCommand().first;
    if (auto shortage = panes::descriptorShortage(panes::currentDescriptorUse())) return startFailed(shell, *shortage);
    const auto launch = panes::ShellIntegration::launch(shell);
    auto started = view->startProcess(shell, launch.args, shellEnvironment(launch.environment), launch.argv0,
                                      dir.empty() ? std::nullopt : std::optional<std::string>(dir));
    if (!started) return startFailed(shell, started.error().detail);
    startError_.reset();
    TWDebugLog::log("pane: shell " + shell + " pane=" + pane_.dragID());
    view->processStarted();
}

// An empty argv returns before cancel, so a waiting shell start survives it. The environment comes
// from commandEnvironment, not shellEnvironment, so no pane token is made here.
void TerminalShellStart::startCommand(const std::string& exe, const std::vector<std::string>& argv,
                                      std::optional<std::string> cwd) {
    SuggestingTerminalView* view = view_.data();
    if (!view || argv.empty()) return;
    cancel();
    const auto env = panes::commandEnvironment(
        ansiloom::Terminal::getEnvironmentVariables(std::string("xterm-256color"), true), panes::processGetenv());
    // argv {"vim", "a.txt"} becomes args {"a.txt"}, with "vim" passed separately as argv[0]; exe
    // names the program to run.
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    auto started = view->startProcess(exe, args, env, argv.front(), cwd.value_or(QDir::homePath().toStdString()));
    if (!started) return startFailed(exe, started.error().detail);
    startError_.reset();
    TWDebugLog::log("pane: command " + exe + " pane=" + pane_.dragID());
    view->processStarted();
}

void TerminalShellStart::startFailed(const std::string& program, const std::string& reason) {
    // Without this the pane stays blank and nothing says why (descriptors
    // exhausted, no pseudo-terminal left).
    startError_ = reason;
    TWDebugLog::log("pane: start failed " + program + " pane=" + pane_.dragID() + ": " + reason);
    // The text goes straight to the emulator with no terminal driver to expand newlines, hence the
    // explicit \r\n; the escapes turn the message red and then reset the colour.
    if (auto* view = view_.data())
        view->feed("\x1b[31mtarnwick: " + program + " could not start: " + reason + "\x1b[0m\r\n");
    pane_.refreshHeader();
}

}  // namespace tarnwick
