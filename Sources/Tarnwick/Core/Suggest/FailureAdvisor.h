#pragma once
// Proposes one fix for a failed shell command from local rules: a package to
// install, a script or file name one edit away, a port to look up, a program
// to make executable, a path to quote, an upstream to set, a tool's own
// correction, a mistyped command name. Nothing leaves the machine. Every
// proposal passes the safety gate before it is offered.
//
// Main thread only: the rules read the history store and the command index.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick/Core/Suggest/CommandIndex.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"

namespace tarnwick {

class HistoryStore;

struct FailureSuggestion {
    std::string text;  // the command line to offer
    std::string why;   // one line in the user's language
    double confidence = 0;
    bool operator==(const FailureSuggestion&) const = default;
};

// The command index and its text operations are this advisor's members too.
class FailureAdvisor : public CommandIndex {
public:
    FailureAdvisor() = delete;

    // A manifest larger than this is not a project's package.json.
    static constexpr std::size_t maxManifestBytes = 999'999;
    static constexpr std::size_t maxLineBytes = 512;

    // Command name to the Homebrew formula that installs it.
    static const std::map<std::string, std::string>& brewFormulaByCommand();

    // The first rule's suggestion that passes the gate, or none.
    static std::optional<FailureSuggestion> advise(const CommandOutcome& outcome);
    static std::optional<FailureSuggestion> advise(const CommandOutcome& outcome, HistoryStore& history);

    // Whether a fix found elsewhere (the cloud) is vouched for by the
    // history, by the tool's own proposal, or as a near known command name.
    static bool verifyCorrection(std::string_view candidate, std::string_view failed, std::string_view output);
    static bool verifyCorrection(std::string_view candidate, std::string_view failed, std::string_view output,
                                 HistoryStore& history);

    // Safe, one clean line of at most 512 bytes, and one command unless only
    // the command name changed.
    static bool passesGate(const FailureSuggestion& suggestion, const CommandOutcome& outcome);

    // "pnpm", "yarn", "bun" or "npm", from the lock file in `cwd`.
    static std::string packageManager(const std::string& cwd);
    // An executable file of that name in a folder of $PATH.
    static bool commandExists(std::string_view name);
};

}  // namespace tarnwick
