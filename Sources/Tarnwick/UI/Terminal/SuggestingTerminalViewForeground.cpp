// Who holds the keyboard: the shell, another program or a password prompt;
// the reports of the foreground program, the shell's folder and long
// commands that follow from it.
#include <termios.h>
#include <unistd.h>

#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/Core/TypedLine/KeeperPasteSeed.h"
#include "Tarnwick/UI/Terminal/ProcessFacts.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"

namespace tarnwick {

bool SuggestingTerminalView::isShellForeground() const {
    const int fd = connection().masterFD();
    const pid_t shell = connection().programPid();
    if (fd < 0 || shell <= 0) return false;
    return ::tcgetpgrp(fd) == shell;
}

bool SuggestingTerminalView::hasRunningChild() const {
    const int fd = connection().masterFD();
    const pid_t shell = connection().programPid();
    if (fd < 0 || shell <= 0) return false;
    const pid_t group = ::tcgetpgrp(fd);
    return group > 0 && group != shell;
}

bool SuggestingTerminalView::isSecretInput() const {
    return d_->ptyProbe.current().readsSecret() && isShellForeground();
}

bool SuggestingTerminalViewPrivate::shellForegroundCached() {
    const SuggestingTerminalView::Clock::time_point t = q.now();
    if (!fgCachedAt || t - *fgCachedAt > terminalview::foregroundCacheTime) {
        fgCachedValue = q.isShellForeground();
        fgCachedAt = t;
    }
    return fgCachedValue;
}

void SuggestingTerminalViewPrivate::watchForegroundTransition() {
    if (fgWatchArmed) {
        fgOutputWhileArmed = true;
        return;
    }
    fgWatchArmed = true;
    fgOutputWhileArmed = false;
    QPointer<SuggestingTerminalView> self(&q);
    QTimer::singleShot(terminalview::foregroundSampleMs, &q, [self] {
        if (!self) return;
        self->d_->fgWatchArmed = false;
        self->sampleForegroundNow();
        // Output after the sample was set may be the shell starting a
        // program that then prints nothing (cat, sleep): sampled once more,
        // or it would never be seen in front.
        if (self->d_->fgOutputWhileArmed) self->d_->watchForegroundTransition();
    });
}

void SuggestingTerminalView::sampleForegroundNow() {
    const pid_t shell = connection().programPid();
    if (shell > 0) {
        if (auto cwd = processCwd(shell); cwd && cwd != d_->lastReportedCwd) {
            d_->lastReportedCwd = cwd;
            // Suggestions, completions and the history read the folder from here.
            d_->paneCwd = cwd;
            if (d_->callbacks.onCwdChanged) d_->callbacks.onCwdChanged(*cwd);
        }
    }
    const int fd = connection().masterFD();
    const bool shellInFront = isShellForeground();
    std::optional<std::string> name;
    if (!shellInFront && fd >= 0) {
        if (const pid_t group = ::tcgetpgrp(fd); group > 0) name = processName(group);
    }
    if (d_->keeperPasteSeedPending && !shellInFront && fd >= 0) {
        // After a keeper replay: bracketed paste for a Claude session in front.
        // Sampled while a program prints: a parser holding the terminal puts
        // the check off to the next sample instead of keeping the window
        // waiting on it.
        const pid_t group = ::tcgetpgrp(fd);
        bool on = false;
        const bool read = host().tryWithTerminalState([&] { on = getTerminal().modes.bracketedPasteMode; });
        const auto step = !read ? KeeperPasteSeed::Step::wait : KeeperPasteSeed::step(group, on, [](pid_t g) {
            return AgentInfo::claudeSession(g, std::nullopt).has_value();
        });
        if (step != KeeperPasteSeed::Step::wait) d_->keeperPasteSeedPending = false;
        if (step == KeeperPasteSeed::Step::seed) {
            withTerminalState([&] {
                getTerminal().seedBracketedPasteMode(true);
                d_->ptyProbe.refreshNow(fd, getTerminal());
            });
            gdlog("keeper: bracketedPaste を補正(claude fg pid=" + std::to_string(group) + ")");
        }
    }
    // Without a shell there is nothing in front to report.
    if (!shellInFront && (fd < 0 || shell <= 0)) return;
    const ForegroundWatch::Report report = d_->foreground.sample(shellInFront, name, now());
    if (report.commandSeconds && d_->callbacks.onCommandFinished)
        d_->callbacks.onCommandFinished(*report.commandSeconds);
    if (report.foregroundChanged && d_->callbacks.onForegroundProcessChanged)
        d_->callbacks.onForegroundProcessChanged(report.foreground);
}

void SuggestingTerminalViewPrivate::probeSecretNow() {
    const int fd = q.connection().masterFD();
    if (fd < 0 || typedLine.state().secretTurn) return;
    q.withTerminalState([&] { ptyProbe.refreshNow(fd, q.getTerminal()); });
    if (ptyProbe.current().readsSecret() && q.isShellForeground()) secretInputBegan();
}

void SuggestingTerminalViewPrivate::secretInputBegan() {
    typedLine.state().secretInputBegan();
    features.secretInputBegan();
    if (auto runtime = q.agentRuntime_.lock()) {
        runtime->secretLockUntil = std::chrono::system_clock::now() + std::chrono::seconds(10);
        if (runtime->watcherCount() > 0) runtime->invalidateAll(AgentPaneState::Event::SecretRose{}, "secret-input");
    }
}

}  // namespace tarnwick
