#pragma once
// What the command palette lists for a query: its sources described as
// plain data, the order and caps of each source, the file search under the
// focused pane's folder, the quoting of inserted paths and the panel's
// height. The palette widget turns items back into actions. Main thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::palette {

enum class Kind { tab, pane, action, history, file, theme, session, ssh };

// Each source's cap; themes are not capped.
inline constexpr std::size_t maxTabItems = 6;
inline constexpr std::size_t detachedLookedAt = 4;
inline constexpr std::size_t maxSSHHosts = 4;
inline constexpr std::size_t actionsEmptyQuery = 4, actionsWithQuery = 6;
inline constexpr std::size_t maxFiles = 6;
// The file search runs on the main thread on every keystroke: it stops after
// this many folder entries or this long, whichever comes first.
inline constexpr std::size_t maxFileEntries = 500;
inline constexpr std::chrono::milliseconds fileSearchBudget{30};
// Rows shown before the list scrolls, their height and the panel's rest.
inline constexpr int maxVisibleRows = 12, rowHeight = 30, chromeHeight = 60;

struct PaneEntry {
    std::string title, subtitle;
};
struct TabEntry {
    std::string title, subtitle;
    std::vector<PaneEntry> panes;  // listed only for two or more
};
struct DetachedEntry {
    std::string id;
    std::optional<std::string> name, cwd;
};
struct ActionEntry {
    std::string title;
    std::vector<std::string> path;  // menu titles leading to the item
    std::string shortcut;           // display form; empty without one
    bool enabled = true, visible = true;
};
struct ThemeEntry {
    std::string id, name;
};

struct Inputs {
    std::vector<TabEntry> tabs;
    std::vector<DetachedEntry> detached;
    std::vector<std::string> sshHosts;
    std::vector<ActionEntry> actions;
    std::vector<std::string> history;  // most recent first
    std::optional<std::string> folder;  // the focused pane's folder
    std::vector<ThemeEntry> themes;
    // Localised subtitles.
    std::string attachText = "Attach in a new tab", sshText = "Connect in a new tab",
                insertText = "Insert at the prompt", themeText = "Apply theme";
};

struct Item {
    Kind kind = Kind::action;
    std::string title, subtitle;
    int tab = -1, pane = -1;  // tab and pane items
    int index = -1;           // into the source's list (or the file's relative path in `title`)
    bool operator==(const Item&) const = default;
};

// Blanks (spaces and tabs) around the query removed.
std::string trimmedQuery(std::string_view text);
// Case-insensitive containment without locale; an empty query matches all.
bool matches(std::string_view candidate, std::string_view query);

// Paths under `folder` (relative, at most two levels) that match, files and
// folders alike; hidden entries skipped; symbolic links listed by their own
// name but never followed.
std::vector<std::string> findFiles(const std::string& folder, std::string_view query, std::size_t limit,
                                   std::size_t maxEntries = maxFileEntries,
                                   std::chrono::milliseconds budget = fileSearchBudget);

// The items for `query` (already trimmed), sources in order.
std::vector<Item> build(const Inputs& in, std::string_view query);

// 'a'\''b.txt': single quotes, each quote inside closed, escaped, reopened.
std::string shellQuoted(std::string_view path);

// Panel height for `count` items.
int panelHeight(std::size_t count);

// The new selection after a step of +1 or -1 (clamped; none selects the
// first); nullopt without items.
std::optional<int> steppedSelection(std::optional<int> current, int step, std::size_t count);

}  // namespace tarnwick::palette
