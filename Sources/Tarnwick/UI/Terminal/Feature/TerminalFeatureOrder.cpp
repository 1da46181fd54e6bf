/*
 * Routes the terminal view's events to the features they concern, looked up by type, and fixes the
 * order in which those features see keys. attachInKeyOrder has to run before the handlers that log
 * through the stored host or use its surface, and attachGhost adds the ghost in a separate step.
 * Handlers that may run before a feature exists look it up with find and skip it when absent.
 * Several events reach more than one feature in a set order, while queries such as agentDecision
 * read state back from a feature.
 */
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureOrder.h"

#include <chrono>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "Ansiloom/Terminal/ProgressReport.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keys/KeyRoute.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFeature.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/AgentReplyController.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ArchiveFeature.h"
#include "Tarnwick/UI/Terminal/Features/ContextMenu/ContextMenuFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/Features/Paste/PasteFeature.h"
#include "Tarnwick/UI/Terminal/Features/Preview/PreviewFeature.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterController.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptMarksFeature.h"
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectFeature.h"
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeFeature.h"

namespace tarnwick {

// The sequence is a construction order too: the turn feature takes the reply controller, the
// preview takes the links, and the context menu takes links and preview. Each must stay below what
// it takes, and moving the others changes which feature sees a key first.
void TerminalFeatureOrder::attachInKeyOrder(TerminalFeatureHost& host) {
    host_ = &host;
    // Attached in key order: an earlier feature sees a key first.
    attach(std::make_unique<QuickSelectFeature>(host));
    auto& reply = attach(std::make_unique<AgentReplyController>(host));
    attach(std::make_unique<AIInvokeFeature>(host));
    attach(std::make_unique<ArchiveFeature>(host));
    attach(std::make_unique<ImeCandidateFollower>(host));
    auto& links = attach(std::make_unique<LinksFeature>(host));
    attach(std::make_unique<ResizeFeature>(host));
    auto& preview = attach(std::make_unique<PreviewFeature>(host, links));
    attach(std::make_unique<AgentTurnFeature>(host, reply));
    attach(std::make_unique<ContextMenuFeature>(host, links, preview));
    attach(std::make_unique<PasteFeature>(host));
}

void TerminalFeatureOrder::attachGhost(TerminalFeatureHost& host) { attach(std::make_unique<GhostFeature>(host)); }

// --- Keys and clicks

void TerminalFeatureOrder::windowKey(const QKeyEvent& event) { the<GhostFeature>().noteKey(event); }

void TerminalFeatureOrder::windowClick(QObject* watched, QEvent* event) {
    the<GhostFeature>().noteMouseInWindow(watched, event);
}

bool TerminalFeatureOrder::viewClicked(QMouseEvent& event) { return the<LinksFeature>().handleLinkClick(&event); }

void TerminalFeatureOrder::pasteImageChord() { the<PreviewFeature>().recordPastedImageForQuickLook(); }

// Escape with the ghost's list open is not noted as a cancel of the agent. With escape false the
// cancel is noted whether or not the list is open.
void TerminalFeatureOrder::cancelChord(bool escape) {
    if (!escape || !the<GhostFeature>().menuActive()) the<AgentTurnFeature>().noteAgentCancelRequested();
}

bool TerminalFeatureOrder::listTakesReturn() { return the<GhostFeature>().menuTakesReturn(); }

bool TerminalFeatureOrder::listShown() const { return the<GhostFeature>().menuActive(); }

bool TerminalFeatureOrder::ghostShown() const { return the<GhostFeature>().ghostVisible(); }

void TerminalFeatureOrder::confirmPaste(const std::string& text) { the<PasteFeature>().confirmMultilinePaste(text); }

// The parts of one decision are independent and may all apply: the refresh flag is set first, then
// the list selection moves, then the ghost is accepted or hidden. Only the sign of menuStep
// counts, so 1 and 3 both pass true and -1 passes false.
void TerminalFeatureOrder::applyToGhost(const KeyDecision& d) {
    GhostFeature& ghost = the<GhostFeature>();
    if (d.needsGhostRefresh) ghost.needsGhostTextRefresh = true;
    if (d.menuStep != 0) ghost.stepMenuSelection(d.menuStep > 0);
    switch (d.ghost) {
        case KeyDecision::Ghost::none: break;
        case KeyDecision::Ghost::accept: ghost.acceptGhost(false); break;
        case KeyDecision::Ghost::acceptWord: ghost.acceptGhost(true); break;
        case KeyDecision::Ghost::hide: ghost.hideGhost(); break;
    }
}

bool TerminalFeatureOrder::pasteClipboardImage() { return the<PreviewFeature>().pasteClipboardImage(); }

// Asked of the class, not of an attached feature, so it needs no lookup.
bool TerminalFeatureOrder::isFindChord(const QKeyEvent& event) { return ArchiveFeature::isFindChord(event); }

// --- The typed line

bool TerminalFeatureOrder::textTaken(const QString& text) {
    // The trigger at an empty prompt opens the plain-words bar instead.
    if (the<AIInvokeFeature>().interceptsInsert(text)) return true;
    // Reached only when the bar left the text alone; text it took neither withdraws the advice nor
    // reaches the ghost's tracking.
    lineEdited();
    the<GhostFeature>().trackTyped(text.toStdString());
    return false;
}

void TerminalFeatureOrder::textTyped() { the<AgentReplyController>().holdTypedOver(); }

void TerminalFeatureOrder::lineEdited() { the<PromptMarksFeature>().advice().withdraw(); }

void TerminalFeatureOrder::lineChanged() { the<GhostFeature>().scheduleRefreshGhost(); }

void TerminalFeatureOrder::lineRecovered() { the<GhostFeature>().refreshGhost(); }

// With the shell in front a held reply is left alone. When shellInFront is false and agentInFront
// is true both steps run: the held reply is dropped, logged only if dropHeld answers true, and
// then the submission is noted.
void TerminalFeatureOrder::lineSubmitted(bool shellInFront, bool agentInFront) {
    if (!shellInFront && the<AgentReplyController>().dropHeld()) host_->log("agentReply: drop held (submitted)");
    if (agentInFront) the<AgentTurnFeature>().noteUserSubmitted();
}

// The start of a password read withdraws the advice as an edit would, and also drops a held reply,
// here without a log line.
void TerminalFeatureOrder::secretInputBegan() {
    lineEdited();
    the<AgentReplyController>().dropHeld();
}

void TerminalFeatureOrder::hideGhost() {
    // Asked of the typed line before the ghost is attached, too.
    if (auto* ghost = find<GhostFeature>()) ghost->hideGhost();
}

// --- Output

void TerminalFeatureOrder::outputArrived(std::span<const std::uint8_t> chunk) {
    the<AgentTurnFeature>().scanForErrorSignature(chunk);
}

void TerminalFeatureOrder::outputSettled() {
    the<GhostFeature>().afterOutput();
    PromptMarksFeature& prompts = the<PromptMarksFeature>();
    prompts.advice().afterOutput();
    // Output can arrive often, so the gutter is updated here only while it shows something;
    // frameChanged updates it regardless.
    if (prompts.gutter().showsAnything()) prompts.updateGutter();
    the<AgentReplyController>().afterOutput();
}

void TerminalFeatureOrder::agentProtocolEvent(const std::string& body) {
    the<AgentTurnFeature>().noteAgentProtocolEvent(body);
}

void TerminalFeatureOrder::progressReported(const ansiloom::ProgressReport& report) {
    // The state crosses between two enums by its number, so both must keep the same values in the
    // same order; renumbering one alone would report the wrong state without a compile error.
    the<AgentTurnFeature>().noteProgress(static_cast<AgentTurnState::ProgressState>(static_cast<int>(report.state)));
}

// --- Layout, focus and scrolling

void TerminalFeatureOrder::frameWillChange(QSize oldSize, QSize size) {
    // Before the engine sees the size: a drag pins the grid first.
    the<ResizeFeature>().frameWillChange(oldSize, size);
}

void TerminalFeatureOrder::frameChanged() {
    the<ImeCandidateFollower>().invalidatePosition();
    if (auto* ghost = find<GhostFeature>()) ghost->noteResized();
    // The engine may resize before the gutter exists.
    if (auto* prompts = find<PromptMarksFeature>()) prompts->updateGutter();
    the<ResizeFeature>().showSizeIfChanged();
    // Raised last, once the input method's position, the ghost, the gutter and the size display
    // have been brought up to date.
    laidOut();
}

void TerminalFeatureOrder::parentChanged() {
    // A view in another window tells the input method afresh.
    if (auto* ime = find<ImeCandidateFollower>()) ime->forgetAnchor();
}

// The typed text is cleared before focus(false) goes out, and the list is hidden after it.
void TerminalFeatureOrder::focusLost() {
    GhostFeature& ghost = the<GhostFeature>();
    ghost.clearTyped("focus lost");
    focus(false);
    // Only the focused view shows its list.
    if (ghost.menuView()) ghost.hideMenu();
}

void TerminalFeatureOrder::terminalScrolled(bool back) {
    scroll();
    the<ImeCandidateFollower>().invalidatePosition();
    the<GhostFeature>().noteScrolled(back);
}

void TerminalFeatureOrder::scrollSettled() {
    if (auto* prompts = find<PromptMarksFeature>()) prompts->gutter().redrawUnlessQueued();
    the<ImeCandidateFollower>().invalidatePosition();
    // Accepts a recent foreground sample instead of the default that refreshGhost() uses
    // elsewhere.
    the<GhostFeature>().refreshGhost(GhostFeature::ForegroundSample::recent);
}

void TerminalFeatureOrder::rowsChanged() {
    the<ImeCandidateFollower>().invalidatePosition();
    // The input method's position is invalidated for every change of rows, but the rest is skipped
    // when no ghost is visible.
    if (!the<GhostFeature>().ghostVisible()) return;
    TWDebugLog::log("rangeChanged: reposition");
    QPointer<QWidget> surface(&host_->surface());
    // Queued, so the ghost is placed after the current call has returned to the event loop. The
    // surface is the context object, so Qt drops the call if the surface is destroyed first.
    QMetaObject::invokeMethod(
        surface,
        [this, surface] {
            if (surface) the<GhostFeature>().positionGhost();
        },
        Qt::QueuedConnection);
}

// --- Commands

bool TerminalFeatureOrder::quickLook(QPointF point) { return the<PreviewFeature>().quickLook(point); }

void TerminalFeatureOrder::toggleQuickSelect() { the<QuickSelectFeature>().toggle(); }

void TerminalFeatureOrder::findPanelAction(int tag) { the<ArchiveFeature>().performFindPanelAction(tag); }

// --- One feature asks of another

AgentDecision TerminalFeatureOrder::agentDecision() {
    // This is wall-clock time, whereas the host's now() is a steady clock; the two cannot be
    // compared.
    return the<AgentTurnFeature>().agentStateDecision(std::chrono::system_clock::now());
}

const AgentTurnState& TerminalFeatureOrder::agentTurn() const { return the<AgentTurnFeature>().agentTurn(); }

void TerminalFeatureOrder::refreshGhost() { the<GhostFeature>().refreshGhost(); }

// Gives the ghost's text only while its source is agentReply, the mark showAgentReplyGhost sets; a
// ghost from another source yields nullopt even when it is visible.
std::optional<std::string> TerminalFeatureOrder::agentReplyGhost() const {
    const GhostFeature& ghost = the<GhostFeature>();
    if (ghost.ghostSource != GhostSource::agentReply) return std::nullopt;
    return ghost.ghostText;
}

void TerminalFeatureOrder::showAgentReplyGhost(const std::string& text) {
    the<GhostFeature>().showText(text, GhostSource::agentReply);
}

}  // namespace tarnwick
