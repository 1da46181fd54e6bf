#pragma once
// What a feature of the terminal view may ask of the view: the grid, the
// cell size, the grid's size hold, who holds the keyboard, the typed line,
// typing text, showing a layer over the grid, the agent in front, the
// terminal's find, the other features, and the view's log. The view
// implements it; a feature holds it for its own life, which the view's
// bounds. Main thread.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QColor>
#include <QSizeF>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentState/AgentActivity.h"

class QAction;
class QWidget;

namespace ansiloom {
class Terminal;
}
namespace ansiloom::view {
class TerminalView;
}

namespace tarnwick {

class AgentTurnState;
class CommandLineMirror;
class PromptMarks;
class InjectTarget;
class TerminalFeatures;

class TerminalFeatureHost {
public:
    // The view itself, parent of the layers a feature shows.
    virtual QWidget& surface() = 0;
    // The features attached to the view: one asks another by its type.
    virtual TerminalFeatures& features() = 0;
    // Keeps `layer`, a child of `surface()`, above the grid as the view redraws.
    virtual void showOverlay(QWidget& layer) = 0;
    // Runs `read` with the terminal, under its lock.
    virtual void readGrid(const std::function<void(ansiloom::Terminal&)>& read) = 0;
    // The terminal itself, for readers that take its lock row by row.
    virtual ansiloom::Terminal& terminal() = 0;
    // Runs `read` only when the lock is free now (no parser holds it); false when not.
    virtual bool tryReadGrid(const std::function<void(ansiloom::Terminal&)>& read) = 0;
    // One cell in pixels as the engine lays it out; none before the view has a font.
    virtual std::optional<QSizeF> cellSize() const = 0;
    // A row's height and a column's width in pixels, the caret's when the
    // engine has no cell yet.
    virtual double rowHeight() const = 0;
    virtual double columnWidth() const = 0;
    // The engine's view beneath: its grid size holds and frame layout.
    virtual ansiloom::view::TerminalView& engineView() = 0;
    // The terminal's own text and background colours.
    virtual QColor foregroundColor() const = 0;
    virtual QColor backgroundColor() const = 0;
    // Scrolls the viewport to put buffer row `row` on top.
    virtual void scrollTo(int row) = 0;
    // A kept session's output is replaying: nothing in it acts.
    virtual bool replaying() const = 0;
    // An input-method composition is in progress.
    virtual bool composing() const = 0;
    // The input method's last preedit change (the view's clock).
    virtual std::chrono::steady_clock::time_point lastImeActivity() const = 0;
    // A password is being typed at the shell.
    virtual bool secretInput() const = 0;
    virtual bool shellForeground() const = 0;
    // The same, from a sample a few milliseconds old: cheap on the output path.
    virtual bool shellForegroundRecent() = 0;
    // The terminal's last probe saw echo off (a password read).
    virtual bool readsSecretNow() const = 0;
    // The view's copy of the line being typed at the prompt, if it has one.
    virtual const std::optional<std::string>& typedLine() const = 0;
    // `text` went to the program past the key path: the typed line grows by it.
    virtual void extendTypedLine(const std::string& text) = 0;
    // The typed line's whole state, for the suggestion that edits it.
    virtual CommandLineMirror& typedLineState() = 0;
    // The grid's text from the prompt's end to the cursor, if a prompt is known.
    virtual std::optional<std::string> typedLineFromGrid() = 0;
    // The shell's prompt marks so far, and the menu's rerun of one: the
    // item's data, a string, is typed at the prompt.
    virtual const PromptMarks& promptMarks() const = 0;
    virtual void rerunCommand(QAction* item) = 0;
    // Pastes `text` as the user's own paste would (the paste checks apply).
    virtual void pasteText(const std::string& text) = 0;
    // Types `text` at the prompt as a paste, without Return.
    virtual void typeAsPaste(const std::string& text) = 0;
    // What the agent injector types through; it lives as long as the view.
    virtual InjectTarget& injectTarget() = 0;
    // The shell's folder as last reported.
    virtual std::optional<std::string> folder() const = 0;
    // The agent the pane detected in front, if any.
    virtual std::optional<AgentKind> foregroundAgent() const = 0;
    // The pane's key for the Codex state bridge, if it has one.
    virtual std::optional<std::string> codexPaneKey() const = 0;
    // The shell's process id, 0 before it runs; whether a program other
    // than the shell holds the terminal.
    virtual pid_t shellPid() const = 0;
    virtual bool hasRunningChild() const = 0;
    // The terminal's foreground process group; -1 when none.
    virtual int foregroundProcessGroup() const = 0;
    // The foreground program the view last reported.
    virtual const std::optional<std::string>& foregroundProcess() const = 0;
    // The agent's state as the view's signals decide it now, and its turn.
    virtual AgentDecision agentDecision() = 0;
    virtual const AgentTurnState& agentTurn() const = 0;
    // The view's clock (tests move it), and when output last came by it.
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual std::chrono::steady_clock::time_point lastOutputAt() const = 0;
    // When output that was no echo of the user's last came.
    virtual std::chrono::steady_clock::time_point lastProgramOutputAt() const = 0;
    // Bytes to the program as they are, past the view's key path.
    virtual void sendBytes(const std::string& bytes) = 0;
    // The terminal's own find bar, and its next or previous match.
    virtual void showFindBar() = 0;
    virtual void findAgain(bool forward) = 0;
    // A line in the debug log, tagged with the view's terminal.
    virtual void log(const std::string& message) = 0;

protected:
    ~TerminalFeatureHost() = default;
};

}  // namespace tarnwick
