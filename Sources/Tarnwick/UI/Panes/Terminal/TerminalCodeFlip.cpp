/*
 * Swaps a pane's terminal for a code editor laid over the same card, and back. The editor belongs
 * to the pane's buttons record and outlives a flip back, so on_ (which side shows) and editor()
 * (whether one exists) are separate facts. set() and restore() both make sure of an editor first,
 * then record on_, then call applyChrome() to bring the widgets into line. save() and
 * scheduleRestore() carry the same state through the saved layout, including a hidden editor that
 * still holds drafts.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneButtons.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

namespace {

// An unset and an empty HOME both give "/".
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

QWidget* editorFocusView(CodeEditor* editor) { return editor ? editor->focusView() : nullptr; }

bool focusInside(QWidget* view) {
    QWidget* focus = QApplication::focusWidget();
    return view && focus && (focus == view || view->isAncestorOf(focus));
}

}  // namespace

TerminalCodeFlip::TerminalCodeFlip(Pane& pane, QWidget* view, TerminalWideMode& wide, TerminalLending& lending)
    : pane_(pane), view_(view), wide_(wide), lending_(lending) {}

// Null for a pane without a terminal body, which lets shown() and editorOf() take any pane.
TerminalCodeFlip* TerminalCodeFlip::of(const Pane& pane) {
    TerminalPaneBody* terminal = pane.terminal();
    return terminal ? &terminal->codeFlip() : nullptr;
}

bool TerminalCodeFlip::shown(const Pane& pane) {
    const TerminalCodeFlip* flip = of(pane);
    return flip && flip->on();
}

CodeEditor* TerminalCodeFlip::editorOf(const Pane& pane) {
    const TerminalCodeFlip* flip = of(pane);
    return flip ? flip->editor() : nullptr;
}

// The floating buttons lay the editor over the card, so they hold it.
CodeEditor* TerminalCodeFlip::editor() const {
    auto* b = PaneButtons::of(pane_);
    // Null as well once the editor widget has been destroyed, since the record holds a guarded
    // pointer.
    return b ? b->flipEditor.data() : nullptr;
}

void TerminalCodeFlip::install(const std::string& root, const std::vector<Entry>& open,
                               const std::optional<std::string>& activePath) {
    // Failure is silent here: no buttons record, no container or no editor just returns, so a
    // caller that needs the editor has to test editor() afterwards.
    auto* b = PaneButtons::of(pane_);
    if (!b || !pane_.container()) return;
    CodeEditor* editor = WebPanes::get().makeCodeEditor(root, pane_.container());
    if (!editor) return;
    // Stays hidden until applyChrome(true); a restore that is not visible leaves it so.
    editor->hide();
    b->flipEditor = editor;
    // Unlike an editor pane's, a flip editor neither renames the pane nor
    // opens links.
    editor->onStateChange = [weak = QPointer<Pane>(&pane_)] {
        if (!weak) return;
        weak->refreshHeader();
        PaneButtons::updateSVG(*weak);
        if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
    };
    // Files are opened after the editor is recorded and its callback set, so state changes raised
    // by the opening already reach the header and the saved windows.
    if (!open.empty()) {
        std::vector<CodeEditor::RestoreEntry> entries;
        for (const auto& e : open) entries.emplace_back(e.path, e.draftID);
        editor->restoreOpenFiles(entries, activePath);
    }
    b->layoutFloating();
}

// After the flip is recorded: the editor or the terminal shows, and the
// buttons and the header follow.
void TerminalCodeFlip::applyChrome(bool on) {
    // A viewer's list shows a flipped pane with the code icon.
    if (auto* d = WindowHost::shared()) d->panesChanged();
    if (CodeEditor* e = editor()) e->setVisible(on);
    if (QWidget* view = view_.data()) {
        // The terminal keeps its place in the card's layout while hidden, so
        // its grid keeps its size for the flip back.
        QSizePolicy policy = view->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        view->setSizePolicy(policy);
        view->setVisible(!on);
    }
    pane_.updateTreeButton();
    pane_.updateGitButton();
    if (QWidget* wide = wide_.button()) wide->setVisible(!on);
    PaneButtons::updateCode(pane_);
    PaneButtons::updateSVG(pane_);
    PaneButtons::layout(pane_);
    pane_.refreshHeader();
    if (TabHost* host = pane_.session() ? TabHost::of(*pane_.session()) : nullptr)
        host->sessionMetadataChanged(*pane_.session());
}

void TerminalCodeFlip::set(bool on) {
    // A terminal that is lent out cannot be flipped in either direction, and asking for the side
    // already shown does nothing.
    if (on == on_ || lending_.lentOut()) return;
    auto* b = PaneButtons::of(pane_);
    if (!b) return;
    if (!on) {
        // Recorded before applyChrome(), so code that asks on() or shown() during the update gets
        // the new side. The editor is only hidden and keeps its files for the next flip.
        on_ = false;
        applyChrome(false);
        if (QWidget* view = view_.data(); view && view->window()) view->setFocus(Qt::OtherFocusReason);
    } else {
        const std::string root = panes::flipRoot(pane_.cwd(), homeFolder());
        CodeEditor* old = editor();
        // The plan is made from plain facts: whether an editor exists, its root, whether it has
        // unsaved changes, and what openCodeEditors() reports for the limit.
        const panes::FlipEditorState state{old != nullptr, old ? old->rootPath() : std::string(),
                                           old && old->hasUnsavedChanges()};
        const panes::FlipPlan plan = panes::planFlipOn(state, root, openCodeEditors(pane_));
        if (plan.dropOldEditor && old) {
            // The callback goes first, so tearing the editor down does not refresh the header or
            // schedule a save. The record is cleared at once because deleteLater() leaves the
            // widget alive until the event loop runs, and editor() would still return it.
            old->onStateChange = nullptr;
            old->shutdown();
            old->hide();
            old->deleteLater();
            b->flipEditor = nullptr;
        }
        // on_ is still false and applyChrome() has not run, so a refusal leaves the terminal
        // showing.
        if (plan.refused) {
            TWDebugLog::log("codeflip: refused (limit) " + pane_.dragID());
            QApplication::beep();
            return;
        }
        // Wide mode is left only after the plan has been accepted, so a flip refused by the limit
        // does not disturb it.
        if (wide_.on()) wide_.set(false);
        // When the plan asks for no new editor, the existing one is shown again with the files it
        // had open.
        if (plan.installEditor) install(root, {}, std::nullopt);
        // Catches an install() that produced nothing, before on_ could claim an editor that does
        // not exist.
        if (!editor()) {
            TWDebugLog::log("codeflip: refused (no editor) " + pane_.dragID());
            QApplication::beep();
            return;
        }
        on_ = true;
        applyChrome(true);
        if (QWidget* target = editorFocusView(editor()); target && target->window())
            target->setFocus(Qt::OtherFocusReason);
    }
    const CodeEditor* e = editor();
    TWDebugLog::log("codeflip: " + std::string(on ? "on" : "off") + " " + pane_.dragID() +
                    " root=" + (e ? e->rootPath() : std::string("-")));
}

void TerminalCodeFlip::restore(const std::string& root, const std::vector<Entry>& entries,
                               const std::optional<std::string>& activePath, bool visible) {
    // An editor already present wins: the restore runs in a later event loop turn, and the pane
    // may have been flipped by then.
    if (editor()) return;
    const bool drafts =
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.draftID.has_value(); });
    // Whether drafts exist is part of choosing the root; with no usable root the whole restore is
    // dropped.
    const auto usable = panes::restoredFlipRoot(root, drafts, homeFolder());
    if (!usable) {
        TWDebugLog::log("codeflip: restore dropped " + pane_.dragID() + " root=" + root + " (folder missing)");
        return;
    }
    install(*usable, entries, activePath);
    // An editor saved only for its drafts is installed but stays hidden, with on_ still false.
    if (!visible) return;
    // Asked before applyChrome() hides the terminal, because hiding a focused widget takes the
    // focus from it. The editor then gets the focus only if this terminal had it, so restoring one
    // pane does not pull the focus from another.
    const bool terminalHadFocus = focusInside(view_.data());
    on_ = true;
    applyChrome(true);
    if (terminalHadFocus)
        if (QWidget* target = editorFocusView(editor())) target->setFocus(Qt::OtherFocusReason);
}

void TerminalCodeFlip::save(panes::SavedLayout::Pane& leaf) const {
    if (on_) leaf.codeFlip = true;
    const CodeEditor* e = editor();
    if (!e) return;
    auto drafts = e->draftsByPath();
    // A hidden editor is worth saving only for its drafts. Flipped off with none, the leaf stays
    // untouched; flipped off with one draft, it gets the root, the paths and the drafts but no
    // codeFlip, so it comes back hidden.
    if (!on_ && drafts.empty()) return;
    leaf.codeRoot = e->rootPath();
    leaf.codeOpen = e->openPaths();
    leaf.codeActivePath = e->activePath();
    if (!drafts.empty()) leaf.codeDrafts = std::move(drafts);
}

void TerminalCodeFlip::scheduleRestore(const panes::SavedLayout::Pane& leaf) {
    const bool drafts = leaf.codeDrafts && !leaf.codeDrafts->empty();
    // The counterpart of the rule in save(): without a root, or with neither a visible flip nor
    // drafts, there is nothing to bring back.
    if (!leaf.codeRoot || !(leaf.codeFlip.value_or(false) || drafts)) return;
    std::vector<Entry> entries;
    if (leaf.codeOpen)
        for (const auto& path : *leaf.codeOpen) {
            // A path without a draft keeps an empty draftID, which restore() uses to tell whether
            // drafts are involved.
            Entry e{path, std::nullopt};
            if (leaf.codeDrafts)
                if (auto it = leaf.codeDrafts->find(path); it != leaf.codeDrafts->end()) e.draftID = it->second;
            entries.push_back(std::move(e));
        }
    // The pane, not this flip, guards the turn: the pane may close first.
    QTimer::singleShot(0, &pane_,
                       [weak = QPointer<Pane>(&pane_), root = *leaf.codeRoot, entries = std::move(entries),
                        active = leaf.codeActivePath, visible = leaf.codeFlip.value_or(false)] {
                           if (!weak) return;
                           // The flip is looked up again through the pane when the timer fires
                           // instead of being captured, and the root, entries and flags travel as
                           // copies, so nothing depends on the leaf still existing.
                           if (TerminalCodeFlip* flip = of(*weak)) flip->restore(root, entries, active, visible);
                       });
}

void TerminalCodeFlip::flush() {
    if (CodeEditor* e = editor()) e->flush();
}

void TerminalCodeFlip::shutdown() {
    if (CodeEditor* e = editor()) {
        // Flushed while the editor still works; the callback is then cleared so that shutting down
        // triggers no header refresh or window save.
        e->flush();
        e->onStateChange = nullptr;
        e->shutdown();
    }
}

}  // namespace tarnwick
