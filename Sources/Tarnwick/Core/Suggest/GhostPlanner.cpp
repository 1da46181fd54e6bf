/*
 * Decides what the inline suggestion does for one refresh, as a chain of early returns whose order
 * is the policy: a suggestion that should stay, then reasons to hide, then the completion list,
 * then a single ghost. planGhost keeps no state of its own; it reads the facts, asks the sources,
 * and writes only to the menu model it is given. PaneSuggestSources forwards those questions to
 * the shared services, and splitGhost divides a ghost when it is accepted.
 */
#include "Tarnwick/Core/Suggest/GhostPlanner.h"

#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/Suggest/GhostText.h"
#include "Tarnwick/Core/Suggest/ShellGhostPolicy.h"
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"

namespace tarnwick {

std::string_view telemetryName(GhostSource source) {
    switch (source) {
        case GhostSource::mirror: return "mirror";
        case GhostSource::nextCommand: return "next";
        case GhostSource::failureRule: return "failure";
        case GhostSource::agentReply: return "agentReply";
    }
    // Reached only by a value outside the enumerators; without a default case a compiler can warn
    // when a new source has no name.
    return "mirror";
}

std::optional<std::string> PaneSuggestSources::history(std::string_view prefix, const std::optional<std::string>& cwd) {
    return HistoryStore::shared().suggest(prefix, cwd);
}

std::vector<Completions::Candidate> PaneSuggestSources::candidates(std::string_view line,
                                                                   const std::optional<std::string>& cwd) {
    return Completions::candidates(line, cwd);
}

bool PaneSuggestSources::prefersContext(std::string_view line) { return Completions::prefersContext(line); }

bool PaneSuggestSources::suspectsSecret(std::string_view text) { return SecretGuard::suspectsSecret(text); }

bool PaneSuggestSources::isDestructive(std::string_view line) {
    return CommandSafety::classify(line) == CommandSafety::Risk::destructive;
}

bool PaneSuggestSources::yieldInlineGhost() { return ShellGhostPolicy::yieldInlineGhost(); }

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

GhostPlan planGhost(const GhostFacts& f, SuggestSources& sources, CompletionMenuModel& menu) {
    using Action = GhostPlan::Action;
    // An agent's proposed reply outlives the shell being out of front.
    if (!f.shellForeground && f.source == GhostSource::agentReply && f.ghostText) return {Action::keep};
    if (!f.shellForeground || !f.ghostEnabled || f.secretInput || f.disabledForSession) return {Action::hide};
    if (f.source == GhostSource::failureRule && f.ghostText && f.mirror && f.mirror->empty() && !f.composing)
        return {Action::keep};
    // Past this line the mirror holds at least one character, which the dereference below and
    // line.back() rely on.
    if (!f.mirror || f.mirror->empty() || f.composing) return {Action::nothingTyped};
    const std::string& line = *f.mirror;
    if (sources.suspectsSecret(line)) return {Action::hide};

    std::vector<Completions::Candidate> candidates = sources.candidates(line, f.cwd);
    // Neither the list nor the ghost ever offers a secret or a destructive command.
    std::erase_if(candidates, [&](const Completions::Candidate& c) {
        return sources.suspectsSecret(c.completedLine) || sources.isDestructive(c.completedLine);
    });
    const bool hasBlank = line.find_first_of(" \t") != std::string::npos;
    if (f.menuEnabled && candidates.size() >= 2 && hasBlank) {
        menu.update(std::move(candidates), line, f.cwd);
        GhostPlan plan{Action::menu};
        // After "git " the list shows without a ghost, while after "git c" the first row's rest is
        // drawn, unless the shell draws its own; a selected row is drawn in either case.
        if (menu.hasSelection()) {
            plan.menuRow = menu.index;
        } else if (!isBlank(line.back()) && !sources.yieldInlineGhost()) {
            plan.menuRow = 0;
        }
        if (plan.menuRow) plan.ghost = menu.remainder(*plan.menuRow, f.mirror);
        return plan;
    }
    if (sources.yieldInlineGhost()) return {Action::hide};

    std::optional<std::string> chosen;
    const std::optional<std::string> fromHistory = sources.history(line, f.cwd);
    if (candidates.empty()) {
        chosen = fromHistory;
    } else if (sources.prefersContext(line) || !fromHistory) {
        chosen = candidates.front().completedLine;
    } else {
        chosen = fromHistory;
    }
    // A ghost is a pure suffix: "git st" with "git status" draws "atus"; a suggestion that
    // rewrites or merely equals the typed line is refused.
    if (!chosen || !chosen->starts_with(line) ||
        CommandLineMirror::characterCount(*chosen) <= CommandLineMirror::characterCount(line))
        return {Action::hide};
    // The history suggestion did not pass through the candidate filter, so the choice is checked
    // here.
    if (sources.isDestructive(*chosen) || sources.suspectsSecret(*chosen)) return {Action::hide};
    return {Action::draw, chosen->substr(line.size()), *chosen};
}

// With `word` set, "status -s" splits into "status" and " -s"; the next accept then takes " -s"
// whole, its leading blank included.
GhostAccept splitGhost(const std::string& ghost, bool word) {
    std::string piece = word ? GhostText::firstComponent(ghost) : ghost;
    std::string rest = ghost.substr(piece.size());
    return {std::move(piece), std::move(rest)};
}

}  // namespace tarnwick
