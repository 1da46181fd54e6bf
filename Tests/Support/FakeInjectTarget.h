#pragma once
// A terminal view as the injector sees it, every field set by hand; what the
// injector typed is kept in `sent`, one entry per write. With `usePty()` the
// view's process is a real pseudo-terminal whose foreground group the test
// moves (the injector reads it with tcgetpgrp).

#include <pty.h>
#include <unistd.h>

#include <QObject>

#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::testing {

struct FakeInjectTarget final : InjectTarget {
    QObject life;
    bool hold = false;
    bool injecting = false;
    std::optional<std::string> mirrorText = std::string();
    std::vector<std::pair<std::string, bool>> notedShell;
    Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
    Clock::time_point lastKey{};
    bool marked = false;
    bool replaying = false;
    std::int64_t userGen = 0;
    std::int64_t ptyGen = 0;
    int fd = 7;
    pid_t shell = 100;
    PtySnapshot cached;
    PtySnapshot fresh;
    bool shellForeground = true;
    bool secret = false;
    bool approval = false;
    bool promptEmpty = true;
    ScreenLines box;
    ScreenLines visible;
    std::vector<std::string> sent;
    // Bytes typed while not marked as the injector's own bump the input
    // generation, as the view's input path does.
    bool bumpOnUserSend = true;
    std::function<void(const std::string&)> onSend;

    // A real terminal: `shell` is our process group, so tcgetpgrp on the
    // master reports the shell in front until `foregroundTo` moves it.
    base::UniqueFd master, slave;
    void usePty() {
        int m = -1, s = -1;
        if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return;
        master = base::UniqueFd(m);
        slave = base::UniqueFd(s);
        fd = m;
    }

    QObject* lifetime() override { return &life; }
    bool injectionHold() const override { return hold; }
    void setInjectionHold(bool on) override { hold = on; }
    void setAgentInjecting(bool on) override { injecting = on; }
    const std::optional<std::string>& mirror() const override { return mirrorText; }
    void clearMirror() override { mirrorText.reset(); }
    void noteInjectedIntoShell(const std::string& text, bool enter) override { notedShell.emplace_back(text, enter); }
    Clock::time_point now() const override { return clock; }
    Clock::time_point lastUserKeyAt() const override { return lastKey; }
    bool hasMarkedText() const override { return marked; }
    bool keeperReplayActive() const override { return replaying; }
    std::int64_t userInputGeneration() const override { return userGen; }
    std::int64_t ptyGeneration() const override { return ptyGen; }
    int childfd() const override { return fd; }
    pid_t shellPid() const override { return shell; }
    PtySnapshot cachedProbe() const override { return cached; }
    PtySnapshot probeNow() override { return fresh; }
    bool isShellForeground() const override { return shellForeground; }
    bool isSecretInput() const override { return secret; }
    bool agentShowsApproval() override { return approval; }
    bool agentPromptLooksEmpty() override { return promptEmpty; }
    ScreenLines promptBoxLines() override { return box; }
    ScreenLines visibleLines() override { return visible; }
    void send(const std::string& bytes) override {
        sent.push_back(bytes);
        if (!injecting && bumpOnUserSend) ++userGen;
        if (onSend) onSend(bytes);
    }
};

}  // namespace tarnwick::testing
