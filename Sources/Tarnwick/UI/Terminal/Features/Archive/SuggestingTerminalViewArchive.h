#pragma once
// The saved-conversation archive on an assisted terminal view: the view's
// find command and the test driver reach it through these. The archive is a
// child object of the view, made on first use. Main thread.

#include <nlohmann/json_fwd.hpp>

class QKeyEvent;

namespace tarnwick {

class ConversationArchive;
class SuggestingTerminalView;

// The view's archive, made when `create` and not there yet.
ConversationArchive* conversationArchive(SuggestingTerminalView& view, bool create);
// The archive's diagnostics, or {"open": false}.
nlohmann::json conversationArchiveDiagnostics(SuggestingTerminalView& view);
void closeConversationArchive(SuggestingTerminalView& view);
// Find, Find Next, Find Previous by the menu's tags 1, 2, 3: the archive
// takes them while it shows, and a plain Find opens it when Claude runs
// full-screen in the pane; else the terminal's own find.
void performFindPanelAction(SuggestingTerminalView& view, int tag);
// True for the find chords (Ctrl+Shift+F, Ctrl+Shift+G, Ctrl+Shift+Alt+G):
// the view keeps them from the window's menu and runs them itself.
bool isFindChord(const QKeyEvent& event);
// A find chord typed at the view runs `performFindPanelAction`; true when
// the key was one.
bool handleFindChord(SuggestingTerminalView& view, const QKeyEvent& event);

}  // namespace tarnwick
