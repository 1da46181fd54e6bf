#pragma once
// The sidebar's rows as data: which rows a window's tabs give (a group
// heading, a tab, one row per pane of a split tab) and what each row shows
// (icon, texts, height, indent, unseen dot). The controller describes its
// tabs as `TabFacts`; everything here is plain computation, so the rules are
// checked without a window.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Panes/SavedTabs.h"

namespace tarnwick::sidebar {

enum class Content { terminal, agentTree, gitTree, browser, markdown, codeEditor };

struct PaneFacts {
    Content content = Content::terminal;
    bool codeFlipped = false;
    std::string title;
    std::string subtitle;
    // The agent running in the pane: its name ("Claude Code") and the short
    // model and effort line, when known.
    std::optional<std::string> agentName;
    std::optional<std::string> agentSummary;
    // The agent's kind and the pane's id, for the row's status sprite.
    std::optional<AgentKind> agentKind;
    std::string paneID;
    bool unseenOutput = false;
    std::optional<std::string> attentionInfo;
};

struct TabFacts {
    std::shared_ptr<panes::TabGroup> group;
    std::optional<std::string> customName;
    std::optional<std::string> lastCompletionInfo;
    std::vector<PaneFacts> panes;  // layout order
    int focusedPane = -1;          // index into panes, -1 for none
};

struct Row {
    enum class Kind { group, tab, pane };
    Kind kind = Kind::tab;
    int tab = -1;
    int pane = -1;
    std::shared_ptr<panes::TabGroup> group;
    bool operator==(const Row& other) const {
        return kind == other.kind && tab == other.tab && pane == other.pane && group == other.group;
    }
};

// Group headings before their first tab; a collapsed group hides its tabs;
// a tab with two or more panes is followed by a row per pane.
std::vector<Row> buildRows(const std::vector<TabFacts>& tabs);

enum class Icon {
    none,
    chevronDown,
    chevronRight,
    terminal,
    columns2,
    code,
    gitBranch,
    globe,
    fileText,
    agentTree,
    agent
};

enum class Tint { accent, label, muted };

// What a row view draws. Equal views draw the same pixels.
struct RowView {
    Row::Kind kind = Row::Kind::tab;
    int height = 44;
    int indent = 0;  // leading edge of the icon column
    int iconSide = 15;
    int iconColumn = 18;
    Icon icon = Icon::none;
    Tint iconTint = Tint::label;
    std::string iconTooltip;
    // With an agent icon: the sprite's kind, the agent pane's id and the
    // sprite's label ("tab:…" or "row:…").
    std::optional<AgentKind> spriteKind;
    std::string spritePane;
    std::string spriteLabel;
    std::string title;
    bool titleFocused = true;  // label colour, else secondary
    std::string subtitle;      // empty: no subtitle line (or an empty one for tab and pane rows)
    std::optional<std::string> summary;
    std::optional<std::string> count;  // group rows
    bool dot = false;
    std::optional<std::string> dotTooltip;
    bool selectable = true;
    // Tab rows of split tabs are one centred line.
    bool singleLine = false;
    // Text fields the row holds (title, subtitle, summary): a change of this
    // or of the height is a change of shape.
    int labelCount() const;
    bool operator==(const RowView&) const = default;
};

inline constexpr int heightGroup = 26, heightSplitTab = 28, heightTab = 44, heightTabSummary = 57;
inline constexpr int heightPane = 38, heightPaneSummary = 51, heightOutside = 44;

// The view of `rows[index]`; an index outside `rows` gives the 44-point
// empty view, stale tab or pane indexes give an empty row of the fallback
// height.
RowView present(const std::vector<Row>& rows, int index, const std::vector<TabFacts>& tabs, int activeIndex);

// The window title of a tab: its name, else its focused pane's title, else
// "zsh".
std::string tabTitle(const TabFacts& tab);

// The row to select: the active tab's row when it has at most one pane, else
// the row of its focused pane; the heading of a collapsed group holding the
// active tab; nothing otherwise.
std::optional<int> selectedRow(const std::vector<Row>& rows, const std::vector<TabFacts>& tabs, int activeIndex);

}  // namespace tarnwick::sidebar
