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
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo...hi inclusive
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53); }
    template <typename C>
    const auto& pick(const C& c) {
        return c[static_cast<std::size_t>(next() % c.size())];
    }

private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 47> words = {
    "the",     "quick",  "brown",     "fox",   "jumps",   "over",    "lazy",   "dog",
    "build",   "test",   "make",      "clean", "error",   "warning", "info",   "debug",
    "src",     "include", "main",     "return", "static", "const",   "void",   "int",
    "char",    "struct", "class",     "public", "private", "template", "typename", "auto",
    "0x1f",    "42",     "3.14",      "/usr/lib/x86_64", "--verbose", "-O2", "[ok]", "(done)",
    "{x}",     "<y>",    "value",     "count", "index",   "buffer",  "line"};

using ansiloom::appendUtf8;

void appendUtf8(std::string& out, std::u32string_view s) {
    for (char32_t c : s) appendUtf8(out, c);
}

void asciiLine(Rng& rng, std::string& out) {
    const int n = rng.between(60, 200);
    std::string line;
    while (static_cast<int>(line.size()) < n) {
        if (!line.empty()) line += ' ';
        line += rng.pick(words);
    }
    line.resize(static_cast<std::size_t>(n));
    out += line;
}

void sgrLine(Rng& rng, std::string& out) {
    const int parts = rng.between(4, 14);
    for (int i = 0; i < parts; ++i) {
        const double kind = rng.unit();
        auto num = [&](int hi) { return std::to_string(rng.between(0, hi)); };
        std::string sgr;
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

const std::vector<char32_t>& emoji() {
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> t;
        for (char32_t c = 0x1F600; c < 0x1F64F; ++c) t.push_back(c);
        for (char32_t c = 0x1F300; c < 0x1F3F0; ++c) t.push_back(c);
        return t;
    }();
    return table;
}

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
    auto unit = [&](std::size_t kind) -> std::string& { return grouped ? byKind[kind] : out; };
    const int target = rng.between(40, 150);
    int cols = 0;
    while (cols < target) {
        const double r = rng.unit();
        if (r < 0.45) {
            appendUtf8(unit(0), rng.pick(cjk()));
            cols += 2;
        } else if (r < 0.6) {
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
    for (const std::string& units : byKind) out += units;
}

// Text in one script, as CJK prose or an emoji-heavy status line comes:
// long runs of wide scalars of three or four bytes, a little ASCII between.
void scriptLine(Rng& rng, std::string& out) {
    const bool emojiLine = rng.unit() < 0.25;
    const int target = rng.between(40, 150);
    for (int cols = 0; cols < target; cols += 2) {
        if (rng.unit() < 0.05)
            out += ", ";
        else
            appendUtf8(out, emojiLine ? rng.pick(emoji()) : rng.pick(cjk()));
    }
}

}  // namespace

std::string_view corpusName(CorpusKind kind) {
    switch (kind) {
        case CorpusKind::ascii: return "ascii";
        case CorpusKind::sgr: return "sgr";
        case CorpusKind::unicode: return "unicode";
        case CorpusKind::script: return "script";
        case CorpusKind::unicodeGrouped: return "unicodeGrouped";
    }
    return "?";
}

std::string makeCorpus(CorpusKind kind, std::size_t size, std::uint64_t seed) {
    // The grouped lines draw the mixed ones' units.
    const CorpusKind drawn = kind == CorpusKind::unicodeGrouped ? CorpusKind::unicode : kind;
    Rng rng(seed * 0x100 + static_cast<std::uint64_t>(drawn));
    std::string out;
    out.reserve(size + 1024);
    while (out.size() < size) {
        switch (kind) {
            case CorpusKind::ascii: asciiLine(rng, out); break;
            case CorpusKind::sgr: sgrLine(rng, out); break;
            case CorpusKind::unicode: unicodeLine(rng, out, false); break;
            case CorpusKind::unicodeGrouped: unicodeLine(rng, out, true); break;
            case CorpusKind::script: scriptLine(rng, out); break;
        }
        out += "\r\n";
    }
    return out;
}

const std::string& sharedCorpus(CorpusKind kind) {
    // Large enough that one pass scrolls through the whole scrollback many
    // times, small enough to stay in the last-level cache's neighbourhood.
    static constexpr std::size_t corpusBytes = 4u << 20;
    static std::map<CorpusKind, std::string> made;
    auto it = made.find(kind);
    if (it == made.end()) it = made.emplace(kind, makeCorpus(kind, corpusBytes)).first;
    return it->second;
}

}  // namespace tarnwick::bench
