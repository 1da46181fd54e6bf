#pragma once
// What the inline suggestion shows for the typed line: kept as it is, hidden,
// the completion list (with a selected or first row's rest as the ghost, or
// without a ghost), or a ghost from history or completions. The services it
// reads sit behind SuggestSources so the rules run without a pane. Secret
// lines and destructive commands are never proposed. No Qt, main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Completion/Completions.h"
#include "Tarnwick/Core/Suggest/CompletionMenuModel.h"

namespace tarnwick {

// Where the inline suggestion came from.
enum class GhostSource { mirror, nextCommand, failureRule, agentReply };
// "mirror", "next", "failure", "agentReply": the suggestion counters' names.
std::string_view telemetryName(GhostSource source);

// The pane services a suggestion is chosen from. Main thread.
class SuggestSources {
public:
    virtual ~SuggestSources() = default;
    virtual std::optional<std::string> history(std::string_view prefix, const std::optional<std::string>& cwd) = 0;
    virtual std::vector<Completions::Candidate> candidates(std::string_view line,
                                                           const std::optional<std::string>& cwd) = 0;
    virtual bool prefersContext(std::string_view line) = 0;
    virtual bool suspectsSecret(std::string_view text) = 0;
    virtual bool isDestructive(std::string_view line) = 0;
    // The shell draws its own suggestions.
    virtual bool yieldInlineGhost() = 0;
};

// The shared history, completions, secret guard, safety patterns and shell policy.
class PaneSuggestSources final : public SuggestSources {
public:
    std::optional<std::string> history(std::string_view prefix, const std::optional<std::string>& cwd) override;
    std::vector<Completions::Candidate> candidates(std::string_view line,
                                                   const std::optional<std::string>& cwd) override;
    bool prefersContext(std::string_view line) override;
    bool suspectsSecret(std::string_view text) override;
    bool isDestructive(std::string_view line) override;
    bool yieldInlineGhost() override;
};

// The view's state when it refreshes.
struct GhostFacts {
    bool shellForeground = true;
    bool ghostEnabled = true;
    bool secretInput = false;
    bool disabledForSession = false;
    bool composing = false;
    bool menuEnabled = true;
    std::optional<std::string> mirror;
    std::optional<std::string> cwd;
    std::optional<std::string> ghostText;
    GhostSource source = GhostSource::mirror;
};

struct GhostPlan {
    enum class Action {
        keep,          // the agent reply or failure rule shown stays
        hide,          // refused
        nothingTyped,  // hidden, with its own log line
        menu,          // the list shows, with `menuRow`'s rest (`ghost`) inline when set
        draw,          // `ghost` (from the typed line) is drawn
    };
    Action action = Action::hide;
    std::optional<std::string> ghost;
    std::string chosen;  // draw: the whole suggested line
    // menu: the row whose rest is drawn; a row without a rest hides it all.
    std::optional<int> menuRow;
    bool operator==(const GhostPlan&) const = default;
};

// Runs the refresh rules; a menu plan has updated `menu` (rows, selection).
GhostPlan planGhost(const GhostFacts& facts, SuggestSources& sources, CompletionMenuModel& menu);

// The part of a ghost an accept types, and what stays shown after it.
struct GhostAccept {
    std::string piece;
    std::string rest;
    bool operator==(const GhostAccept&) const = default;
};
GhostAccept splitGhost(const std::string& ghost, bool word);

}  // namespace tarnwick
