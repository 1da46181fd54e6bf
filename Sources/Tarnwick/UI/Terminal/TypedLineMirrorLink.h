#pragma once
// The terminal view's copy of the line being typed (CommandLineMirror) tied
// to its grid: where the prompt ends, the check against the grid once output
// settles and the rebuild from the grid when the copy went untracked. The
// rules are the mirror's; this part reads the grid for it. Lives as long as
// its view. Main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"

namespace tarnwick {

class SuggestingTerminalView;

class TypedLineMirrorLink {
public:
    TypedLineMirrorLink(SuggestingTerminalView& view, CommandOutcomeRecorder& recorder);
    TypedLineMirrorLink(const TypedLineMirrorLink&) = delete;
    TypedLineMirrorLink& operator=(const TypedLineMirrorLink&) = delete;

    const std::optional<std::string>& mirror() const { return mirror_.mirror; }
    CommandLineMirror& state() { return mirror_; }
    const CommandLineMirror& state() const { return mirror_; }
    void clear() { mirror_.mirror.reset(); }

    void notePastedString(const std::string& text);
    void noteInjectedIntoShell(const std::string& text, bool endedWithEnter);
    void notePromptEndFromCursor();
    // The typed line as the grid shows it from the prompt end; none when it
    // cannot be a command (too long, not one clean line, a secret).
    std::optional<std::string> gridLineFromPromptEnd(bool upToCursor);
    void tryRecoverFromPrompt();
    void tryRecoverFromGrid();
    // The prompt shows nothing typed after its end, under the terminal's lock.
    bool promptLooksEmpty();

    // Output went through: a tracked line is checked once it settles, an
    // untracked one is looked for at the prompt.
    void outputSettled();
    // The check against the grid is waiting for output to settle.
    bool verifyPending() const { return verifyArmed_; }
    int verifiesRun() const { return verifiesRun_; }

private:
    CommandLineMirror::Host mirrorHost();
    bool cursorRowEndsInPrompt();
    void armVerify(int delayMs);
    void runVerify(std::int64_t generation);

    SuggestingTerminalView& view_;
    CommandLineMirror mirror_;
    // A newer generation cancels a queued check or rebuild.
    std::int64_t verifyGen_ = 0;
    bool verifyArmed_ = false;
    int verifiesRun_ = 0;
    std::int64_t recoverGen_ = 0;
};

}  // namespace tarnwick
