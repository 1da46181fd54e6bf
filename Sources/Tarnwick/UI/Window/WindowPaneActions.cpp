// The window's menu actions on its focused pane: open a markdown or code
// editor pane beside it, broadcast, record, export and play back, and the
// seen mark and account sign-in that hang off the same menus.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Recording/CastPlayer.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Accounts/AccountLogin.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneOpeningActions.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPanes.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalRecording.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowOfTab.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

// Null both when no tab is active and when the active tab has no focused pane.
Pane* focusedPaneOf(const TerminalWindowController& window) {
    auto* tab = window.activeSession();
    return tab ? tab->focusedPane() : nullptr;
}

}  // namespace

void TerminalWindowController::openMarkdownPaneAction() {
    if (!AppSettings::builtinMarkdown()) return;
    if (Pane* from = focusedPaneOf(*this)) openMarkdownPane(*from, std::nullopt);
}

void TerminalWindowController::openMarkdownFromMenu(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) return;
    if (Pane* from = focusedPaneOf(*this)) openMarkdownPane(*from, url.path().toStdString());
}

void TerminalWindowController::openCodeEditorPaneAction() {
    // The pane may be closed while the folder chooser is open, so it is held weakly and checked
    // again before use.
    QPointer<Pane> from = focusedPaneOf(*this);
    if (!from) return;
    const auto roots = fileReferenceRoots(*from);
    // The first root is where the chooser starts; with no roots it gets an empty string.
    const auto chosen = codeEditorFolderChooser()(window(), roots.empty() ? std::string() : roots.front());
    if (!chosen || !from) {
        TWDebugLog::log("codepane: action cancelled");
        return;
    }
    openCodeEditorPane(*from, *chosen);
}

void TerminalWindowController::toggleBroadcastInput() {
    Session* session = activeSession();
    if (!session) {
        QApplication::beep();
        return;
    }
    session->toggleBroadcast();
    // sender() is a QAction only when a menu action triggered this slot; for a direct call the
    // cast gives null and the step is skipped. The check mark is set from the session's state
    // after the toggle, so the two agree.
    if (auto* action = qobject_cast<QAction*>(sender())) action->setChecked(session->broadcastEnabled);
}

Pane* WindowOfTab::openMarkdownPane(Session& tab, Pane& from, const std::string& path) {
    // The namespace has to be spelled out: inside this member, the plain name would find the
    // member itself and hide the free function. A tab without a window gets null.
    return tab.controller ? tarnwick::openMarkdownPane(from, path) : nullptr;
}

void TerminalWindowController::togglePaneRecording() {
    Pane* pane = activeSession() ? activeSession()->focusedPane() : nullptr;
    if (!pane) return panemedia::beep("recording: no pane");
    TerminalPanes::toggleRecording(*pane);
}

void TerminalWindowController::dumpPaneOutput() {
    Pane* pane = activeSession() ? activeSession()->focusedPane() : nullptr;
    if (!pane) return panemedia::beep("export: no pane");
    TerminalPanes::dumpOutputRing(*pane);
}

void TerminalWindowController::openCastFile() {
    QFileDialog dialog(window(), QString(), QString::fromStdString(panemedia::documentsFolder()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("asciicast (*.cast)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().constFirst();
    // Loaded before a tab is made, so an unreadable file ends in a beep and leaves no empty tab
    // behind.
    std::unique_ptr<CastPlayer> player = CastPlayer::load(path.toStdString());
    if (!player) return panemedia::beep("cast unreadable");
    auto [session, pane] = addCustomSession();
    // The player's ownership passes to the recording. The title drops only the last suffix:
    // demo.v2.cast becomes demo.v2.
    pane->terminal()->recording().startPlayback(std::move(player), QFileInfo(path).completeBaseName().toStdString());
}

void TerminalWindowController::markActiveTabSeen() {
    Session* s = activeSession();
    // With no unseen output in any pane, or no panes at all, none_of is true and the sidebar is
    // spared a reload.
    if (!s || std::none_of(s->panes.begin(), s->panes.end(), [](const auto& p) { return p->unseenOutput(); })) return;
    s->markSeen();
    sidebarNeedsReload();
}

void TerminalWindowController::addClaudeAccount() { ClaudeAccountLogin::start(window(), *this); }

}  // namespace tarnwick
