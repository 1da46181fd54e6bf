#pragma once
// The shell line that starts a pane's Codex terminal UI again under another
// account's home on the same thread, attached to that home's app-server:
// which arguments carry over, the line itself, and the checks it passes
// before it is typed. Pure; any thread.

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick {

class CodexRelaunchCommand {
public:
    CodexRelaunchCommand() = delete;

    struct Parsed {
        std::vector<std::string> flags;  // a valued flag is followed by its value
        bool operator==(const Parsed&) const = default;
    };

    struct Built {
        std::string command;
        std::string display;  // nothing is masked for Codex: the same text
        bool operator==(const Built&) const = default;
    };

    struct Rejection {
        enum class Kind { unsupportedFlag, unsafeText };
        Kind kind;
        std::string payload;
        std::string description() const;
        bool operator==(const Rejection&) const = default;
    };

    static const std::set<std::string, std::less<>>& unsupportedFlags();
    static const std::set<std::string, std::less<>>& droppedValued();
    static const std::set<std::string, std::less<>>& valuelessFlags();
    static const std::set<std::string, std::less<>>& valuedFlags();

    // `args`: the running Codex's arguments without the executable word.
    static std::variant<Parsed, Rejection> parse(const std::vector<std::string>& args);
    // A thread id is written unquoted, so only the shape of conversation ids
    // is accepted; any other gives an `unsafeText` rejection ("id").
    static std::variant<Built, Rejection> build(const Parsed& parsed, const std::string& cwd,
                                                const std::optional<std::string>& threadId,
                                                const std::optional<std::string>& targetRawDir,
                                                const std::optional<std::string>& defaultRawDir,
                                                const std::string& realCodex, const std::string& remoteSocket);
    static std::optional<Rejection> injectionCheck(std::string_view line);
};

}  // namespace tarnwick
