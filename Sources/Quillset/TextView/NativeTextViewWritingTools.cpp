// A host rewrite session edits the text view directly. While it runs the
// editor stays out of its way (no typing aids, no caret bookkeeping, no
// binding writes, a proofread is not even restyled) and its panel does not
// drift when the editor scrolls; at its end the result goes to the host once,
// and an undo made during the session wins over the session's final text.

#include <QTimer>
#include <cmath>

#include "Quillset/TextView/NativeTextViewCoordinator.h"

namespace quillset {

namespace {

// Twenty tries at 50 ms apart look for the panel for about one second.
constexpr int panelCaptureAttempts = 20;
constexpr int panelCaptureIntervalMs = 50;
constexpr double panelTolerance = 0.5;
constexpr double rewriteFactor = 0.6;
constexpr int64_t rewriteFloor = 10;

}  // namespace

// Resets what an earlier session may have left and records the document and selection at the
// start; an empty selection is stored as none. The active flag is set before the timer is
// scheduled, because scheduling stops when no session runs.
void NativeTextViewCoordinator::textViewWritingToolsWillBegin(NativeTextView* view) {
    if (!view) return;
    const Range selection = view->selectedRange();
    isWritingToolsActive = true;
    wtStartDocumentId = documentId;
    wtChildWindow = nullptr;
    wtInitialChildOrigin.reset();
    wtInitialSelectionRange = selection.len >= 1 ? std::optional<Range>(selection) : std::nullopt;
    wtDetectedMode = WTMode::unknown;
    wtUndoneDuringSession = false;
    wtPostUndoSnapshot.reset();
    observeUndoNotifications(undoManager(view));
    scheduleChildWindowFix(view, panelCaptureAttempts);
}

void NativeTextViewCoordinator::observeUndoNotifications(EditorUndoManager* manager) {
    stopObservingUndoNotifications();
    if (!manager) return;
    QPointer<NativeTextViewCoordinator> self(this);
    // The key is kept because the current document may change before the session ends; the
    // observer must be removed from the manager it was added to.
    wtObservedUndoKey = documentId.value_or(defaultUndoKey);
    wtUndoObserverTokens = {manager->addDidUndoObserver([self] {
        if (!self || !self->textView || !self->isWritingToolsActive) return;
        self->wtUndoneDuringSession = true;
        // Each undo overwrites the snapshot, so the text after the last one counts.
        self->wtPostUndoSnapshot = self->textView->string();
    })};
}

void NativeTextViewCoordinator::stopObservingUndoNotifications() {
    if (wtObservedUndoKey) {
        // The manager may have been dropped in the meantime; then there is nothing to unregister
        // and only the tokens are cleared.
        if (const auto it = undoManagers.find(*wtObservedUndoKey); it != undoManagers.end() && it->second)
            for (int token : wtUndoObserverTokens) it->second->removeDidUndoObserver(token);
    }
    wtUndoObserverTokens.clear();
    wtObservedUndoKey.reset();
}

// Each try schedules the next one, until a panel is captured, the session ends, the tries run out,
// or the view or coordinator is gone.
void NativeTextViewCoordinator::scheduleChildWindowFix(NativeTextView* view, int attemptsRemaining) {
    if (attemptsRemaining < 1 || !isWritingToolsActive) return;
    QPointer<NativeTextViewCoordinator> self(this);
    QPointer<NativeTextView> weakView(view);
    QTimer::singleShot(panelCaptureIntervalMs, this, [self, weakView, attemptsRemaining] {
        if (!self || !weakView || !self->isWritingToolsActive) return;
        self->captureChildWindowIfNeeded(weakView);
        if (self->wtChildWindow) return;
        self->scheduleChildWindowFix(weakView, attemptsRemaining - 1);
    });
}

void NativeTextViewCoordinator::captureChildWindowIfNeeded(NativeTextView* view) {
    if (wtChildWindow || !view) return;
    QWidget* window = view->window();
    if (!window) return;
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // The first visible top-level child window is taken as the panel. Ordinary child widgets
        // are skipped, and the position found now is the one the panel is held to.
        if (!w || !w->isWindow() || !w->isVisible()) continue;
        wtChildWindow = w;
        wtInitialChildOrigin = w->pos();
        return;
    }
}

void NativeTextViewCoordinator::pinWritingToolsPanel() {
    if (!isWritingToolsActive || !wtChildWindow || !wtInitialChildOrigin) return;
    const QPoint now = wtChildWindow->pos();
    // Positions are whole pixels, so a tolerance of 0.5 lets a move of even one pixel be undone
    // while a panel in place is not touched.
    if (std::abs(now.x() - wtInitialChildOrigin->x()) > panelTolerance ||
        std::abs(now.y() - wtInitialChildOrigin->y()) > panelTolerance)
        wtChildWindow->move(*wtInitialChildOrigin);
}

// The first edit decides and later ones do not change it. With no selection it is a rewrite. For
// 100 selected characters the threshold is 60: an edit of 60 is a rewrite, 59 a proofread. For 12
// selected, 0.6 gives 7 and the floor of 10 applies.
void NativeTextViewCoordinator::detectWritingToolsMode(int64_t editedLength) {
    if (!isWritingToolsActive || wtDetectedMode != WTMode::unknown) return;
    if (!wtInitialSelectionRange) {
        wtDetectedMode = WTMode::rewrite;
        return;
    }
    const auto threshold = int64_t(std::floor(rewriteFactor * double(wtInitialSelectionRange->len)));
    wtDetectedMode = editedLength >= std::max(rewriteFloor, threshold) ? WTMode::rewrite : WTMode::proofread;
}

void NativeTextViewCoordinator::textViewWritingToolsDidEnd(NativeTextView* view) {
    if (!isWritingToolsActive) return;
    // Lowered first, so a second end call returns at once and the rebuild and write below run
    // outside the session.
    isWritingToolsActive = false;
    wtChildWindow = nullptr;
    wtInitialChildOrigin.reset();
    stopObservingUndoNotifications();
    // The editor has moved on to another document, so its text is not this session's result and
    // must not be written back.
    if (wtStartDocumentId && documentId != wtStartDocumentId) {
        wtStartDocumentId.reset();
        return;
    }
    wtStartDocumentId.reset();
    if (!view) return;
    // If an undo happened, the text as it stood after it is the result, whatever the session put
    // in the view later.
    const bool restore = wtUndoneDuringSession && wtPostUndoSnapshot;
    const QString result = restore ? *wtPostUndoSnapshot : view->string();
    wtUndoneDuringSession = false;
    wtPostUndoSnapshot.reset();
    // The shown text is converted to its stored form. The link metadata is replaced before the
    // rebuild, which then puts the snapshot back into the view.
    WikiLinkService::StorageState storage =
        WikiLinkService::makeStorageState(result, wikiLinkMetadata, view->document());
    wikiLinkMetadata = std::move(storage.metadata);
    if (restore) rebuildTextStorageAndStyle(view, storage.storage, false);
    writeBack(storage.storage);
}

bool NativeTextViewCoordinator::isInsideSpellcheckSuppressedToken(Range range, const QString& text) {
    if (range.len <= 0) return false;
    for (const MarkdownToken& t : parsedDocument(text).tokens) {
        if (t.kind != MarkdownTokenKind::link && t.kind != MarkdownTokenKind::wikiLink &&
            t.kind != MarkdownTokenKind::imageEmbed)
            continue;
        // Ranges must share at least one character: 5 to 8 beside a token at 8 to 12 does not
        // count, 5 to 9 does.
        if (std::max(range.loc, t.range.loc) < std::min(range.end(), t.range.end())) return true;
    }
    return false;
}

}  // namespace quillset
