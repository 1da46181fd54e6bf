#pragma once
// What a tab asks of the window that holds it, without the window's header:
// the window answers (TerminalWindowController.cpp). For a tab in no window
// the calls do nothing and the questions answer false. Main thread.

#include <string>

namespace tarnwick {

class Pane;
class Session;

class WindowOfTab {
public:
    WindowOfTab() = delete;
    static bool sidebarHidden(const Session& tab);
    // Pane rings and header tints follow a focus change.
    static void refreshRings(Session& tab);
    static void sidebarNeedsReload(Session& tab);
    // A tab's panes, names or folders changed: its rows and the title follow.
    static void metadataChanged(Session& tab);
    // Asks before closing a busy pane, over the window when there is one;
    // true to go ahead.
    static bool confirmClose(const Session& tab, const Pane& pane);
    // Closes the tab with its window's rules; false when it is in no window.
    static bool closeTab(Session& tab);
    static Pane* openMarkdownPane(Session& tab, Pane& from, const std::string& path);
};

}  // namespace tarnwick
