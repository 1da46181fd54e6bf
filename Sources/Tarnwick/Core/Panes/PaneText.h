#pragma once
// The texts a pane shows: its one title, the folder and branch of its
// subtitle, the agent status glyph removed from saved names. Program titles
// and directories come from the programs in the pane, so every text that
// reaches a header, a sidebar row or the window title passes `sanitizedTitle`.

#include <optional>
#include <string>

namespace tarnwick::panes {

// Longest title kept, in characters: a header or a row shows far less, and a
// program can set megabytes.
inline constexpr std::size_t maxTitleCharacters = 256;

// Drops control characters (C0, DEL, C1) and the bidirectional overrides and
// isolates that would reorder what follows them; invalid UTF-8 is dropped
// byte by byte; the result is cut at `maxTitleCharacters`.
std::string sanitizedTitle(const std::string& text);

// `path` with the home folder written as "~", only at a path boundary
// (home /home/al leaves /home/alice alone). An empty home changes nothing.
std::string abbreviatingHome(const std::string& path, const std::string& home);

struct TitleSources {
    std::optional<std::string> customName;
    std::optional<std::string> oscTitle;
    std::optional<std::string> lastCommand;
    std::optional<std::string> foregroundProcess;
    std::optional<std::string> cwd;
    std::string title = "zsh";
};

// The first present of the sources (present even when empty), the folder's
// last component standing for `cwd`; sanitised.
std::string displayTitle(const TitleSources& sources);

struct BranchState {
    std::optional<std::string> branch;
    bool dirty = false;
    int ahead = 0;
    int behind = 0;
};

// "main* ↑2 ↓1": the branch text that follows the branch icon.
std::string branchText(const BranchState& state);

// The terminal subtitle as plain text, the icon left out: "~/src · main*".
// The header draws the icon between the separator and the branch text.
struct TerminalSubtitle {
    std::string folder;                     // empty without a cwd
    std::optional<std::string> branch;      // branchText when on a branch
    std::string plain() const;              // for rows and the tests
};
TerminalSubtitle terminalSubtitle(const std::optional<std::string>& cwd, const std::string& home,
                                  const BranchState& state);

// Removes the status glyph coding agents put before their titles: a Braille
// spinner or one of a fixed set of marks, followed by a space.
std::string strippingAgentTitleMarker(const std::string& title);

// Where a side pane opened from this pane goes: "right", "down" or "tab".
std::string contentSplitDirection(bool terminal, bool wide, int cols, int rows, int minCols, int minRows);

// `bytes` random bytes from the system's cryptographic source as lower-case
// hexadecimal; an empty string when the source fails.
std::string randomHex(std::size_t bytes);

// The directory an OSC 7 report names, when it names one on this machine:
// "file://" with an empty host, "localhost" or `ownHost`, or a bare absolute
// path. A remote shell's report gives nothing.
std::optional<std::string> localDirectoryFromReport(const std::string& report, const std::string& ownHost);

// This machine's host name.
std::string ownHostName();

}  // namespace tarnwick::panes
