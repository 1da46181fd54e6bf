#pragma once
// The records of the agent command line: one request line from the tool, one
// response line from the application. An absent optional is its own state
// (an absent `done` is not false).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::cliproto {

struct CLIRequest {
    std::int64_t v = 0;  // protocol version; senders put 1
    std::string cmd{};   // "list", "split", "run", ..., "browser.<verb>"
    std::optional<std::string> token{};          // caller's pane token
    std::optional<std::string> codexThreadId{};  // caller's Codex thread
    std::optional<std::string> pane{};           // target pane ("self" or an id)
    std::optional<std::string> from{};           // split: pane to split from
    std::optional<std::string> dir{};            // split: placement
    std::optional<std::string> cwd{};            // split: working directory
    std::optional<bool> focus{};                 // split: bring to front
    std::optional<std::string> command{};        // run: command line
    std::optional<std::string> match{};          // run, wait, browser.console
    std::optional<bool> done{};                  // run, wait: wait for the finish
    std::optional<std::int64_t> timeoutMs{};     // run, wait
    std::optional<std::int64_t> lines{};         // read
    std::optional<bool> lastCommand{};           // read
    std::optional<std::string> url{};            // browser.open, browser.goto
    std::optional<std::string> js{};             // browser.eval
    std::optional<std::string> device{};         // preset id, optionally "-landscape"
    std::optional<std::string> ref{};            // browser.click, browser.type
    std::optional<std::string> text{};           // browser.type
    std::optional<std::string> key{};            // browser.press
    bool operator==(const CLIRequest&) const = default;
};

struct CLIPaneInfo {
    std::string id{};  // "-" when the pane has none
    std::string title{};
    std::string cwd{};  // home-relative under the home folder
    bool agent = false;
    bool recovered = false;
    bool busy = false;
    std::optional<std::string> fgProcess{};
    std::optional<std::string> kind{};  // "terminal", "browser", "agent-tree", ...; absent from older peers
    bool operator==(const CLIPaneInfo&) const = default;
};

struct CLIResponse {
    std::int64_t v = 0;
    bool ok = false;
    std::optional<std::string> error{};    // a CLIErrorToken wire string (or an unknown one)
    std::optional<std::string> message{};  // for people
    std::optional<std::string> pane{};
    std::optional<std::vector<CLIPaneInfo>> panes{};
    std::optional<std::string> text{};
    std::optional<bool> truncated{};
    std::optional<std::string> matched{};
    std::optional<bool> done{};
    std::optional<std::int64_t> exit{};
    std::optional<std::string> method{};  // "marks" or "fg"
    std::optional<std::string> url{};
    std::optional<std::string> title{};
    std::optional<std::string> path{};
    std::optional<bool> handoff{};
    bool operator==(const CLIResponse&) const = default;
};

}  // namespace tarnwick::cliproto
