/*
 * Turns text that programs, folders and branches supply into the short strings a pane shows, and
 * holds a few small helpers beside that. Display text is decoded from UTF-8 one scalar at a time,
 * filtered, limited in length and encoded again; the title, branch and subtitle builders all rest
 * on that path. The helpers remove an agent's status mark, choose where a side pane opens, make
 * random tokens and read the folder out of a directory report. The functions share no state, so
 * they can be called in any order.
 */
#include "Tarnwick/Core/Panes/PaneText.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <string_view>
#include <vector>

#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/Utf8.h"

namespace tarnwick::panes {

namespace {

// Decodes one scalar at `i`; nullopt (and one byte consumed) when invalid.
std::optional<char32_t> decode(const std::string& s, std::size_t& i) {
    // Needs i < s.size(). Every path out moves `i` on by at least one byte, which is what ends the
    // callers' loops.
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07;
    else {
        ++i;
        return std::nullopt;
    }
    if (i + len > s.size()) {
        ++i;
        return std::nullopt;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Just the lead byte is skipped, so the byte that broke the sequence is decoded
            // afresh: E2 41 42 loses E2 and still yields "AB".
            ++i;
            return std::nullopt;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The least scalar that needs each length, indexed by `len`; the first two entries are
    // fillers. It rejects overlong forms: C0 AF decodes to 0x2F, below 0x80. Surrogates and values
    // past 0x10FFFF are refused with them.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += len;
    return cp;
}

void append(std::string& out, char32_t cp) { tarnwick::base::appendUtf8(out, cp); }

// Invalid bytes are left out, so text that is not empty can still give an empty result.
std::u32string scalars(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();)
        if (auto cp = decode(s, i)) out += *cp;
    return out;
}

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) append(out, c);
    return out;
}

bool dropped(char32_t c) {
    // Tab and newline fall in the first range and vanish without leaving a space: "a\tb" becomes
    // "ab".
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
    // Marks and overrides that reorder the text after them.
    if (c == 0x061C || c == 0x200E || c == 0x200F) return true;
    if (c >= 0x202A && c <= 0x202E) return true;
    return c >= 0x2066 && c <= 0x2069;
}

bool isSpaceSeparatorOrTab(char32_t c) {
    return c == U'\t' || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string lastComponent(const std::string& path) {
    // Trailing slashes go first, so "/usr/src/" gives "src" and not an empty name; "/" stays as it
    // is.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos || p == "/") return p;
    return p.substr(slash + 1);
}

// Sanitised as `sanitizedTitle`, without the white space at either end
// (programs pad their titles to a width), cut after trimming.
std::string trimmedTitle(const std::string& text) {
    std::u32string kept;
    for (std::size_t i = 0; i < text.size();) {
        auto cp = decode(text, i);
        if (cp && !dropped(*cp)) kept += *cp;
    }
    // Padding does not use up the limit: 300 spaces followed by "vim" give "vim", where
    // `sanitizedTitle` would return 256 spaces.
    std::u32string_view view(kept);
    while (!view.empty() && isSpaceSeparatorOrTab(view.front())) view.remove_prefix(1);
    while (!view.empty() && isSpaceSeparatorOrTab(view.back())) view.remove_suffix(1);
    return utf8(view.substr(0, maxTitleCharacters));
}

}  // namespace

std::string sanitizedTitle(const std::string& text) {
    std::string out;
    std::size_t kept = 0;
    // The limit counts scalars, not bytes, so the result can take up to 1024 bytes. Dropped
    // characters do not count towards it, and reading stops as soon as it is reached.
    for (std::size_t i = 0; i < text.size() && kept < maxTitleCharacters;) {
        auto cp = decode(text, i);
        if (!cp || dropped(*cp)) continue;
        append(out, *cp);
        ++kept;
    }
    return out;
}

std::string abbreviatingHome(const std::string& path, const std::string& home) {
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // With "/" as home, the root folder itself would be shown as "~".
    if (h.empty() || h == "/") return path;
    if (path == h) return "~";
    // The size test comes first so that a character exists after the prefix to compare. For home
    // /home/al, /home/al/src becomes "~/src".
    if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
        return "~" + path.substr(h.size());
    return path;
}

// The choice is made before sanitising and is final: an `oscTitle` of nothing but control
// characters gives an empty title, not the next source.
std::string displayTitle(const TitleSources& s) {
    if (s.customName) return trimmedTitle(*s.customName);
    if (s.oscTitle) return trimmedTitle(*s.oscTitle);
    if (s.lastCommand) return trimmedTitle(*s.lastCommand);
    if (s.foregroundProcess) return trimmedTitle(*s.foregroundProcess);
    if (s.cwd) return trimmedTitle(lastComponent(*s.cwd));
    return trimmedTitle(s.title);
}

std::string branchText(const BranchState& state) {
    if (!state.branch) return {};
    // The name is cut before the marks are added, so a very long branch name still shows its "*"
    // and its counts.
    std::string out = sanitizedTitle(*state.branch);
    if (state.dirty) out += "*";
    if (state.ahead > 0) out += " \u2191" + std::to_string(state.ahead);
    if (state.behind > 0) out += " \u2193" + std::to_string(state.behind);
    return out;
}

std::string TerminalSubtitle::plain() const {
    std::string out = folder;
    if (branch) {
        if (!out.empty()) out += " \u00B7 ";
        out += *branch;
    }
    return out;
}

TerminalSubtitle terminalSubtitle(const std::optional<std::string>& cwd, const std::string& home,
                                  const BranchState& state) {
    TerminalSubtitle s;
    // Home is shortened on the raw path first, so the comparison sees the real bytes and the
    // length limit applies to the shorter text.
    if (cwd) s.folder = sanitizedTitle(abbreviatingHome(*cwd, home));
    if (state.branch) s.branch = branchText(state);
    return s;
}

std::string strippingAgentTitleMarker(const std::string& title) {
    if (title.empty()) return title;
    const std::u32string s = scalars(title);
    if (s.empty()) return title;
    static constexpr std::u32string_view marks = U"✢✶✻✽◐◓◑◒✳·⏺∗*✦⏲◇✋";
    const char32_t first = s[0];
    const bool marker = (first >= 0x2800 && first <= 0x28FF) || marks.find(first) != std::u32string_view::npos;
    // Without a marker the caller's bytes come back untouched, invalid ones included; a stripped
    // title is encoded anew without them.
    if (!marker) return title;
    std::size_t restAt = 1;
    // A variation selector belongs to the glyph before it.
    while (restAt < s.size() && (s[restAt] == 0xFE0E || s[restAt] == 0xFE0F)) ++restAt;
    std::u32string_view rest(s);
    rest.remove_prefix(restAt);
    // The space is what tells a status mark from a title's own first character: "* notes" becomes
    // "notes", while "*notes" is kept whole. A mark followed by spaces alone gives an empty
    // string.
    if (rest.empty() || (rest[0] != 0x20 && rest[0] != 0x3000)) return title;
    while (!rest.empty() && isSpaceSeparatorOrTab(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && isSpaceSeparatorOrTab(rest.back())) rest.remove_suffix(1);
    return utf8(rest);
}

std::string contentSplitDirection(bool terminal, bool wide, int cols, int rows, int minCols, int minRows) {
    if (!terminal) return wide ? "right" : "down";
    if (cols < 1 || rows < 1) return "down";
    // Wide enough to halve. With minimums of 40 columns and 10 rows, a 100x30 pane gives "right"
    // when `wide` and otherwise "down", since 15 rows remain. At 100x15 half the height is 7, so
    // it falls back to "right"; at 100x8 it is "tab".
    if (cols / 2 >= minCols) {
        if (wide) return rows >= minRows ? "right" : "tab";
        if (rows / 2 >= minRows) return "down";
        return rows >= minRows ? "right" : "tab";
    }
    // Halving the width would leave too little, so the full width must suffice for a split
    // downwards: 60 columns pass a minimum of 40, 30 do not.
    if (cols < minCols) return "tab";
    return rows / 2 >= minRows ? "down" : "tab";
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        // One call may deliver fewer bytes than asked, or be interrupted by a signal, so the loop
        // goes on from `got` until the buffer is full.
        const ssize_t n = ::getrandom(buf.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : buf) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

namespace {

bool reportTextEqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads `b` for as long as `a` lasts. The casts
    // matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Read as bytes, not through a Unicode URL type: a folder whose name is not
// UTF-8 (%FF) must come out as the same bytes, not as U+FFFD.
std::optional<std::string> localDirectoryFromReport(const std::string& report, const std::string& ownHost) {
    if (report.empty()) return std::nullopt;
    // A bare path is taken literally; a "%20" in it is not decoded.
    if (report[0] == '/') return report;
    constexpr std::string_view scheme = "file://";
    if (report.size() < scheme.size() ||
        !reportTextEqualsIgnoringCase(std::string_view(report).substr(0, scheme.size()), scheme))
        return std::nullopt;
    const std::string_view rest = std::string_view(report).substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // An empty `ownHost`, which `ownHostName` gives on failure, matches no named host, so then
    // just an empty host or "localhost" is accepted.
    if (!host.empty() && !reportTextEqualsIgnoringCase(host, "localhost") &&
        !reportTextEqualsIgnoringCase(host, ownHost))
        return std::nullopt;
    // A query or fragment is not part of the folder.
    const std::string_view encoded = rest.substr(slash, rest.find_first_of("?#", slash) - slash);
    auto path = base::unescapeBytes(encoded);
    // No folder holds a NUL; the name would be cut short at the first one.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::string ownHostName() {
    // The array starts zeroed and its last byte is withheld from the call, so the name ends in a
    // NUL even if it was truncated.
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

}  // namespace tarnwick::panes
