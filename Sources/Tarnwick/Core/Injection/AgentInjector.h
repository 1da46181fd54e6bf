#pragma once
// The one place that types into a terminal pane on somebody else's behalf
// (agents, the command line, companions, the palette). Every path refuses
// with a reason word when the keys could land where the user did not mean
// them: a password prompt, an approval menu, the user's own typing, another
// program than the one tested, or a program that did not ask for bracketed
// paste. Delayed keys (an Enter, a second Ctrl-D) look again before they go.
//
// Functions of the main thread; the delayed steps are main-queue timers that
// hold the target weakly (through its lifetime object).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"
#include "TarnwickCLIProto/CLIErrorToken.h"

class QObject;

namespace tarnwick {

// A pane's terminal view as the injector reads and drives it. Main thread.
class InjectTarget {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~InjectTarget() = default;

    // Destroyed with the target: delayed steps end when it is gone.
    virtual QObject* lifetime() = 0;

    virtual bool injectionHold() const = 0;
    virtual void setInjectionHold(bool on) = 0;
    // Set around the injector's own keys so the view does not count them as
    // the user's (no ownership revocation, no input generation bump).
    virtual void setAgentInjecting(bool on) = 0;
    virtual const std::optional<std::string>& mirror() const = 0;
    virtual void clearMirror() = 0;
    virtual void noteInjectedIntoShell(const std::string& text, bool endedWithEnter) = 0;

    virtual Clock::time_point now() const = 0;
    virtual Clock::time_point lastUserKeyAt() const = 0;
    virtual bool hasMarkedText() const = 0;
    virtual bool keeperReplayActive() const = 0;
    virtual std::int64_t userInputGeneration() const = 0;
    virtual std::int64_t ptyGeneration() const = 0;

    // Negative / 0 when the pane has no process.
    virtual int childfd() const = 0;
    virtual pid_t shellPid() const = 0;
    // The view's probe as last refreshed; no new system call.
    virtual PtySnapshot cachedProbe() const = 0;
    // A fresh probe of the pseudo-terminal and the terminal's modes.
    virtual PtySnapshot probeNow() = 0;
    virtual bool isShellForeground() const = 0;
    virtual bool isSecretInput() const = 0;
    // The agent shows an approval request.
    virtual bool agentShowsApproval() = 0;
    virtual bool agentPromptLooksEmpty() = 0;
    virtual ScreenLines promptBoxLines() = 0;
    virtual ScreenLines visibleLines() = 0;

    // Hands the bytes to the view's input path and the process, in one write.
    virtual void send(const std::string& bytes) = 0;
};

namespace AgentInjector {

inline constexpr std::size_t maxTextBytes = 512;
inline constexpr std::size_t maxCommandBytes = 4096;
inline constexpr std::chrono::milliseconds enterDelay{80};
inline constexpr std::chrono::milliseconds stashCheckInterval{100};
inline constexpr int stashMaxAttempt = 7;
inline constexpr std::chrono::milliseconds exitStepDelay{150};
inline constexpr std::chrono::milliseconds userTypingWindow{1000};
inline constexpr std::chrono::milliseconds commandTypingWindow{2000};

// `injected` when no reason is set.
struct Result {
    std::optional<std::string> rejected;
    bool injected() const { return !rejected; }
    static Result ok() { return {}; }
    static Result reject(std::string reason) { return {std::move(reason)}; }
    bool operator==(const Result&) const = default;
};

struct RunResult {
    std::optional<cliproto::CLIErrorToken> rejected;
    bool typed() const { return !rejected; }
    bool operator==(const RunResult&) const = default;
};

struct ExitResult {
    std::optional<std::string> aborted;
    bool typed = false;  // the first Ctrl-D went (the agent may leave on it)
    bool sent() const { return !aborted; }
    bool operator==(const ExitResult&) const = default;
};

Result inject(std::string_view text, InjectTarget& into, bool allowEnter);
// inject without Enter, then Enter 0.08 s later, but only while the
// foreground group and both generations are still those of the paste.
Result injectLine(std::string_view text, InjectTarget& into);
Result injectAgentPrompt(std::string_view text, InjectTarget& into, AgentKind kind);
// For Claude Code a draft left in the box is stashed first (and handed back
// when sending fails); reports on the main thread, exactly once.
void injectAgentPrompt(std::string_view text, InjectTarget& into, AgentKind kind,
                       std::function<void(const Result&)> completion);
RunResult runCommand(std::string_view command, InjectTarget& into);
void exitAgent(InjectTarget& into, std::int32_t pinnedPID, std::function<bool()> stillValid,
               std::function<void(const ExitResult&)> completion);

// The terminal's foreground process group; -1 when it cannot be read.
pid_t foregroundGroup(int childfd);

}  // namespace AgentInjector

namespace AgentCapability {
bool allowsInlineGhost(AgentKind kind, bool provenInput);
}

}  // namespace tarnwick
