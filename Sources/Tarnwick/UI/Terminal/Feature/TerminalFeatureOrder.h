#pragma once
// The features of one terminal view, attached in key order, and the points
// the view core raises: each runs the features that care, in a fixed order
// written down here, so the view core names no feature. The hooks of
// `TerminalFeatures` fan out by mask; the points below are the ones whose
// order between named features matters. Main thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <QPointF>
#include <QSize>

#include "Tarnwick/Core/AgentState/AgentActivity.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"

class QEvent;
class QObject;
class QString;

namespace ansiloom {
struct ProgressReport;
}

namespace tarnwick {

class AgentTurnState;
class TerminalFeatureHost;
struct KeyDecision;

class TerminalFeatureOrder : public TerminalFeatures {
public:
    // The features that take keys, in the order they see them.
    void attachInKeyOrder(TerminalFeatureHost& host);
    // The ghost, after the others and before the prompt gutter, so the layers
    // keep their stacking; it takes no hooks, so its place is moot for keys.
    void attachGhost(TerminalFeatureHost& host);

    // --- Keys and clicks anywhere in the view's window.
    void windowKey(const QKeyEvent& event);
    void windowClick(QObject* watched, QEvent* event);
    // A press on the view itself: true when a link took it.
    bool viewClicked(QMouseEvent& event);

    // --- The view's own keys, in the key handler's order.
    void pasteImageChord();
    // Escape (`escape`) or Ctrl-C: the agent's turn may be cancelled; an
    // open list takes Escape first.
    void cancelChord(bool escape);
    // True when Return picks a row of the open list.
    bool listTakesReturn();
    bool listShown() const;
    bool ghostShown() const;
    void confirmPaste(const std::string& text);
    // What a routed key does to the ghost and its list.
    void applyToGhost(const KeyDecision& decision);
    // The paste chord with no text on the clipboard: true when its image or
    // file was pasted.
    bool pasteClipboardImage();
    // The find chord: the view's own, never the window's.
    static bool isFindChord(const QKeyEvent& event);

    // --- The typed line.
    // Typed text before the line follows it: true when a feature took it
    // instead of the program.
    bool textTaken(const QString& text);
    // The line followed typed text.
    void textTyped();
    // The user changed the line (a key, a paste): advice about the last
    // command goes.
    void lineEdited();
    // The line changed: the ghost is worked out again soon, or now.
    void lineChanged();
    void lineRecovered();
    // A line went to the program.
    void lineSubmitted(bool shellInFront, bool agentInFront);
    void secretInputBegan();
    void hideGhost();

    // --- Program output.
    // A chunk as it arrives, before it is parsed.
    void outputArrived(std::span<const std::uint8_t> chunk);
    // After a parsed batch, once the probes and the foreground watch ran.
    void outputSettled();
    void agentProtocolEvent(const std::string& body);
    void progressReported(const ansiloom::ProgressReport& report);

    // --- Layout, focus and scrolling.
    void frameWillChange(QSize oldSize, QSize size);
    // The engine took the new size.
    void frameChanged();
    void parentChanged();
    void focusLost();
    void terminalScrolled(bool back);
    // The follow-up of scrolls, at most once a frame.
    void scrollSettled();
    void rowsChanged();

    // --- Commands of the view.
    bool quickLook(QPointF point);
    void toggleQuickSelect();
    void findPanelAction(int tag);

    // --- One feature asks of another, through the host.
    AgentDecision agentDecision();
    const AgentTurnState& agentTurn() const;
    void refreshGhost();
    std::optional<std::string> agentReplyGhost() const;
    void showAgentReplyGhost(const std::string& text);

private:
    template <class Feature>
    Feature& the() const {
        return *find<Feature>();
    }

    TerminalFeatureHost* host_ = nullptr;
};

}  // namespace tarnwick
