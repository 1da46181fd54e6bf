// A terminal pane's code flip: a code editor on the pane's folder shown in
// place of the terminal, kept hidden with its documents when the pane flips
// back, and saved with the layout.
#include "Tarnwick/UI/Panes/PaneCodeFlip.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/PaneButtons.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Remote/RemoteBridge.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

namespace {

// An empty HOME counts as unset; both give "/".
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

QWidget* editorFocusView(CodeEditor* editor) { return editor ? editor->focusView() : nullptr; }

// The folder a code flip of the pane opens: its working folder, else home.
std::string flipRootFor(const Pane& pane) { return panes::flipRoot(pane.cwd(), homeFolder()); }

// Creates the editor hidden, as a child of the card, and records it in the pane's buttons; showing
// it is the caller's part. When the buttons, the card or the editor cannot be had it returns
// silently, so setCodeFlip looks at flipEditor() afterwards.
void installFlipEditor(Pane& pane, const std::string& root, const std::vector<CodeEditor::RestoreEntry>& open,
                       const std::optional<std::string>& activePath) {
    auto* b = PaneButtons::of(pane);
    if (!b || !pane.container()) return;
    CodeEditor* editor = WebPanes::get().makeCodeEditor(root, pane.container());
    if (!editor) return;
    editor->hide();
    b->flipEditor = editor;
    // Unlike an editor pane's, a flip editor neither renames the pane nor
    // opens links.
    editor->onStateChange = [weak = QPointer<Pane>(&pane)] {
        if (!weak) return;
        weak->refreshHeader();
        PaneButtons::updateSVG(*weak);
        if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
    };
    // The callback is already set, so a state change reported during the restore reaches the
    // header and the SVG button.
    if (!open.empty()) editor->restoreOpenFiles(open, activePath);
    b->layoutFloating();
}

// After the pane records the flip: the editor or the terminal shows, and
// the buttons and the header follow.
void applyCodeFlipChrome(Pane& pane, bool on) {
    // A viewer's list shows a flipped pane with the code icon.
    RemoteBridge::shared().pushPanes();
    CodeEditor* editor = pane.flipEditor();
    if (editor) editor->setVisible(on);
    TerminalPaneBody* terminal = pane.terminal();
    if (QWidget* view = terminal ? engineView(terminal->view()) : nullptr) {
        // The terminal keeps its place in the card's layout while hidden, so
        // its grid keeps its size for the flip back.
        QSizePolicy policy = view->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        view->setSizePolicy(policy);
        view->setVisible(!on);
    }
    pane.updateTreeButton();
    pane.updateGitButton();
    // The wide button is switched before the layout call below, because the column leaves room
    // according to its hidden flag.
    if (QWidget* wide = terminal ? terminal->wide().button() : nullptr) wide->setVisible(!on);
    PaneButtons::updateCode(pane);
    PaneButtons::updateSVG(pane);
    PaneButtons::layout(pane);
    pane.refreshHeader();
    if (TabHost* host = pane.session() ? TabHost::of(*pane.session()) : nullptr)
        host->sessionMetadataChanged(*pane.session());
}

bool focusInside(QWidget* view) {
    QWidget* focus = QApplication::focusWidget();
    return view && focus && (focus == view || view->isAncestorOf(focus));
}

}  // namespace

// An editor here does not mean the pane is flipped: after a flip back it stays, hidden, with its
// documents. codeFlipped_ holds that answer.
CodeEditor* Pane::flipEditor() const {
    auto* b = PaneButtons::of(*this);
    return b ? b->flipEditor.data() : nullptr;
}

void Pane::setCodeFlip(bool on) {
    TerminalPaneBody* terminal = this->terminal();
    // Nothing happens when the state is already right, the pane is no terminal, or its terminal is
    // lent out.
    if (on == codeFlipped_ || !terminal || terminal->lending().lentOut()) return;
    auto* b = PaneButtons::of(*this);
    if (!b) return;
    if (!on) {
        codeFlipped_ = false;
        applyCodeFlipChrome(*this, false);
        if (QWidget* view = engineView(terminal->view()); view && view->window()) view->setFocus(Qt::OtherFocusReason);
    } else {
        const std::string root = flipRootFor(*this);
        CodeEditor* editor = flipEditor();
        const panes::FlipEditorState state{editor != nullptr, editor ? editor->rootPath() : std::string(),
                                           editor && editor->hasUnsavedChanges()};
        // The plan weighs the kept editor's root and unsaved changes against the folder wanted now
        // and the code editors already open. Its answers are carried out in order: drop the old
        // editor, refuse, install a new one.
        const panes::FlipPlan plan = panes::planFlipOn(state, root, openCodeEditors(*this));
        if (plan.dropOldEditor && editor) {
            // The callback goes first so that the shutdown cannot trigger a header refresh or a
            // layout save. deleteLater leaves the object alive for now, so the pointer is cleared
            // by hand; otherwise flipEditor() below would still return the dropped editor.
            editor->onStateChange = nullptr;
            editor->shutdown();
            editor->hide();
            editor->deleteLater();
            b->flipEditor = nullptr;
        }
        if (plan.refused) {
            TWDebugLog::log("codeflip: refused (limit) " + dragID());
            QApplication::beep();
            return;
        }
        // Wide mode ends only after a refusal by the plan is ruled out, so a refused flip leaves
        // it alone.
        if (terminal->wide().on()) terminal->wide().set(false);
        if (plan.installEditor) installFlipEditor(*this, root, {}, std::nullopt);
        // Covers an install that produced nothing. codeFlipped_ is still false here, so the
        // terminal simply stays in view.
        if (!flipEditor()) {
            TWDebugLog::log("codeflip: refused (no editor) " + dragID());
            QApplication::beep();
            return;
        }
        codeFlipped_ = true;
        applyCodeFlipChrome(*this, true);
        if (QWidget* target = editorFocusView(flipEditor()); target && target->window())
            target->setFocus(Qt::OtherFocusReason);
    }
    const CodeEditor* editor = flipEditor();
    TWDebugLog::log("codeflip: " + std::string(on ? "on" : "off") + " " + dragID() +
                    " root=" + (editor ? editor->rootPath() : std::string("-")));
}

void Pane::restoreCodeFlip(const std::string& root, const std::vector<FlipEntry>& entries,
                           const std::optional<std::string>& activePath, bool visible) {
    TerminalPaneBody* terminal = this->terminal();
    // The restore runs from a timer, so the pane may have gained a flip editor by then; that one
    // is kept.
    if (!terminal || flipEditor()) return;
    const bool drafts =
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.draftID.has_value(); });
    // The root rule is told whether an entry has a draft. With no usable folder the restore ends
    // here with a log line.
    const auto usable = panes::restoredFlipRoot(root, drafts, homeFolder());
    if (!usable) {
        TWDebugLog::log("codeflip: restore dropped " + dragID() + " root=" + root + " (folder missing)");
        return;
    }
    std::vector<CodeEditor::RestoreEntry> open;
    for (const auto& e : entries) open.emplace_back(e.path, e.draftID);
    installFlipEditor(*this, *usable, open, activePath);
    // An editor saved for its drafts alone is now installed but stays hidden, and the terminal
    // remains in view.
    if (!visible) return;
    // Read before the chrome hides the terminal, because hiding a focused widget moves the focus.
    // The editor takes it only from this terminal, so a restore does not pull it from another
    // pane.
    const bool terminalHadFocus = focusInside(engineView(terminal->view()));
    codeFlipped_ = true;
    applyCodeFlipChrome(*this, true);
    if (terminalHadFocus)
        if (QWidget* target = editorFocusView(flipEditor())) target->setFocus(Qt::OtherFocusReason);
}

void shutdownFlipEditor(Pane& pane) {
    if (CodeEditor* editor = pane.flipEditor()) {
        // Unsaved state is flushed while the editor still runs; then the callback is cut so the
        // shutdown reports no change.
        editor->flush();
        editor->onStateChange = nullptr;
        editor->shutdown();
    }
}

void flushPaneDrafts(Pane& pane) {
    if (pane.body()) pane.body()->flush();
    // A flip editor hidden behind the terminal may hold drafts too, so it is flushed whether or
    // not the pane is flipped.
    if (CodeEditor* flip = pane.flipEditor()) flip->flush();
}

void saveCodeFlip(const Pane& pane, panes::SavedLayout::Pane& leaf) {
    if (pane.codeFlipped()) leaf.codeFlip = true;
    const CodeEditor* editor = pane.flipEditor();
    if (!editor) return;
    auto drafts = editor->draftsByPath();
    // A hidden editor is worth saving just for its drafts. With one draft and the flip off,
    // codeFlip stays unset while codeRoot, codeOpen and codeDrafts are written;
    // scheduleCodeFlipRestore then passes visible as false and the editor comes back hidden.
    if (!pane.codeFlipped() && drafts.empty()) return;
    leaf.codeRoot = editor->rootPath();
    leaf.codeOpen = editor->openPaths();
    leaf.codeActivePath = editor->activePath();
    if (!drafts.empty()) leaf.codeDrafts = std::move(drafts);
}

void scheduleCodeFlipRestore(Pane& pane, const panes::SavedLayout::Pane& leaf) {
    const bool drafts = leaf.codeDrafts && !leaf.codeDrafts->empty();
    // Mirrors what saveCodeFlip writes: a root is required, and either the flip was on or there
    // are drafts.
    if (!leaf.codeRoot || !(leaf.codeFlip.value_or(false) || drafts)) return;
    std::vector<Pane::FlipEntry> entries;
    if (leaf.codeOpen)
        for (const auto& path : *leaf.codeOpen) {
            Pane::FlipEntry e{path, std::nullopt};
            if (leaf.codeDrafts)
                if (auto it = leaf.codeDrafts->find(path); it != leaf.codeDrafts->end()) e.draftID = it->second;
            entries.push_back(std::move(e));
        }
    // Runs once control is back in the event loop, and not at all if the pane is destroyed first,
    // since the pane is the timer's context. The leaf's values are copied into the lambda because
    // the caller's leaf may be gone by then.
    QTimer::singleShot(0, &pane,
                       [weak = QPointer<Pane>(&pane), root = *leaf.codeRoot, entries = std::move(entries),
                        active = leaf.codeActivePath, visible = leaf.codeFlip.value_or(false)] {
                           if (weak) weak->restoreCodeFlip(root, entries, active, visible);
                       });
}

}  // namespace tarnwick
