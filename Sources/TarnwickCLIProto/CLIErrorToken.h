#pragma once
// The closed set of failure reasons of the agent command line: the wire string
// a failed response carries in `error`, and the exit status a command-line
// client reports for it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::cliproto {

enum class CLIErrorToken {
    off,              // the feature is switched off in the settings
    notInPane,        // the caller is not in a pane of the application
    notOwned,         // the target is not the caller's to drive
    notFound,         // no pane answers to the name
    ambiguous,        // several panes answer to the name
    busy,             // the target is busy
    starting,         // the new pane's process has not started yet
    runInFlight,      // a run is already in flight in the target
    userTyping,       // the user is typing in the target
    notAtPrompt,      // the target's shell is not at its prompt
    secretInput,      // the target is taking secret input
    ptyStateUnknown,  // the target's pty cannot be probed
    unsafeCommand,    // the command text is refused for typing
    replaying,        // the target is still replaying earlier output
    watcherLimit,     // too many waits watch the target
    noMarks,          // no completed command output (no prompt marks)
    noRun,            // no run is recorded for the target
    exited,           // the target's process has exited
    modal,            // a modal dialog is open
    callerRace,       // a race with the caller was detected
    notBrowser,       // the target is not a browser pane
    navFailed,        // the navigation failed
    evalFailed,       // the page script failed or was refused
    notRenderable,    // the page cannot be rendered
    unavailable,      // what the command needs is unavailable
    refused,          // the request was refused
    io,               // an input or output step failed
    timeout,          // a time limit ran out
    versionMismatch,  // the peer speaks another protocol version
    malformed,        // undecodable request or unknown command
};

// Every token in declaration order.
inline constexpr std::array<CLIErrorToken, 30> allErrorTokens = {
    CLIErrorToken::off,           CLIErrorToken::notInPane,       CLIErrorToken::notOwned,
    CLIErrorToken::notFound,      CLIErrorToken::ambiguous,       CLIErrorToken::busy,
    CLIErrorToken::starting,      CLIErrorToken::runInFlight,     CLIErrorToken::userTyping,
    CLIErrorToken::notAtPrompt,   CLIErrorToken::secretInput,     CLIErrorToken::ptyStateUnknown,
    CLIErrorToken::unsafeCommand, CLIErrorToken::replaying,       CLIErrorToken::watcherLimit,
    CLIErrorToken::noMarks,       CLIErrorToken::noRun,           CLIErrorToken::exited,
    CLIErrorToken::modal,         CLIErrorToken::callerRace,      CLIErrorToken::notBrowser,
    CLIErrorToken::navFailed,     CLIErrorToken::evalFailed,      CLIErrorToken::notRenderable,
    CLIErrorToken::unavailable,   CLIErrorToken::refused,         CLIErrorToken::io,
    CLIErrorToken::timeout,       CLIErrorToken::versionMismatch, CLIErrorToken::malformed,
};

// The wire string, such as "not-in-pane".
std::string_view rawValue(CLIErrorToken token);
// Exact, case-sensitive match of a wire string; anything else gives nothing.
std::optional<CLIErrorToken> errorTokenFromRaw(std::string_view raw);
// 1 for most tokens, 3 for unavailable/refused/io, 4 for timeout, 5 for
// version-mismatch and malformed. 0 and 2 belong to no token.
std::int32_t exitCode(CLIErrorToken token);

// A token as JSON: a single string holding its wire string.
std::string encodeErrorToken(CLIErrorToken token);
// Nothing unless the text is a JSON string holding one of the wire strings.
std::optional<CLIErrorToken> decodeErrorToken(std::string_view json);

}  // namespace tarnwick::cliproto
