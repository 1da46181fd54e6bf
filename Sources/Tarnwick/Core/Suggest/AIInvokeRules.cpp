/*
 * Each function decides from its arguments and constants alone, so the caller gathers the state
 * and carries out the answer. The bar's geometry is chained: the height from desiredHeight goes
 * into placement, which pins the bottom edge.
 */
#include "Tarnwick/Core/Suggest/AIInvokeRules.h"

#include <QString>
#include <algorithm>

#include "Tarnwick/Core/Secrets/CommandSafety.h"

namespace tarnwick::aiinvoke {

namespace {

// The first character as the user sees it (a surrogate pair stays whole).
QString firstCharacter(const std::string& text) {
    const QString s = QString::fromStdString(text);
    if (s.isEmpty()) return QStringLiteral("#");
    return s.left(s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1);
}

}  // namespace

// The whole insertion must equal the trigger's first character: with the trigger "#a", "#" opens
// the bar and "##" does not. An empty trigger counts as "#".
bool shouldOpen(std::string_view inserted, const TriggerState& state) {
    if (!state.enabled) return false;
    if (QString::fromUtf8(inserted.data(), static_cast<qsizetype>(inserted.size())) != firstCharacter(state.trigger))
        return false;
    if (state.backend == "cloud" && !state.cloudSuggest) return false;
    // An untracked line refuses just as a typed one does, since nothing then shows that the prompt
    // is empty.
    if (!state.mirror || !state.mirror->empty()) return false;
    if (!state.shellForeground) return false;
    if (state.composing) return false;
    if (state.secretInput) return false;
    return !state.alternateScreen;
}

int desiredHeight(int answerHeight, bool hasAnswer) {
    if (!hasAnswer) return rowHeight;
    // An answer 200 high is cut to 96, giving 96 + 38 + 12 = 146.
    return std::min(answerHeight, maxAnswerHeight) + rowHeight + answerGap;
}

Rect placement(int viewWidth, int viewHeight, int barHeight) {
    const int width = std::max(viewWidth - 2 * margin, minWidth);
    // In a view 600 high, a bar of 38 starts at y 554; a taller bar moves y up while its bottom
    // stays at 592.
    return {margin, viewHeight - barHeight - margin, width, barHeight};
}

// An anchor at 300 leaves 300 - 8 - 36 = 256.
int fieldWidth(int anchorLeft) { return std::max(anchorLeft - fieldGap - fieldX, fieldMinWidth); }

std::vector<std::string> availableBackends(bool claude, bool cloud, bool codex) {
    std::vector<std::string> list;
    if (claude) list.emplace_back("claude");
    if (cloud) list.emplace_back("cloud");
    if (codex) list.emplace_back("codex");
    return list;
}

std::optional<std::string> nextBackend(const std::vector<std::string>& available, const std::string& current) {
    if (available.empty()) return std::nullopt;
    const auto it = std::find(available.begin(), available.end(), current);
    // With a single entry this returns that entry again, so a click changes nothing.
    if (it == available.end() || std::next(it) == available.end()) return available.front();
    return *std::next(it);
}

FailureHint failureHint(bool cloud, std::optional<int> httpStatus) {
    if (!cloud || !httpStatus) return {"ai.noResult", std::nullopt};
    const int status = *httpStatus;
    if (status == 400 || status == 404) return {"ai.serverUnsupported", std::nullopt};
    if (status == 401) return {"ai.signInRequired", std::nullopt};
    if (status == 429) return {"ai.quotaExhausted", std::nullopt};
    if (status >= 500) return {"ai.cloudNotResponding", status};
    // Other statuses, such as 403, get the same hint as a request without any status.
    return {"ai.noResult", std::nullopt};
}

bool mayTypeCommand(std::string_view command) {
    return CommandSafety::classify(command) != CommandSafety::Risk::destructive;
}

}  // namespace tarnwick::aiinvoke
