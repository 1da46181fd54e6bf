#pragma once
// What a click on terminal text refers to: an OSC 8 link, a web address, or
// an existing file or folder. Terminal text hides paths well: the terminal
// wraps them, an agent's text interface re-wraps them inside its box, prose
// glues them to Chinese or Japanese text, and annotations such as ":42:7" or
// "(line 12)" follow them. The chain below tries each reading in turn and
// prefers a file to a folder at every step. Reads the screen through
// `TuiScreen` and the file system directly; keeps nothing between calls.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Links/TuiLineJoin.h"

namespace tarnwick::links {

// Every resolution looks at most this many folder entries below a root.
inline constexpr int resolveScanLimit = 20000;
// Candidates tried per source text for a path glued to prose.
inline constexpr int embeddedCandidateLimit = 48;
// Paths with spaces are bridged over windows of 2 to this many tokens.
inline constexpr int bridgedTokenLimit = 4;

struct LinkURL {
    enum class Kind { web, file };
    Kind kind = Kind::file;
    std::string text;  // the web address as printed, or the file's absolute path
    bool operator==(const LinkURL&) const = default;
};

struct LinkTarget {
    std::string token;  // the text the link was recognised as
    LinkURL url;
    bool operator==(const LinkTarget&) const = default;
};

// The space-delimited token under the pointer and the index (in characters)
// of the pointer's character inside it.
struct PointerTokenSpan {
    std::string text;
    int tapped = 0;
    bool operator==(const PointerTokenSpan&) const = default;
};

struct Cell {
    int row = 0;
    int col = 0;
    bool operator==(const Cell&) const = default;
};

// The cell under a point of the view (y grows downward); nothing before the
// view has a cell size.
std::optional<Cell> cellAt(double x, double y, double cellWidth, double cellHeight);

// The prefixes of `s` cut before each annotation separator ("(", ":", "、"…),
// longest first; the first character is never a cut point.
std::vector<std::string> annotationTrimmedCandidates(std::string_view s);
// The second ":"-piece of a token as a positive line number: "a.ts:42:7" is 42.
std::optional<int> lineNumber(std::string_view token);
// Trims blanks and one pair of matching quotes around a candidate.
std::string cleanCandidate(std::string_view candidate);

std::optional<PointerTokenSpan> pathTokenSpan(const TuiScreen& screen, int row, int col, int cols);

struct Resolution {
    std::vector<std::string> roots;  // the pane's folder, or none
    bool searchDescendants = false;  // look below the roots (clicks do, hovering does not)
};

bool isExistingDirectory(const std::string& path);
// The resolver, then each annotation-trimmed prefix (files only).
std::optional<std::string> resolveWithAnnotations(std::string_view s, const Resolution& how, bool allowDirectory);
// A cleaned candidate resolved with the annotation fallback.
std::optional<std::string> resolveExistingFile(std::string_view raw, const Resolution& how, bool allowDirectory);

// An OSC 8 target: http and https as given, a local file: URL or a bare path
// resolved; any other scheme gives nothing.
std::optional<LinkURL> explicitLinkURL(std::string_view raw, const Resolution& how);
// The first path-like part of a token (or of its joined form) that resolves
// to a file; else the first folder.
std::optional<LinkTarget> embeddedLinkTarget(std::string_view raw, int rawTapped,
                                             const std::optional<std::string>& joined, const Resolution& how);
// A path with spaces bridged from neighbouring tokens; files only.
std::optional<LinkTarget> spaceBridgedFileTarget(const TuiScreen& screen, int row, int col, int cols,
                                                 const Resolution& how);

struct LinkQuery {
    int row = 0;
    int col = 0;
    int cols = 0;
    std::optional<std::string> explicitLink;  // the OSC 8 target at the cell
    Resolution how;
};

// The detection chain: an explicit link unless it leads to a folder, a web
// address, the pointer token as a path (through its joined form), a path
// embedded in prose, a path with spaces, then the folders found on the way.
std::optional<LinkTarget> linkTarget(const TuiScreen& screen, const LinkQuery& query);

// Why a link was not opened; the user is told.
enum class LinkRefusal {
    notOpenable,    // not an http or https address, a folder or a plain file
    tooLong,        // over ansiloom::maxOpenedLinkBytes
    desktopFailed,  // the desktop had no program for it, or could not start one
};
// Its name in the driver's answers ("notOpenable", …) and its text's key.
std::string_view refusalName(LinkRefusal refusal);
std::string_view refusalTextKey(LinkRefusal refusal);

// Why a click may not hand the target to the desktop, or nothing when it may:
// http and https addresses, folders, and existing regular files that neither
// run (an executable bit) nor launch something (".desktop" entries), none
// longer than an address can be. Terminal output chooses what lies under the
// pointer, so it must never start a program.
std::optional<LinkRefusal> openRefusal(const LinkURL& url);
bool mayOpen(const LinkURL& url);

}  // namespace tarnwick::links
