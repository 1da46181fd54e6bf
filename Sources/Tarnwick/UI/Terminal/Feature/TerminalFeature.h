#pragma once
// One feature of the terminal view, attached to it rather than built into
// it. The view raises its events on the features attached to it and names
// none of them: each event runs the features whose mask names it, in key
// order, and no others, so a feature that does not listen to output costs
// the output path nothing. Every hook does nothing by default; a hook that
// may take what it is given answers true when it did, and the features
// after it do not see it. Main thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QPointF>
#include <QSize>

#include "Tarnwick/Core/AgentState/AgentActivity.h"

class QEvent;
class QKeyEvent;
class QMouseEvent;
class QObject;
class QString;

namespace ansiloom {
struct ProgressReport;
}

namespace tarnwick {

class AgentTurnState;
struct KeyContext;
struct KeyDecision;

class TerminalFeature {
public:
    enum Hook : std::uint64_t {
        // --- Keys and clicks
        windowKey = 1ull << 0,            // a key anywhere in the view's window, at its first receiver
        windowClick = 1ull << 1,          // a press anywhere in the application
        mouse = 1ull << 2,                // a press on the view before the view has it; may take it
        keyBeforeRouting = 1ull << 3,     // before everything else; may take the key
        keyAfterComposition = 1ull << 4,  // after a composition and a lone modifier; may take the key
        keyContext = 1ull << 5,           // what the key table needs to know of what the features show
        keyRouted = 1ull << 6,            // what the key table decided
        pasteWithoutText = 1ull << 7,     // the paste chord with no text on the clipboard; may paste
        keepsShortcut = 1ull << 8,        // a chord the view keeps from the window's menu
        cancelRequested = 1ull << 9,      // Ctrl-C, or Escape no open list took
        // --- The typed line
        typing = 1ull << 10,            // text before the line follows it; may take it
        textTyped = 1ull << 11,         // the line followed typed text
        lineEdited = 1ull << 12,        // the user changed the line (a key, a paste)
        lineChanged = 1ull << 13,       // the line changed: what shows for it is worked out again soon
        lineRecovered = 1ull << 14,     // the line was read back from the grid
        lineReset = 1ull << 15,         // the line was reset, cleared or sent: what showed for it goes
        lineSubmitted = 1ull << 16,     // a line went to the program
        secretInputBegan = 1ull << 17,  // a password is being read
        // --- Program output
        outputArrived = 1ull << 18,       // a chunk as it arrives, before it is parsed
        output = 1ull << 19,              // after a parsed batch, before the probes
        outputSettled = 1ull << 20,       // after a parsed batch, once the probes and the foreground watch ran
        agentProtocolEvent = 1ull << 21,  // a notification of the agents' protocol
        progressReported = 1ull << 22,    // a progress report (OSC 9;4)
        // --- Layout, focus, scrolling and selection
        frameWillChange = 1ull << 23,   // before the engine sees the view's new size
        laidOut = 1ull << 24,           // the engine took the new size
        parentChanged = 1ull << 25,     // the view moved to another parent, maybe another window
        focus = 1ull << 26,             // the view gained or lost the keyboard
        scroll = 1ull << 27,            // the viewport or the terminal scrolled
        terminalScrolled = 1ull << 28,  // the terminal scrolled, with whether back into history
        scrollSettled = 1ull << 29,     // the follow-up of scrolls, at most once a frame
        rowsChanged = 1ull << 30,       // rows of the grid changed
        selectionChanged = 1ull << 31,  // the engine's selection changed
        mousePressed = 1ull << 32,      // a press reached the view
        mouseReleased = 1ull << 33,     // a release reached the view
        // --- Commands and questions
        quickLook = 1ull << 34,   // a look-up at a point; may answer it
        menuAction = 1ull << 35,  // a menu command sent to the view by its selector; may run it
        agentState = 1ull << 36,  // the agent's state and turn as the view's signals decide them
    };

    explicit TerminalFeature(std::uint64_t hooks) : hooks_(hooks) {}
    virtual ~TerminalFeature() = default;
    TerminalFeature(const TerminalFeature&) = delete;
    TerminalFeature& operator=(const TerminalFeature&) = delete;

    std::uint64_t hooks() const { return hooks_; }

    virtual void onWindowKey(const QKeyEvent&) {}
    virtual void onWindowClick(QObject* /*watched*/, QEvent*) {}
    virtual bool onMouse(QMouseEvent&) { return false; }
    virtual bool onKeyBeforeRouting(QKeyEvent&) { return false; }
    virtual bool onKeyAfterComposition(QKeyEvent&) { return false; }
    virtual void onKeyContext(KeyContext&) {}
    virtual void onKeyRouted(const KeyDecision&) {}
    virtual bool onPasteWithoutText() { return false; }
    virtual bool onKeepsShortcut(const QKeyEvent&) { return false; }
    virtual void onCancelRequested() {}

    virtual bool onTyping(const QString&) { return false; }
    virtual void onTextTyped() {}
    virtual void onLineEdited() {}
    virtual void onLineChanged() {}
    virtual void onLineRecovered() {}
    virtual void onLineReset() {}
    virtual void onLineSubmitted(bool /*shellInFront*/, bool /*agentInFront*/) {}
    virtual void onSecretInputBegan() {}

    virtual void onOutputArrived(std::span<const std::uint8_t>) {}
    virtual void onOutput() {}
    virtual void onOutputSettled() {}
    virtual void onAgentProtocolEvent(const std::string& /*body*/) {}
    virtual void onProgressReported(const ansiloom::ProgressReport&) {}

    virtual void onFrameWillChange(QSize /*oldSize*/, QSize /*size*/) {}
    virtual void onLaidOut() {}
    virtual void onParentChanged() {}
    virtual void onFocus(bool /*in*/) {}
    virtual void onScroll() {}
    virtual void onTerminalScrolled(bool /*back*/) {}
    virtual void onScrollSettled() {}
    virtual void onRowsChanged() {}
    virtual void onSelectionChanged() {}
    virtual void onMousePressed() {}
    virtual void onMouseReleased() {}

    virtual bool onQuickLook(QPointF) { return false; }
    virtual bool onMenuAction(std::string_view /*selector*/, int /*tag*/) { return false; }
    virtual std::optional<AgentDecision> onAgentDecision() { return std::nullopt; }
    virtual const AgentTurnState* onAgentTurn() const { return nullptr; }

private:
    std::uint64_t hooks_;
};

}  // namespace tarnwick
