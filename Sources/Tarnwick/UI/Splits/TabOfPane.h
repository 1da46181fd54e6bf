#pragma once
// What a pane asks of the tab that holds it, without the tab's header: the
// tab answers (Session.cpp; the side panes' openers, SidePaneOpeners.cpp),
// and a pane in no tab is told nothing. Main thread.

#include <cstdint>
#include <optional>
#include <span>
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
    // A file clicked in the pane's terminal, in a code editor (at `line`);
    // false leaves the click to the caller.
    static bool openCodeFile(Pane& pane, const std::string& path, std::optional<int> line);
    // What the user typed in the pane goes to the tab's other terminals when
    // the tab broadcasts.
    static void broadcast(Pane& pane, std::span<const std::uint8_t> data);
    // A command held the pane's terminal `seconds` (3 or more); `typedCommand`
    // names it when the shell reported none.
    static void commandFinished(Pane& pane, double seconds, const std::optional<std::string>& typedCommand);
    // The pane's agent finished or waits: `info` says which.
    static void agentAttention(Pane& pane, const std::string& info);
};

}  // namespace tarnwick
