/*
 * Types text and keys into a pane through InjectTarget, refusing with a reason when the pane's
 * state does not fit. Each entry point first normalises and checks its text, then asks the view
 * about holds, secret input, approvals and the foreground program, and sends only after that. Work
 * that needs a pause goes through later(), whose steps compare the foreground process group, and
 * in most cases the input and pty generations, with values pinned earlier. The injection hold is
 * on while a stash or an exit is under way, so that other injections are refused until its last
 * step clears it.
 */
#include "Tarnwick/Core/Injection/AgentInjector.h"

#include <unistd.h>

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"

namespace tarnwick::AgentInjector {

using cliproto::CLIErrorToken;

namespace {

constexpr std::string_view pasteStart = "\x1b[200~";
constexpr std::string_view pasteEnd = "\x1b[201~";
constexpr char enterKey = '\r';
constexpr char ctrlD = 0x04;
constexpr char ctrlS = 0x13;

// Callers normalise before they check the length, so the byte limits apply to the text as it is
// sent.
std::string nfc(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdString();
}

// Drops C0 controls, DEL and C1 controls, then trailing spaces.
std::string stripControls(const std::string& text) {
    // Works on code points, since C1 controls take two bytes in UTF-8. Dropping ESC also keeps
    // text from closing the paste early: "ls\x1b[201~" becomes "ls[201~". Controls go before the
    // trailing spaces, so "ls \n" ends as "ls"; a line break inside is dropped without a space,
    // and "a\nb" becomes "ab".
    std::u32string scalars = QString::fromStdString(text).toStdU32String();
    std::u32string kept;
    kept.reserve(scalars.size());
    for (char32_t c : scalars)
        if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) kept.push_back(c);
    while (!kept.empty() && kept.back() == U' ') kept.pop_back();
    return QString::fromStdU32String(kept).toStdString();
}

// Tests code points, not bytes: "À" is C3 80 in UTF-8, and a byte test would take its second byte
// for a control.
bool hasC1Control(const std::string& text) {
    for (char32_t c : QString::fromStdString(text).toStdU32String())
        if (c >= 0x80 && c <= 0x9F) return true;
    return false;
}

// The flag covers just this one send, so the view does not count these bytes as the user's and the
// input generation pinned by a running stash or exit stays valid.
void typeOwn(InjectTarget& into, const std::string& bytes) {
    into.setAgentInjecting(true);
    into.send(bytes);
    into.setAgentInjecting(false);
}

// Runs `step` later on the main queue unless the target went away; `gone`
// runs instead when given.
void later(std::chrono::milliseconds delay, InjectTarget& into, std::function<void(InjectTarget&)> step,
           std::function<void()> gone = {}) {
    // `raw` is used only while the guard is set. The lifetime object is not made the timer's
    // context, because Qt would then drop the call along with it and `gone` could never report to
    // a waiting completion.
    QPointer<QObject> guard(into.lifetime());
    InjectTarget* raw = &into;
    QTimer::singleShot(delay, [guard, raw, step = std::move(step), gone = std::move(gone)] {
        if (!guard) {
            if (gone) gone();
            return;
        }
        step(*raw);
    });
}

// A box that cannot be found counts as not empty.
bool boxEmpty(InjectTarget& into) {
    const auto content = PromptBoxDetector::content(into.promptBoxLines(), AgentKind::claude);
    return content && content->empty();
}

}  // namespace

// A bad descriptor and a failed tcgetpgrp both give -1, so two failed reads compare equal; callers
// that pin a group also refuse values below 1.
pid_t foregroundGroup(int childfd) { return childfd < 0 ? -1 : ::tcgetpgrp(childfd); }

// Text with control characters is repaired by stripping before the check. With allowEnter the
// Enter goes out in the same write as the text; injectLine passes false and sends its own later.
Result inject(std::string_view text, InjectTarget& into, bool allowEnter) {
    const std::string t = stripControls(nfc(text));
    if (!CommandSafety::isCleanSingleLine(t, maxTextBytes)) return Result::reject("unclean");
    if (into.injectionHold()) return Result::reject("injectionHold");
    const bool bracketed = into.cachedProbe().bracketedPaste;
    if (into.isSecretInput()) return Result::reject("secretInput");
    if (into.agentShowsApproval()) return Result::reject("approval");
    if (into.isShellForeground()) {
        // No paste brackets at the shell's prompt: the line is the user's to run.
        into.send(allowEnter ? t + enterKey : t);
        into.noteInjectedIntoShell(t, allowEnter);
        return Result::ok();
    }
    // A program that did not ask for bracketed paste would read the text as single keystrokes, so
    // it gets nothing.
    if (!bracketed) return Result::reject("noBracketedPaste");
    std::string bytes = std::string(pasteStart) + t + std::string(pasteEnd);
    if (allowEnter) bytes += enterKey;
    into.send(bytes);
    into.clearMirror();
    return Result::ok();
}

// Success means that the text was pasted. The Enter is decided after the result has been returned,
// and when it is dropped for a change, only the log tells.
Result injectLine(std::string_view text, InjectTarget& into) {
    // Pinned before the paste: the Enter may only follow into the same
    // program while nobody else typed and the terminal was not swapped.
    const pid_t pinned = foregroundGroup(into.childfd());
    const Result pasted = inject(text, into, false);
    if (!pasted.injected()) return pasted;
    // Read after the paste, because inject sends without setAgentInjecting and the view may count
    // those bytes as input. Values taken earlier could then make the timer drop its own Enter.
    const std::int64_t userGen = into.userInputGeneration();
    const std::int64_t ptyGen = into.ptyGeneration();
    later(enterDelay, into, [pinned, userGen, ptyGen](InjectTarget& view) {
        const int fd = view.childfd();
        if (fd < 0) return;
        const pid_t now = foregroundGroup(fd);
        // The test for pinned < 1 matters when both reads failed: -1 equals -1, yet nothing is
        // known about the program.
        if (now != pinned || pinned < 1 || view.userInputGeneration() != userGen || view.ptyGeneration() != ptyGen ||
            view.isSecretInput()) {
            TWDebugLog::log("inject: enter dropped (fg " + std::to_string(pinned) + " -> " + std::to_string(now) +
                            ", input " + (view.userInputGeneration() != userGen ? "changed" : "same") + ")");
            return;
        }
        view.send(std::string(1, enterKey));
    });
    return Result::ok();
}

// Nothing is stripped here, unlike in inject: text that fails the check is refused, not repaired.
Result injectAgentPrompt(std::string_view text, InjectTarget& into, AgentKind kind) {
    const std::string t = nfc(text);
    if (!CommandSafety::isCleanSingleLine(t, maxTextBytes)) return Result::reject("unclean");
    if (into.injectionHold()) return Result::reject("injectionHold");
    if (into.isSecretInput()) return Result::reject("secretInput");
    if (into.agentShowsApproval()) return Result::reject("approval");
    if (into.isShellForeground()) return Result::reject("shellForeground");
    if (!into.cachedProbe().bracketedPaste) return Result::reject("noBracketedPaste");
    const auto box = PromptBoxDetector::probe(into.promptBoxLines(), kind);
    if (!box) return Result::reject("promptBoxNotVisible");
    // The overload with a completion compares this exact word to decide whether to stash the
    // draft, so the two must change together.
    if (!box->isEmpty) return Result::reject("promptBoxNotEmpty");
    const int fd = into.childfd();
    const pid_t shell = into.shellPid();
    if (fd < 0 || shell < 1) return Result::reject("ptyGone");
    const pid_t pinned = foregroundGroup(fd);
    // When the shell's own group is in front, no agent is there to take the prompt, whatever the
    // screen still shows.
    if (pinned < 1 || pinned == shell) return Result::reject("shellForeground");
    into.send(std::string(pasteStart) + t + std::string(pasteEnd));
    into.clearMirror();
    later(enterDelay, into, [pinned](InjectTarget& view) {
        const int viewFd = view.childfd();
        if (viewFd < 0) return;
        const pid_t now = foregroundGroup(viewFd);
        if (now != pinned || pinned == view.shellPid()) {
            TWDebugLog::log("pointing: enter dropped (fg " + std::to_string(pinned) + " -> " + std::to_string(now) +
                            ")");
            return;
        }
        view.send(std::string(1, enterKey));
    });
    return Result::ok();
}

namespace {

// Shared by the chain of timers of one stash. It is filled by position, so the order of the fields
// matters.
struct StashRun {
    std::string text;
    AgentKind kind = AgentKind::claude;
    pid_t pinned = 0;
    std::int64_t userGen = 0;
    std::int64_t ptyGen = 0;
    std::function<void(const Result&)> completion;
};

void stashCheck(std::shared_ptr<StashRun> run, InjectTarget& view, int attempt);

// When the view has gone there is no hold left to clear, only the completion to call.
void scheduleStashCheck(const std::shared_ptr<StashRun>& run, InjectTarget& view, int attempt) {
    later(
        stashCheckInterval, view, [run, attempt](InjectTarget& v) { stashCheck(run, v, attempt); },
        [run] { run->completion(Result::reject("viewGone")); });
}

void stashCheck(std::shared_ptr<StashRun> run, InjectTarget& view, int attempt) {
    const int fd = view.childfd();
    const bool sameForeground = fd >= 0 && foregroundGroup(fd) == run->pinned;
    const bool valid =
        sameForeground && view.userInputGeneration() == run->userGen && view.ptyGeneration() == run->ptyGen;
    // An empty box alone does not show that the draft was kept; the visible stash does. Asked
    // again after a failed send, since the screen may have changed by then.
    auto readyNow = [&view] {
        const auto lines = view.promptBoxLines();
        const auto box = PromptBoxDetector::probe(lines, AgentKind::claude);
        return box && box->isEmpty && PromptBoxDetector::claudeStashVisible(lines);
    };
    const bool ready = readyNow();
    // Attempts 0 to 8 can run: attempt 7 still schedules another, and attempt 8 gives up. At 100
    // ms each, the wait ends after about 900 ms. A changed foreground or generation ends it at
    // once.
    if (valid && !ready && attempt <= stashMaxAttempt) {
        scheduleStashCheck(run, view, attempt + 1);
        return;
    }
    // Must come before the send below, which would otherwise be refused with "injectionHold".
    view.setInjectionHold(false);
    Result result;
    if (!valid) {
        result = Result::reject("draftStashInterrupted");
    } else if (!ready) {
        result = Result::reject("draftStashFailed");
    } else {
        result = injectAgentPrompt(run->text, view, run->kind);
        if (result.injected()) TWDebugLog::log("pointing: sent after stashing draft (claude restores it after submit)");
    }
    if (!result.injected()) {
        const int nowFd = view.childfd();
        const bool stillSame = nowFd >= 0 && foregroundGroup(nowFd) == run->pinned;
        // The key that stashed the draft also brings it back, so it is pressed only with an empty
        // box and a visible stash; with text in the box it would stash that text instead.
        if (stillSame && !view.hasMarkedText() && readyNow()) {
            typeOwn(view, std::string(1, ctrlS));
            TWDebugLog::log("pointing: send failed after stash — draft popped back");
        }
    }
    run->completion(result);
}

}  // namespace

// The completion may run before this function returns: every outcome except a started stash is
// reported directly.
void injectAgentPrompt(std::string_view text, InjectTarget& into, AgentKind kind,
                       std::function<void(const Result&)> completion) {
    const Result first = injectAgentPrompt(text, into, kind);
    if (first.injected() || first.rejected != "promptBoxNotEmpty" || kind != AgentKind::claude) {
        completion(first);
        return;
    }
    // A stash that is already there would make stashCheck see success without knowing what became
    // of this draft.
    if (PromptBoxDetector::claudeStashVisible(into.promptBoxLines())) {
        completion(Result::reject("draftStashOccupied"));
        return;
    }
    if (into.hasMarkedText() || into.now() - into.lastUserKeyAt() < userTypingWindow) {
        completion(Result::reject("userTyping"));
        return;
    }
    // Checked here because the first try stopped at the full box, before it looked at the
    // descriptor and the shell.
    const int fd = into.childfd();
    const pid_t shell = into.shellPid();
    if (fd < 0 || shell <= 0) {
        completion(Result::reject("ptyGone"));
        return;
    }
    const pid_t group = foregroundGroup(fd);
    if (group <= 0 || group == shell) {
        completion(Result::reject("shellForeground"));
        return;
    }
    // The text is copied because the view passed in may not outlive this call. The generations can
    // be read before Ctrl+S, since typeOwn keeps that key from counting as the user's.
    auto run = std::make_shared<StashRun>(
        StashRun{nfc(text), kind, group, into.userInputGeneration(), into.ptyGeneration(), std::move(completion)});
    into.setInjectionHold(true);
    typeOwn(into, std::string(1, ctrlS));
    into.clearMirror();
    TWDebugLog::log("pointing: draft present — stashed with Ctrl+S");
    scheduleStashCheck(run, into, 0);
}

RunResult runCommand(std::string_view command, InjectTarget& into) {
    const std::string text = nfc(command);
    if (text.empty() || text.size() > maxCommandBytes || !CommandSafety::isCleanSingleLine(text, maxCommandBytes) ||
        hasC1Control(text))
        return {CLIErrorToken::unsafeCommand};
    if (into.keeperReplayActive()) return {CLIErrorToken::replaying};
    if (into.injectionHold()) return {CLIErrorToken::busy};
    if (into.childfd() < 0) return {CLIErrorToken::ptyStateUnknown};
    // A fresh probe, because the cached modes may belong to a program that has since ended.
    const PtySnapshot snapshot = into.probeNow();
    if (!into.isShellForeground()) return {CLIErrorToken::busy};
    // Echo off alone is normal at a prompt, where shell line editors also leave canonical mode.
    // Echo off with canonical mode still on is how password prompts read a line.
    if (snapshot.echoOff && snapshot.icanon) return {CLIErrorToken::secretInput};
    const auto& mirror = into.mirror();
    // An empty mirror is enough; when it is unset or holds text, the look of the prompt decides.
    if (!(mirror && mirror->empty()) && !into.agentPromptLooksEmpty()) return {CLIErrorToken::notAtPrompt};
    if (into.now() - into.lastUserKeyAt() < commandTypingWindow || into.hasMarkedText())
        return {CLIErrorToken::userTyping};
    const std::string bytes =
        snapshot.bracketedPaste ? std::string(pasteStart) + text + std::string(pasteEnd) + enterKey : text + enterKey;
    typeOwn(into, bytes);
    return {};
}

namespace {

// Filled by position in exitAgent, so the order of the fields matters.
struct ExitRun {
    pid_t pinned = 0;
    std::function<bool()> stillValid;
    std::function<void(const ExitResult&)> completion;
    std::int64_t userGen = 0;
    std::int64_t ptyGen = 0;
};

// Before each Ctrl-D: nothing when the key may go.
std::optional<std::string> exitGate(InjectTarget& view, pid_t pinned) {
    if (view.keeperReplayActive()) return "replaying";
    const int fd = view.childfd();
    const pid_t shell = view.shellPid();
    if (fd < 0 || shell < 1) return "ptyGone";
    const pid_t group = foregroundGroup(fd);
    // Ctrl-D at a shell's prompt would end the shell, so the pinned group must be in front and
    // must not be the shell's.
    if (group < 1 || group != pinned || pinned == shell) return "foregroundChanged";
    if (view.isSecretInput()) return "secretInput";
    if (view.agentShowsApproval()) return "approval";
    if (view.now() - view.lastUserKeyAt() < commandTypingWindow) return "userTyping";
    if (view.hasMarkedText()) return "imeComposing";
    return std::nullopt;
}

void exitSecondStep(const std::shared_ptr<ExitRun>& run, InjectTarget& view) {
    const auto gate = exitGate(view, run->pinned);
    // "userTyping" is returned only after the foreground, secret and approval checks have passed,
    // so it is let through here; the gate is asked again right before the key.
    const bool foregroundOk = !gate || *gate == "userTyping";
    const bool unchanged = view.userInputGeneration() == run->userGen && view.ptyGeneration() == run->ptyGen;
    const bool empty = boxEmpty(view);
    const bool hint = PromptBoxDetector::exitHintVisible(view.visibleLines(), 'D');
    std::string reason;
    if (!foregroundOk)
        reason = "foregroundChanged";
    else if (!unchanged)
        reason = "userInput";
    else if (!empty)
        reason = "promptBoxNotEmpty";
    else if (!hint)
        reason = "noExitHint";
    else {
        const bool marked = view.hasMarkedText();
        // stillValid is the caller's code and may take time, so the gate is read once more after
        // it.
        const bool stillValid = !marked && run->stillValid();
        const auto gateNow = marked ? std::nullopt : exitGate(view, run->pinned);
        if (!marked && stillValid && !gateNow) {
            typeOwn(view, std::string(1, ctrlD));
            // The hold is still on while the completion runs, so an injection started from inside
            // it is refused.
            run->completion({.typed = true});
            view.setInjectionHold(false);
            return;
        }
        reason = marked ? "imeComposing" : gateNow ? *gateNow : "invalidated";
    }
    TWDebugLog::log("accountSwitch: Ctrl-D 2 回目を中止 (" + reason +
                    ") — 案内は約 1 秒で消える(その間はユーザーの Ctrl-D 1 回で終了する)");
    run->completion({reason, true});
    view.setInjectionHold(false);
}

}  // namespace

void exitAgent(InjectTarget& into, std::int32_t pinnedPID, std::function<bool()> stillValid,
               std::function<void(const ExitResult&)> completion) {
    // Compared with the foreground process group, so the caller must pass the id of the agent's
    // group.
    const pid_t pinned = static_cast<pid_t>(pinnedPID);
    if (into.injectionHold()) return completion({"injectionHold"});
    if (auto gate = exitGate(into, pinned)) return completion({*gate});
    if (!boxEmpty(into)) return completion({"promptBoxNotEmpty"});
    // While the hint shows, a single Ctrl-D already exits, and the second step could not tell an
    // old hint from the one its own key brought up.
    if (PromptBoxDetector::exitHintVisible(into.visibleLines())) return completion({"exitHintAlready"});
    if (!stillValid()) return completion({"invalidated"});
    auto run = std::make_shared<ExitRun>(ExitRun{pinned, std::move(stillValid), std::move(completion),
                                                 into.userInputGeneration(), into.ptyGeneration()});
    into.setInjectionHold(true);
    typeOwn(into, std::string(1, ctrlD));
    into.clearMirror();
    later(
        exitStepDelay, into, [run](InjectTarget& view) { exitSecondStep(run, view); },
        [run] {
            run->completion({"viewGone", true});
        });
}

}  // namespace tarnwick::AgentInjector

namespace tarnwick::AgentCapability {

// The kind of agent plays no part in the answer.
bool allowsInlineGhost(AgentKind, bool provenInput) { return provenInput; }

}  // namespace tarnwick::AgentCapability
