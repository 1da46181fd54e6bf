/*
 * Generates terminal output of several kinds for benchmarks, repeatable for a given kind, size and
 * seed. makeCorpus seeds one Rng and calls the writer for the kind again and again, ending each
 * piece with CR LF, until the text is long enough; sharedCorpus keeps one finished text per kind.
 * The writers append to the caller's string and draw from that one Rng by reference. The draws
 * form a single sequence, so adding, removing or moving one changes the text that follows it.
 * Column counts in the writers are estimates that only decide when a line is long enough.
 */
#include "Corpus.h"

#include <array>
#include <map>
#include <vector>

#include "Ansiloom/Screen/CharData.h"

namespace tarnwick::bench {

namespace {

// splitmix64: tiny, fast and the same on every platform (unlike the
// standard distributions, whose outputs are left to the library).
class Rng {
public:
    // A seed of zero works as well as another, because next() adds its constant before mixing.
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // The added constant is odd, so the state runs through all 2^64 values before it repeats.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo...hi inclusive
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result is
    // at least 0 and below 1, so a test such as unit() < 0.3 holds in about 30% of draws.
    double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53); }
    // The container must not be empty, since the remainder would divide by zero. The result is a
    // reference into the container, which has to outlive it; the tables passed here are static.
    template <typename C>
    const auto& pick(const C& c) {
        return c[static_cast<std::size_t>(next() % c.size())];
    }

private:
    std::uint64_t state_;
};

// Entries must stay ASCII: the writers take a word's byte length as its column count, and
// asciiLine cuts lines at a byte position. The array size is written out, so a list that is too
// short would be filled up with empty words without an error.
constexpr std::array<std::string_view, 47> words = {
    "the",     "quick",  "brown",     "fox",   "jumps",   "over",    "lazy",   "dog",
    "build",   "test",   "make",      "clean", "error",   "warning", "info",   "debug",
    "src",     "include", "main",     "return", "static", "const",   "void",   "int",
    "char",    "struct", "class",     "public", "private", "template", "typename", "auto",
    "0x1f",    "42",     "3.14",      "/usr/lib/x86_64", "--verbose", "-O2", "[ok]", "(done)",
    "{x}",     "<y>",    "value",     "count", "index",   "buffer",  "line"};

using ansiloom::appendUtf8;

// The inner call reaches the single-scalar overload through the using-declaration above.
// Argument-dependent lookup wouldn't find it, as char32_t belongs to no namespace.
void appendUtf8(std::string& out, std::u32string_view s) {
    for (char32_t c : s) appendUtf8(out, c);
}

// Builds the line apart from out, which already holds earlier lines, so that its own length can be
// measured and cut.
void asciiLine(Rng& rng, std::string& out) {
    const int n = rng.between(60, 200);
    std::string line;
    while (static_cast<int>(line.size()) < n) {
        if (!line.empty()) line += ' ';
        line += rng.pick(words);
    }
    // The loop runs to or past n, and the cut makes the line exactly n bytes, often in the middle
    // of a word.
    line.resize(static_cast<std::size_t>(n));
    out += line;
}

// Parts aren't reset between one another, so attributes pile up: bold set by one part stays on for
// the later ones until the reset at the line's end.
void sgrLine(Rng& rng, std::string& out) {
    const int parts = rng.between(4, 14);
    for (int i = 0; i < parts; ++i) {
        const double kind = rng.unit();
        auto num = [&](int hi) { return std::to_string(rng.between(0, hi)); };
        std::string sgr;
        // The limits are cumulative: 40% indexed foreground, 30% direct foreground, 15% bold on an
        // indexed background and 15% underlined direct foreground.
        if (kind < 0.4)
            sgr = "38;5;" + num(255);
        else if (kind < 0.7)
            sgr = "38;2;" + num(255) + ";" + num(255) + ";" + num(255);
        else if (kind < 0.85)
            sgr = "1;48;5;" + num(255);
        else
            sgr = "4;38;2;" + num(255) + ";" + num(255) + ";" + num(255);
        out += "\x1b[" + sgr + "m";
        out += rng.pick(words);
        out += ' ';
        out += rng.pick(words);
    }
    out += "\x1b[0m";
}

// Holds 2000 Han characters, 500 Hangul syllables and 86 Hiragana. pick is uniform over the 2586
// entries, so about 77% of draws are Han. Each takes three bytes in UTF-8 and is counted as two
// columns.
const std::vector<char32_t>& cjk() {
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> t;
        for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c) t.push_back(c);
        for (char32_t c = 0xAC00; c < 0xAC00 + 500; ++c) t.push_back(c);
        for (char32_t c = 0x3041; c < 0x3097; ++c) t.push_back(c);
        return t;
    }();
    return table;
}

// Holds 79 + 240 = 319 scalars, the upper bounds being excluded. They lie above U+FFFF, so each
// takes four bytes in UTF-8.
const std::vector<char32_t>& emoji() {
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> t;
        for (char32_t c = 0x1F600; c < 0x1F64F; ++c) t.push_back(c);
        for (char32_t c = 0x1F300; c < 0x1F3F0; ++c) t.push_back(c);
        return t;
    }();
    return table;
}

// These marks take no column of their own: they join the letter written just before, so
// unicodeLine counts the pair as one column.
constexpr std::array<char32_t, 6> combining = {0x0301, 0x0300, 0x0308, 0x0327, 0x0303, 0x20DD};
constexpr std::array<std::u32string_view, 7> zwjSequences = {
    U"\U0001F468\u200D\U0001F469\u200D\U0001F467",  // family
    U"\U0001F469\u200D\U0001F4BB",                  // technologist
    U"\U0001F3F3\uFE0F\u200D\U0001F308",            // rainbow flag
    U"\U0001F44D\U0001F3FD",                        // thumbs up with a tone
    U"\U0001F1E9\U0001F1EA",                        // flags
    U"\U0001F1EF\U0001F1F5",
    U"\u2764\uFE0F",  // heart with emoji presentation
};

// Units of five kinds drawn at random: CJK, a letter with a mark, emoji,
// joiner sequences and words. Grouped, a line holds the same units kind by
// kind, so a printer that pays for each change of kind shows it beside the
// mixed line.
void unicodeLine(Rng& rng, std::string& out, bool grouped) {
    std::array<std::string, 5> byKind;
    // Grouped, each kind gets its own buffer; otherwise every kind resolves to out itself. The
    // drawing code below is the same in both modes, so equal Rng states give equal units and only
    // their order in the line differs.
    auto unit = [&](std::size_t kind) -> std::string& { return grouped ? byKind[kind] : out; };
    const int target = rng.between(40, 150);
    int cols = 0;
    while (cols < target) {
        const double r = rng.unit();
        // Cumulative limits again: 45% CJK, 15% marked letters, 15% emoji, 10% joiner sequences
        // and 15% words.
        if (r < 0.45) {
            appendUtf8(unit(0), rng.pick(cjk()));
            cols += 2;
        } else if (r < 0.6) {
            // The literal has eight letters, so the index must stop at 7; 8 would pick its
            // terminating null.
            unit(1) += "aeiouxyz"[rng.between(0, 7)];
            appendUtf8(unit(1), rng.pick(combining));
            cols += 1;
        } else if (r < 0.75) {
            appendUtf8(unit(2), rng.pick(emoji()));
            cols += 2;
        } else if (r < 0.85) {
            appendUtf8(unit(3), rng.pick(zwjSequences));
            cols += 2;
        } else {
            const std::string_view w = rng.pick(words);
            unit(4) += w;
            unit(4) += ' ';
            cols += static_cast<int>(w.size()) + 1;
        }
    }
    // When not grouped the buffers are empty and this adds nothing.
    for (const std::string& units : byKind) out += units;
}

// Text in one script, as CJK prose or an emoji-heavy status line comes:
// long runs of wide scalars of three or four bytes, a little ASCII between.
void scriptLine(Rng& rng, std::string& out) {
    // Drawn once per line and not per character, which is what keeps a line in one script; a
    // quarter of the lines are emoji.
    const bool emojiLine = rng.unit() < 0.25;
    const int target = rng.between(40, 150);
    // Both branches fill two columns, the comma with its space or one wide scalar, so a fixed step
    // is enough.
    for (int cols = 0; cols < target; cols += 2) {
        if (rng.unit() < 0.05)
            out += ", ";
        else
            appendUtf8(out, emojiLine ? rng.pick(emoji()) : rng.pick(cjk()));
    }
}

// --- What tools print: the corpora below take their shapes from real
// programs' output, escapes in the order those programs send them.

std::string num(Rng& rng, int lo, int hi) { return std::to_string(rng.between(lo, hi)); }

// A string already as wide as asked comes back unchanged, never cut: "42" at width 5 gains three
// spaces, "123456" none. Width is counted in bytes, which suits the digits passed here.
std::string padLeft(std::string s, std::size_t width) {
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

// "ESC [ <sgr> m ESC [ K": compilers and grep erase after every colour
// change, so a colour's background would reach the line's end.
std::string elColor(std::string_view sgr) { return "\x1b[" + std::string(sgr) + "m\x1b[K"; }
// An SGR sequence without parameters is a reset. This string is built during static
// initialisation, so a tools corpus must not be requested from another file's static constructor,
// which could run earlier.
const std::string elReset = "\x1b[m\x1b[K";

constexpr std::array<std::string_view, 12> sourceDirs = {
    "src",         "src/core", "src/net",        "lib/util", "include/app", "tests/unit",
    "third_party", "tools",    "src/ui/widgets", "src/io",   "bench",       "src/render/gl"};
constexpr std::array<std::string_view, 14> identifiers = {
    "buffer",  "count",    "index",     "handle_request", "parse_header", "make_unique", "size_t",
    "nullptr", "iterator", "on_resize", "value_type",     "std::string",  "Config",      "connect"};
constexpr std::array<std::string_view, 10> diagnostics = {
    "unused variable",
    "comparison of integer expressions of different signedness",
    "implicit conversion changes signedness",
    "no matching function for call to",
    "expected ';' before",
    "invalid conversion from",
    "control reaches end of non-void function",
    "passing argument 1 discards qualifiers from pointer target type",
    "was not declared in this scope",
    "format specifies type"};

std::string sourcePath(Rng& rng) {
    return std::string(rng.pick(sourceDirs)) + "/" + std::string(rng.pick(identifiers)) +
           (rng.unit() < 0.7 ? ".cpp" : ".h");
}

// Zero words give an empty string, which callers rely on when their lower bound is 0. A separator
// is drawn only from the second word on, a comma in one case of five.
std::string codeWords(Rng& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += rng.unit() < 0.2 ? ", " : " ";
        s += rng.unit() < 0.5 ? rng.pick(identifiers) : rng.pick(words);
    }
    return s;
}

// A compiler's diagnostic: location, severity and message with quoted
// names, the source line and a caret line under the culprit.
void compilerDiagnostic(Rng& rng, std::string& out) {
    // One index selects both the word and its colour, so the two arrays must keep the same order.
    static constexpr std::array<std::string_view, 3> severities = {"error", "warning", "note"};
    static constexpr std::array<std::string_view, 3> severityColors = {"01;31", "01;35", "01;36"};
    const auto severity = static_cast<std::size_t>(rng.between(0, 2));
    const std::string line = num(rng, 1, 2400);
    const int column = rng.between(1, 40);
    out += elColor("01") + sourcePath(rng) + ":" + line + ":" + std::to_string(column) + ":" + elReset + " ";
    out += elColor(severityColors[severity]) + std::string(severities[severity]) + ":" + elReset + " ";
    out += std::string(rng.pick(diagnostics)) + " \u2018" + elColor("01") + std::string(rng.pick(identifiers)) +
           elReset + "\u2019";
    // Index 1 is "warning", the only severity that carries an option name in brackets.
    if (severity == 1) out += " [" + elColor("01;35") + "-W" + std::string(rng.pick(words)) + elReset + "]";
    out += "\r\n";
    // Both strings are kept in variables because the caret line needs their lengths after they
    // have been printed.
    const std::string culprit(rng.pick(identifiers));
    const std::string before = codeWords(rng, rng.between(1, 5));
    out += padLeft(line, 5) + " |   " + before + " " + elColor(severityColors[severity]) + culprit + elReset + " " +
           codeWords(rng, rng.between(0, 4)) + ";\r\n";
    // The fixed prefix is 10 columns wide, like the padded line number and bar above it, so the
    // caret lands under the culprit. With "int count" before "buffer", 9 + 1 spaces follow the
    // prefix, then a caret and five tildes. The identifiers must not be empty, or size() - 1 would
    // wrap around.
    out += "      |   " + std::string(before.size() + 1, ' ') + elColor(severityColors[severity]) + "^" +
           std::string(culprit.size() - 1, '~') + elReset;
}

// A search's hits, file, line number and the match coloured.
void grepHit(Rng& rng, std::string& out) {
    // A hit has five coloured pieces: path, colon, line number, colon and match. Each is opened by
    // two escape sequences and closed by two, so one line carries twenty.
    out += elColor("35") + sourcePath(rng) + elReset + elColor("36") + ":" + elReset + elColor("32") +
           num(rng, 1, 3000) + elReset + elColor("36") + ":" + elReset;
    out += std::string(rng.between(0, 8), ' ') + codeWords(rng, rng.between(1, 4)) + " " + elColor("01;31") +
           std::string(rng.pick(identifiers)) + elReset + " " + codeWords(rng, rng.between(0, 5));
}

// A long listing with colours by file type.
void longListing(Rng& rng, std::string& out) {
    // Colours and modes share the index: 1 is a directory and 3 a link, and the tests on type
    // below depend on that order.
    static constexpr std::array<std::string_view, 5> types = {"", "01;34", "01;32", "01;36", "01;35"};
    static constexpr std::array<std::string_view, 5> modes = {"-rw-r--r--", "drwxr-xr-x", "-rwxr-xr-x", "lrwxrwxrwx",
                                                              "-rw-r--r--"};
    static constexpr std::array<std::string_view, 6> months = {"Jan", "Mar", "May", "Aug", "Oct", "Dec"};
    const auto type = static_cast<std::size_t>(rng.between(0, 4));
    // The size has at most 7 digits and is padded to 8, so the columns after it line up whenever
    // the link counts have equally many digits.
    out += std::string(modes[type]) + " " + num(rng, 1, 12) + " dev  dev " + padLeft(num(rng, 0, 9999999), 8) + " " +
           std::string(rng.pick(months)) + " " + padLeft(num(rng, 1, 28), 2) + " " + padLeft(num(rng, 0, 23), 2) + ":" +
           std::to_string(rng.between(10, 59)) + " ";
    // A directory gets no suffix, and then no number is drawn for one; other names split evenly
    // between the two suffixes.
    const std::string name = std::string(rng.pick(identifiers)) + (type == 1 ? "" : rng.unit() < 0.5 ? ".o" : ".txt");
    // Plain files go out without escapes, so a listing mixes bare and coloured names.
    if (types[type].empty())
        out += name;
    else
        out += "\x1b[0m\x1b[" + std::string(types[type]) + "m" + name + "\x1b[0m";
    if (type == 3) out += " -> ../" + std::string(rng.pick(sourceDirs));
}

// A history graph: hash, branch names and the graph's own colours.
void historyGraph(Rng& rng, std::string& out) {
    static constexpr std::array<std::string_view, 6> graphColors = {"31", "32", "33", "34", "35", "36"};
    const int lanes = rng.between(0, 3);
    // With no lanes the loop adds nothing and the line starts at the star.
    for (int i = 0; i < lanes; ++i) out += "\x1b[" + std::string(rng.pick(graphColors)) + "m|\x1b[m ";
    out += "* \x1b[33m";
    // Seven hex digits make a shortened hash; the index covers the sixteen digits exactly.
    for (int i = 0; i < 7; ++i) out += "0123456789abcdef"[rng.between(0, 15)];
    out += "\x1b[m ";
    if (rng.unit() < 0.2)
        out += "\x1b[33m(\x1b[m\x1b[1;36mHEAD -> \x1b[m\x1b[1;32m" + std::string(rng.pick(words)) +
               "\x1b[m\x1b[33m, \x1b[m\x1b[1;31morigin/" + std::string(rng.pick(words)) + "\x1b[m\x1b[33m)\x1b[m ";
    out += std::string(rng.pick(identifiers)) + ": " + codeWords(rng, rng.between(2, 8));
}

// The shares are 35, 25, 20 and 20%. They count pieces, not lines: a diagnostic spans three lines
// and the others one, so compiler output takes up more of the text than its share suggests.
void toolsLines(Rng& rng, std::string& out) {
    const double r = rng.unit();
    if (r < 0.35)
        compilerDiagnostic(rng, out);
    else if (r < 0.6)
        grepHit(rng, out);
    else if (r < 0.8)
        longListing(rng, out);
    else
        historyGraph(rng, out);
}

// One task's progress line redrawn in place: carriage return, the line, an
// erase of what a longer one left.
void progressLines(Rng& rng, std::string& out) {
    // Style, total and name are drawn once, outside the loop, so the updates read as one task
    // moving on.
    const int style = rng.between(0, 2);
    const int updates = rng.between(4, 30);
    const int total = rng.between(100, 99999);
    const std::string name = std::string(rng.pick(identifiers)) + "-" + num(rng, 0, 9) + "." + num(rng, 0, 30);
    static constexpr std::u32string_view spinner = U"\u280B\u2819\u2839\u2838\u283C\u2834\u2826\u2827\u2807\u280F";
    for (int u = 1; u <= updates; ++u) {
        // Multiplying before dividing keeps the steps fine and makes the last update reach total
        // exactly. The largest product, 99999 * 30, fits easily in an int.
        const int done = total * u / updates;
        const int width = 30;
        // With 4 updates the bar grows to 7, 15, 22 and 30 cells.
        const int filled = width * u / updates;
        if (style == 0) {
            // A rich-text bar: heavy lines in direct colours.
            out += "\r\x1b[2K  \x1b[38;2;249;38;114m";
            for (int i = 0; i < filled; ++i) appendUtf8(out, U'\u2501');
            out += "\x1b[0m\x1b[38;5;237m";
            // The first unfilled cell gets a half line as the tip of the bar. At the last update
            // filled equals width, the loop doesn't run and no tip is drawn.
            for (int i = filled; i < width; ++i) appendUtf8(out, i == filled ? U'\u257A' : U'\u2501');
            // The amounts are held in tenths, so 1234 prints as 123.4.
            out += "\x1b[0m \x1b[32m" + std::to_string(done / 10) + "." + std::to_string(done % 10) + "/" +
                   std::to_string(total / 10) + " kB\x1b[0m \x1b[31m" + num(rng, 1, 900) +
                   " kB/s\x1b[0m eta \x1b[36m0:00:" + padLeft(num(rng, 0, 59), 2) + "\x1b[0m";
        } else if (style == 1) {
            // A build tool's counter and the crate being built.
            out += "\r\x1b[1m\x1b[36m    Building\x1b[0m [";
            // The filled part, the arrow and the rest add up to 31 cells at every step, so the
            // text after the bracket doesn't shift.
            out += std::string(static_cast<std::size_t>(filled), '=') + ">" +
                   std::string(static_cast<std::size_t>(width - filled), ' ');
            out += "] " + std::to_string(u) + "/" + std::to_string(updates) + ": " + name + "\x1b[K";
        } else {
            // A spinner at column 1 and the step it is on.
            out += "\x1b[1G\x1b[0K";
            // Counting starts at 1, so the first frame shown is the second in the table; the
            // remainder returns to the first at update 10.
            appendUtf8(out, spinner[static_cast<std::size_t>(u) % spinner.size()]);
            out += " \x1b[90m" + std::string(rng.pick(words)) + ":\x1b[0m " + name + " " +
                   codeWords(rng, rng.between(1, 4));
        }
    }
}

// Returns bare SGR parameters without the escape or the final "m", so that a background and a
// foreground can be joined in one sequence.
std::string directColor(Rng& rng, bool background) {
    return std::string(background ? "48;2;" : "38;2;") + num(rng, 0, 255) + ";" + num(rng, 0, 255) + ";" +
           num(rng, 0, 255);
}

// An agent's screen redrawn: either the lines of its last frame erased
// upward and written again (a live region under the shell's output), or a
// synchronized repaint of rows by position on coloured backgrounds.
void frameLines(Rng& rng, std::string& out, int rows) {
    const int height = rng.between(3, 12);
    if (rng.unit() < 0.5) {
        // A height of 3 erases a line and moves up twice, then erases the third line and returns
        // to column 1.
        for (int i = 1; i < height; ++i) out += "\x1b[2K\x1b[1A";
        out += "\x1b[2K\x1b[G";
        const std::string border = directColor(rng, false);
        // Draws 60 dashes between two corners, 62 columns in all. Code 39 restores just the
        // default foreground and leaves other attributes alone.
        auto rule = [&](char32_t left, char32_t right) {
            out += "\x1b[" + border + "m";
            appendUtf8(out, left);
            for (int i = 0; i < 60; ++i) appendUtf8(out, U'\u2500');
            appendUtf8(out, right);
            out += "\x1b[39m";
        };
        rule(U'\u256D', U'\u256E');
        // Starting at 2 leaves height - 2 text rows between the two rules.
        for (int i = 2; i < height; ++i) {
            out += "\r\n\x1b[" + border + "m\u2502\x1b[39m ";
            // Dim text is closed by 22 and coloured text by 39, each by the code that undoes it
            // and not by a full reset.
            std::string text = rng.unit() < 0.3 ? "\x1b[2m" + codeWords(rng, rng.between(1, 6)) + "\x1b[22m"
                                                : "\x1b[" + directColor(rng, false) + "m" +
                                                      codeWords(rng, rng.between(1, 6)) + "\x1b[39m";
            out += text + "\x1b[K";
        }
        out += "\r\n";
        rule(U'\u2570', U'\u256F');
        out += "\r\n\x1b[38;2;215;119;87m\u273B\x1b[39m " + std::string(rng.pick(words)) + "\u2026 \x1b[2m(" +
               num(rng, 1, 300) + "s \u00B7 esc to interrupt)\x1b[22m";
        return;
    }
    // Opens synchronized output (mode 2026) and hides the cursor (mode 25). Both must be undone at
    // the end of the frame, or the terminal would go on holding back its display with no cursor
    // shown.
    out += "\x1b[?2026h\x1b[?25l";
    // With 24 rows and a height of 12, top is 1 to 13, so the frame ends on row 24 at the latest.
    // The max keeps the range valid when the frame is taller than the screen.
    const int top = rng.between(1, std::max(1, rows - height + 1));
    for (int row = top; row < top + height; ++row) {
        out +=
            "\x1b[" + std::to_string(row) + ";1H\x1b[" + directColor(rng, true) + ";" + directColor(rng, false) + "m";
        // The erase comes before the reset so that it fills the rest of the row with the row's own
        // background; after the reset it would use the default one.
        out += codeWords(rng, rng.between(1, 7)) + "\x1b[K\x1b[0m";
    }
    // The cursor is left on the last row, so on a screen of this height the CR LF added by
    // makeCorpus scrolls it by one line.
    out += "\x1b[" + std::to_string(rows) + ";1H\x1b[?25h\x1b[?2026l";
}

constexpr std::array<std::u32string_view, 8> wideWords = {
    U"\u6587\u5B57\u5217", U"\u8A2D\u5B9A\u30D5\u30A1\u30A4\u30EB",
    U"\u30C6\u30B9\u30C8", U"\u6210\u529F",
    U"\uD55C\uAD6D\uC5B4", U"\u53D8\u91CF",
    U"\u30A8\u30E9\u30FC", U"\u4E0B\u8F7D\u5B8C\u6210"};
constexpr std::array<std::u32string_view, 6> fullwidthMarks = {U"\u3001", U"\u3002", U"\u300C",
                                                               U"\u300D", U"\uFF01", U"\uFF08"};
constexpr std::array<std::u32string_view, 8> emojiUnits = {U"\u2705",
                                                           U"\u26A0\uFE0F",
                                                           U"\U0001F680",
                                                           U"\U0001F44D\U0001F3FB",
                                                           U"\U0001F9D1\u200D\U0001F4BB",
                                                           U"\U0001F1EB\U0001F1F7",
                                                           U"1\uFE0F\u20E3",
                                                           U"\u2714\uFE0F"};
// Letters with marks as decomposed text comes: one mark or two.
constexpr std::array<std::u32string_view, 8> markedLetters = {
    U"e\u0301", U"a\u0300", U"o\u0302\u0301", U"e\u0323\u0302", U"u\u031B", U"n\u0303", U"c\u0327", U"i\u0308"};
// Devanagari: consonants with vowel signs and the virama between.
constexpr std::array<std::u32string_view, 5> indicClusters = {U"\u0939\u093F", U"\u0928\u094D\u0926", U"\u0915\u0940",
                                                              U"\u0930\u094D", U"\u092D\u093E"};

// Text in East Asian scripts, with marks, and emoji, as test runners, logs
// and agents print it; coloured here and there.
void wideLine(Rng& rng, std::string& out) {
    const int target = rng.between(30, 140);
    int cols = 0;
    const bool status = rng.unit() < 0.3;
    // Three lines in ten open like a test result, four of five of those with the green mark. The
    // mark and its space count as two columns.
    if (status) {
        out += rng.unit() < 0.8 ? "\x1b[32m\u2714\x1b[0m " : "\x1b[31m\u2718\x1b[0m ";
        cols += 2;
    }
    while (cols < target) {
        const double r = rng.unit();
        if (r < 0.4) {
            appendUtf8(out, rng.pick(wideWords));
            // The words hold 2 to 6 wide characters, that is 4 to 12 columns; 6 is a flat estimate
            // close to their mean of 6.5.
            cols += 6;
            if (rng.unit() < 0.3) {
                appendUtf8(out, rng.pick(fullwidthMarks));
                cols += 2;
            }
        } else if (r < 0.55) {
            const std::string_view w = rng.pick(words);
            out += w;
            out += ' ';
            cols += static_cast<int>(w.size()) + 1;
        } else if (r < 0.7) {
            // Two to six letters, four on average, plus the space give the 5 columns counted
            // below; the marks add none.
            for (int i = rng.between(2, 6); i > 0; --i) appendUtf8(out, rng.pick(markedLetters));
            out += ' ';
            cols += 5;
        } else if (r < 0.8) {
            for (int i = rng.between(1, 3); i > 0; --i) appendUtf8(out, rng.pick(indicClusters));
            out += ' ';
            cols += 4;
        } else if (r < 0.92) {
            appendUtf8(out, rng.pick(emojiUnits));
            out += ' ';
            cols += 3;
        } else {
            out += "\x1b[1;33m";
            appendUtf8(out, rng.pick(wideWords));
            out += "\x1b[0m";
            cols += 6;
        }
    }
}

}  // namespace

// The switch has no default, so compilers that check enum coverage can warn when a new kind is
// missing here. A value outside the enum gives "?".
std::string_view corpusName(CorpusKind kind) {
    switch (kind) {
        case CorpusKind::ascii: return "ascii";
        case CorpusKind::sgr: return "sgr";
        case CorpusKind::unicode: return "unicode";
        case CorpusKind::script: return "script";
        case CorpusKind::unicodeGrouped: return "unicodeGrouped";
        case CorpusKind::tools: return "tools";
        case CorpusKind::progress: return "progress";
        case CorpusKind::frames: return "frames";
        case CorpusKind::wide: return "wide";
    }
    return "?";
}

// Pieces are added whole and never cut, so the result is at least size bytes and usually somewhat
// longer; a size of zero gives an empty string.
std::string makeCorpus(CorpusKind kind, std::size_t size, std::uint64_t seed) {
    // The grouped lines draw the mixed ones' units.
    const CorpusKind drawn = kind == CorpusKind::unicodeGrouped ? CorpusKind::unicode : kind;
    // The factor 0x100 leaves the low byte to the kind, so kinds numbered below 256 never share a
    // starting state, whatever small seeds are used. Grouped and mixed unicode do share one on
    // purpose, through drawn.
    Rng rng(seed * 0x100 + static_cast<std::uint64_t>(drawn));
    std::string out;
    // The extra 1024 bytes leave room for the last piece to run over; a longer one just makes the
    // string grow.
    out.reserve(size + 1024);
    while (out.size() < size) {
        // A new kind needs a case here as well as in corpusName; without one the text would be
        // nothing but line ends.
        switch (kind) {
            case CorpusKind::ascii: asciiLine(rng, out); break;
            case CorpusKind::sgr: sgrLine(rng, out); break;
            case CorpusKind::unicode: unicodeLine(rng, out, false); break;
            case CorpusKind::unicodeGrouped: unicodeLine(rng, out, true); break;
            case CorpusKind::script: scriptLine(rng, out); break;
            case CorpusKind::tools: toolsLines(rng, out); break;
            case CorpusKind::progress: progressLines(rng, out); break;
            case CorpusKind::frames: frameLines(rng, out, 24); break;
            case CorpusKind::wide: wideLine(rng, out); break;
        }
        out += "\r\n";
    }
    return out;
}

// Generates a kind on its first request and returns the stored text afterwards. A benchmark should
// therefore call it before its timed loop.
const std::string& sharedCorpus(CorpusKind kind) {
    // Large enough that one pass scrolls through the whole scrollback many
    // times, small enough to stay in the last-level cache's neighbourhood.
    static constexpr std::size_t corpusBytes = 4u << 20;
    // Map nodes don't move, so references returned earlier stay valid when other kinds are added.
    // Lookup and insertion take no lock, so calls must come from one thread at a time.
    static std::map<CorpusKind, std::string> made;
    auto it = made.find(kind);
    if (it == made.end()) it = made.emplace(kind, makeCorpus(kind, corpusBytes)).first;
    return it->second;
}

}  // namespace tarnwick::bench
