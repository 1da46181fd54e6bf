#pragma once
// What a pane asks of the tab that holds it, without the tab's header: the
// tab answers (Session.cpp), and a pane in no tab is told nothing. Main
// thread.

#include <string>

namespace tarnwick {

class Pane;

class TabOfPane {
public:
    TabOfPane() = delete;
    // A click (1) on the pane's header focuses it; a double click (2) also
    // zooms it, or ends the zoom.
    static void headerClicked(Pane& pane, int clicks);
    // The pane's program ended: it closes without asking.
    static void programEnded(Pane& pane);
    // The title, folder or branch changed: the window's rows and title follow.
    static void metadataChanged(Pane& pane);
    // A markdown pane for `path` beside the pane; false when none opened.
    static bool openMarkdown(Pane& pane, const std::string& path);
};

}  // namespace tarnwick
