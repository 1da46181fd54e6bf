#pragma once
// What closing panes asks, in order, apart from the dialogs so the rules are
// testable without a display: every unsaved document is offered for saving
// (one at a time, or one answer for all that remain), a save goes through
// the document's own save path and a failed one stops the close, and only
// then are the panes still running programs named. Main thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::panes {

// An unsaved document of a closing pane: its name, its own save (the reason
// when it failed or was abandoned) and the leave-it-unsaved of Don't Save.
struct ClosingDocument {
    std::string name;
    std::function<std::optional<std::string>()> save;
    std::function<void()> discard;
};

enum class CloseAnswer { save, saveAll, dontSave, dontSaveAll, cancel };

// The question about one document; `remaining` counts it and those after it.
struct SaveQuestion {
    std::string document;
    std::size_t index = 0;
    std::size_t remaining = 0;
    bool operator==(const SaveQuestion&) const = default;
};

// The dialogs the rules drive.
struct CloseDialogs {
    std::function<CloseAnswer(const SaveQuestion&)> askSave;
    std::function<void(const std::string& document, const std::string& why)> saveFailed;
    // The busy panes' names joined by ", "; true closes them.
    std::function<bool(const std::string& names)> askBusy;
};

// A pane's terminal as a close sees it. A coding agent idle at its prompt
// holds the foreground too, yet ending it loses nothing.
struct PaneForeground {
    bool foreignProgram = false;  // a program other than the shell holds the terminal
    bool agentDetected = false;
    std::string_view agentActivity{};  // the presented activity when an agent is detected
};
bool isBusyForClose(const PaneForeground& foreground);

// True when the close may go ahead. `confirmBusy` is the setting that asks
// before running programs are ended; unsaved documents are offered without it.
bool decideClose(const std::vector<ClosingDocument>& unsaved, const std::vector<std::string>& busyPanes,
                 bool confirmBusy, const CloseDialogs& dialogs);

}  // namespace tarnwick::panes
