#pragma once
// The assisted view's copy of the command line being typed at the shell
// prompt, and what happens to it at Return: the history record, the command
// handed to the outcome recorder and the next-command guess. Untracked
// (nullopt) whenever the view cannot trust it; empty at a fresh prompt.
//
// The view answers the questions about the terminal through Host; the model
// keeps the state and the rules, so they are testable without a terminal.
// Every typed or grid text written to the debug log goes through logText().
// Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"

namespace tarnwick {

class CommandLineMirror {
public:
    struct Host {
        std::function<bool()> shellForeground;
        std::function<bool()> secretInput;
        // Probes the terminal's line discipline now, however recent the last
        // probe, and starts the secret turn when a password is being read.
        std::function<void()> probeSecretNow;
        std::function<void(const std::string& command)> recordHistory;
        std::function<std::optional<std::string>(const std::string& command)> suggestNext;
        std::function<void(const std::string& command)> commandExecuted;
        // The typed line as the grid shows it, from the prompt end.
        std::function<std::optional<std::string>()> gridCommand;
        std::function<void()> hideGhost;
        std::function<void(const std::string& line)> log;
    };

    // A run of more mismatches than this turns suggestions off for good.
    static constexpr int mismatchLimit = 5;

    CommandLineMirror(Host host, CommandOutcomeRecorder& recorder);

    std::optional<std::string> mirror = std::string();
    std::optional<int> promptEndCol, promptEndRow;
    std::optional<std::string> pastedLogicalCmd;
    std::optional<std::string> pendingNext;
    bool secretTurn = false;
    int cloudSuggestGen = 0;
    int mismatchCount = 0;
    bool ghostDisabledForSession = false;

    // Text committed by the keyboard or an input method.
    void trackInsert(std::string_view text);
    void resetMirror(std::string_view caller);
    // Return or keypad Enter at the view (not taken by a menu).
    void enterCapture();
    // Control-C, Control-U.
    void lineClear();
    // Backspace or Forward Delete without modifiers.
    void dropLast();
    void notePastedString(std::string_view text, const std::optional<std::string>& collapsed);
    void noteInjected(std::string_view text, bool endedWithEnter);
    // A password-style prompt began: nothing typed from now on is kept.
    void secretInputBegan();
    // Shell-integration marks: prompt start (A) and command start (B).
    void promptStart();
    void commandStart(int col, int row);
    // The grid's text between the prompt end and the cursor after output
    // settled; returns true when the mirror went untracked for recovery.
    enum class Verify { same, recover, mismatch };
    Verify verify(const std::string& gridText);
    // The grid command when no typed line was captured at Return.
    void captureGridCommand();

    // A typed or grid text as a log line shows it: redacted and quoted, or by
    // its length alone when it looks like a secret; "<nil>" when absent.
    static std::string logText(const std::optional<std::string>& text);
    // Quoted with quotes, backslashes and controls escaped.
    static std::string quoted(std::string_view text);
    // Characters (code points) of UTF-8 text.
    static std::size_t characterCount(std::string_view text);

private:
    void record(const std::string& command);
    bool shellForeground() const { return host_.shellForeground && host_.shellForeground(); }
    bool secretInput() const { return host_.secretInput && host_.secretInput(); }
    void hideGhost() const {
        if (host_.hideGhost) host_.hideGhost();
    }
    void log(const std::string& line) const {
        if (host_.log) host_.log(line);
    }
    // Probe afresh before a typed line is kept: a shell reading a password
    // prints nothing, so output never triggered the probe.
    void probeBeforeKeeping();

    Host host_;
    CommandOutcomeRecorder& recorder_;
};

}  // namespace tarnwick
