#pragma once
// The line discipline of a pane's pseudo-terminal (echo off with canonical
// input means a program reads a password) and two terminal modes, and the
// per-pane probe that refreshes them as output arrives. Main thread: the
// probe reads the view's terminal, which the caller holds the lock of.

#include <chrono>
#include <functional>
#include <optional>

namespace ansiloom {
class Terminal;
}

namespace tarnwick {

struct PtySnapshot {
    bool echoOff = false;
    bool icanon = true;
    bool altBuffer = false;
    bool bracketedPaste = false;
    bool operator==(const PtySnapshot&) const = default;

    bool readsSecret() const { return echoOff && icanon; }

    // On Linux tcgetattr on the master reads the slave's flags. A negative
    // or unreadable descriptor reads as an ordinary shell prompt.
    static PtySnapshot probe(int childfd, const ansiloom::Terminal& terminal);
};

class PtyStateProbe {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Keeps a busy pane to a few system calls per second.
    static constexpr std::chrono::milliseconds minInterval{200};

    explicit PtyStateProbe(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Re-probes when the last probe is older than minInterval; true exactly
    // when a password-style prompt has just begun.
    bool refresh(int childfd, const ansiloom::Terminal& terminal);
    // Whether refresh would probe now; lets a caller skip taking the
    // terminal's lock between probes.
    bool due() const;
    // The same without the interval: before a typed line is kept.
    bool refreshNow(int childfd, const ansiloom::Terminal& terminal);

    const PtySnapshot& current() const { return current_; }

private:
    Clock clock_;
    PtySnapshot current_;
    std::optional<std::chrono::steady_clock::time_point> probedAt_;  // none: never probed
};

}  // namespace tarnwick
