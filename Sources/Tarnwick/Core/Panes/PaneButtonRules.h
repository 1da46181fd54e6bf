#pragma once
// Rules behind a terminal pane's floating buttons, its code flip and the
// preview browser, kept apart from the widgets so they are testable without
// a display: which view each button of the column sits under, the buttons'
// colours, the decisions of a flip, the rank of a pointing target and the
// port a page address stands for.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::panes {

// `path` with links resolved, or as given when it cannot be.
std::string resolvedPath(const std::string& path);
bool isFolder(const std::string& path);

// --- The column over the pane's top-right corner.

// The view a button's top edge sits 8 points below.
enum class ColumnAnchor { header, tree, git, wide };

struct ColumnVisibility {
    bool tree = false, git = false, wide = false;
};

struct ColumnAnchors {
    ColumnAnchor git = ColumnAnchor::header, wide = ColumnAnchor::header, code = ColumnAnchor::header;
    bool operator==(const ColumnAnchors&) const = default;
};

// Each button goes under the nearest visible one above it, so hidden
// buttons leave no hole.
ColumnAnchors columnAnchors(ColumnVisibility visible);

inline constexpr int floatingButtonSide = 26;
inline constexpr int floatingButtonGap = 8;
inline constexpr int floatingButtonInset = 10;  // from the container's right and bottom edges
inline constexpr int floatingIconSide = 15;
inline constexpr double floatingCornerRadius = 7;
inline constexpr double floatingBorderWidth = 0.5;

// Top edges (below the header's bottom edge `headerBottom`) of the column's
// buttons; a hidden button gets the place it would take if shown.
struct ColumnTops {
    int tree = 0, git = 0, wide = 0, code = 0;
    bool operator==(const ColumnTops&) const = default;
};
ColumnTops columnTops(ColumnVisibility visible, int headerBottom);

// --- Looks. Colours as sRGB 0–255 with an alpha in [0, 1].
struct Rgba {
    int r = 0, g = 0, b = 0;
    double alpha = 1;
    bool operator==(const Rgba&) const = default;
};
struct ButtonColours {
    Rgba background, border;
    bool operator==(const ButtonColours&) const = default;
};
ButtonColours floatingButtonColours(bool active, bool lightTheme);
Rgba floatingIconColour(bool lightTheme);

// --- The code flip.

// The folder a flip opens on: the pane's folder (home without one), links
// resolved; home when that is no folder.
std::string flipRoot(const std::optional<std::string>& cwd, const std::string& home);

// What flipping on does with an editor from an earlier flip.
struct FlipEditorState {
    bool exists = false;
    std::string root;
    bool unsaved = false;
};
struct FlipPlan {
    bool dropOldEditor = false;  // a clean editor on another folder goes
    bool refused = false;        // the editor limit is reached
    bool installEditor = false;  // a new editor on `root`
    bool operator==(const FlipPlan&) const = default;
};
inline constexpr int maxCodeEditors = 4;
// `editorsOpen` counts the panes of every window that hold a code editor.
FlipPlan planFlipOn(const FlipEditorState& editor, const std::string& root, int editorsOpen);

// The folder a saved flip comes back on: its own while it exists, home when
// drafts would otherwise be lost, none (dropped) otherwise.
std::optional<std::string> restoredFlipRoot(const std::string& root, bool hasDrafts, const std::string& home);

// "svg" in any letter case.
bool isSVGPath(const std::string& path);

// --- Pointing and the preview browser.

// A browser pane's pointing fields and one candidate agent pane: 0 for the
// pane that opened the browser, 1 for its owner (by token or id), 2 for
// the last choice, 3 for the rest.
struct PointingFields {
    std::optional<std::string> originID, owner, choiceID;
};
int pointingRank(const PointingFields& browser, const std::string& candidateID,
                 const std::optional<std::string>& candidateToken);

// The port an address of the local machine serves: its own, else 443 for
// https and 80 otherwise; none for another host or an unreadable address.
std::optional<std::uint16_t> localPreviewPort(const std::string& url);

}  // namespace tarnwick::panes
