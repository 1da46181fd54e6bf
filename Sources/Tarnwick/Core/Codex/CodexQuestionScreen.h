#pragma once
// Reads Codex's question screen (the one that replaces the composer while
// Codex asks the user something) from the pane's visible lines. Pure; any
// thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tarnwick/Core/Grid/GridText.h"

namespace tarnwick::CodexQuestionScreen {

struct Editor {
    // Index among the option rows; the option count when the free-text row
    // is highlighted; 0 without options.
    int highlighted = 0;
    bool textOnly = false;
    // Text typed as the free answer; empty while only a placeholder shows.
    std::string typedText{};
    // A free-text row exists. Newer screens show one ("None of the above")
    // only when the question allows another answer.
    bool hasFreeRow = true;
    // Newer screens: text typed while an option is highlighted becomes a
    // note on that option, so free text needs the free row highlighted first.
    bool notesLayout = false;
    bool operator==(const Editor&) const = default;
};

struct ArrowLabel {
    std::string label;
    std::string bytes;
};

// Modified arrow keys as Codex names them in hints, longest label first.
const std::vector<ArrowLabel>& arrowLabels();

std::string compact(std::string_view text);

std::optional<Editor> editor(const ScreenLines& lines, std::string_view question,
                             const std::vector<std::string>& options);

// `in` must already be compacted and lowercased.
std::optional<std::string> key(std::string_view labeled, std::string_view in);

std::optional<std::string> navigation(const ScreenLines& lines, bool backward);
std::optional<long long> pendingCount(const ScreenLines& lines);
std::optional<std::string> openKey(const ScreenLines& lines);

// A row with " submit" and "skip", or the newer footer ("enter to submit"),
// among the last `depth` lines: some question of a request is showing.
bool questionFooterShown(const ScreenLines& lines, int depth);

}  // namespace tarnwick::CodexQuestionScreen
