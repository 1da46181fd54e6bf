#pragma once
// The rules of the pane's "ask in plain words" bar, without widgets: when the
// trigger character opens it, where it sits and how tall it is, which backend
// a click on its sprite moves to, what its hint says when a request gave
// nothing, and whether a returned command may be typed at the prompt.
// Pure; main thread in practice.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::aiinvoke {

// The input row, the gap above it and the tallest answer shown.
inline constexpr int rowHeight = 38;
inline constexpr int answerGap = 12;
inline constexpr int maxAnswerHeight = 96;
// Side and bottom margin of the bar inside the pane, and its least width.
inline constexpr int margin = 8;
inline constexpr int minWidth = 120;
// The field never gets narrower than this, and keeps this gap to its anchor.
inline constexpr int fieldX = 36;
inline constexpr int fieldMinWidth = 40;
inline constexpr int fieldGap = 8;

struct TriggerState {
    bool enabled = true;                // "aiInvoke"
    std::string trigger = "#";          // its first character
    std::string backend = "auto";       // "aiInvokeBackend"
    bool cloudSuggest = false;          // "cloudSuggest"
    std::optional<std::string> mirror;  // the typed line, none when untracked
    bool shellForeground = false;
    bool composing = false;  // an input method holds marked text
    bool secretInput = false;
    bool alternateScreen = false;
};

// Whether this insertion opens the bar instead of reaching the shell: it is
// exactly the trigger, at an empty tracked prompt of the shell itself, with
// nothing composing, no password asked, the normal screen shown, and a
// backend that may answer.
bool shouldOpen(std::string_view inserted, const TriggerState& state);

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// 38 without an answer; with one, the answer (at most 96) above the row.
int desiredHeight(int answerHeight, bool hasAnswer);
// Bottom of the view (Qt's y grows downward): 8 points from each side and
// the bottom edge, at least 120 wide, growing upward with its answer.
Rect placement(int viewWidth, int viewHeight, int barHeight);
// The request field: from x 36 to 8 points left of the hint (or of the
// spinner when the hint is empty), never narrower than 40.
int fieldWidth(int anchorLeft);

// The backends a click may choose, in the fixed order claude, cloud, codex.
std::vector<std::string> availableBackends(bool claude, bool cloud, bool codex);
// The entry after `current`, wrapping; the first when `current` is not
// listed; none when nothing is available.
std::optional<std::string> nextBackend(const std::vector<std::string>& available, const std::string& current);

// The hint of a request that gave nothing: a text key and, for the cloud's
// server errors, the status to format into it.
struct FailureHint {
    std::string key;
    std::optional<int> status;
    bool operator==(const FailureHint&) const = default;
};
FailureHint failureHint(bool cloud, std::optional<int> httpStatus);

// A returned command is typed at the prompt only when no destructive
// pattern matches it; otherwise it is shown as an answer, not one Return
// away from running.
bool mayTypeCommand(std::string_view command);

}  // namespace tarnwick::aiinvoke
