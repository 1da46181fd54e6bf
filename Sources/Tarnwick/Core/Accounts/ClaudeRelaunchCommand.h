#pragma once
// The shell line that starts a pane's Claude agent again under another
// account on the same conversation: which of the running agent's flags may
// be carried over, the line to type and its masked form for display, and
// the checks the line passes before it is typed. Pure; any thread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick {

class ClaudeRelaunchCommand {
public:
    ClaudeRelaunchCommand() = delete;

    struct Parsed {
        std::string argv0;               // "claude" or an absolute path ending in "/claude"
        std::vector<std::string> flags;  // each followed by its values as separate elements
        bool operator==(const Parsed&) const = default;
    };

    struct Built {
        std::string command;  // typed into the pane
        std::string display;  // the same with flag values masked
        bool operator==(const Built&) const = default;
    };

    struct Rejection {
        enum class Kind {
            argv0,
            unknownFlag,
            positional,
            inlineJSON,
            missingValue,
            unsafeText,
            emptyArgv,
            worktree,
            oneShot,
            doubleDash,
        };
        Kind kind;
        std::string payload;  // empty for the kinds without one
        std::string description() const;
        bool operator==(const Rejection&) const = default;
    };

    static const std::map<std::string, Rejection::Kind, std::less<>>& rejectedFlags();
    static const std::set<std::string, std::less<>>& droppedValueless();
    static const std::set<std::string, std::less<>>& droppedValued();
    static const std::set<std::string, std::less<>>& droppedOptionalValue();
    static const std::set<std::string, std::less<>>& valuelessFlags();
    static const std::set<std::string, std::less<>>& valuedFlags();
    static const std::set<std::string, std::less<>>& pathOnlyFlags();
    static const std::set<std::string, std::less<>>& variadicFlags();
    static const std::set<std::string, std::less<>>& displayVisibleValues();

    // `argv`: the running agent's whole argument vector, executable first.
    static std::variant<Parsed, Rejection> parse(const std::vector<std::string>& argv);
    // A session id is written into the line unquoted, so only the shape
    // conversation ids have is accepted; any other gives an `unsafeText`
    // rejection with the reason "id" instead of a line.
    static std::variant<Built, Rejection> build(const Parsed& parsed, const std::string& cwd,
                                                const std::optional<std::string>& sessionId,
                                                const std::optional<std::string>& targetRawDir);
    static std::optional<Rejection> injectionCheck(std::string_view line);
};

}  // namespace tarnwick
