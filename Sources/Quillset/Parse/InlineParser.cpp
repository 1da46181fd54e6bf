/*
 * Parses a stretch of text into a tree of inline nodes whose ranges count from its start. Code
 * spans are found first, then escapes, then links, math, highlights and strikethroughs, and last
 * emphasis; each step marks the units it took in claimed_, so a later step cannot start a match on
 * them. The flat list of spans then becomes a tree, with text nodes filling the gaps. A flag picks
 * direct scans or lookup tables for the same steps, so a rule changed in one branch must change in
 * the other to keep them in agreement.
 */
#include "Quillset/Parse/InlineParser.h"

#include <algorithm>
#include <array>
#include <functional>
#include <queue>
#include <unordered_map>

#include "Quillset/Parse/TextLines.h"

namespace quillset {

namespace {

using Kind = InlineNode::Kind;

// A match in the flat list, before nesting is known. Markers hold the opening and closing parts in
// order, except for code, which has none, and escapes, which have one.
struct Span {
    Kind kind = Kind::text;
    Range range;
    Range content;  // as InlineNode; emphasis, strikethrough, highlight: the inner text
    Range url;
    std::optional<Range> id;
    EmphasisKind emphasis = EmphasisKind::italic;
    std::vector<Range> markers;
};

// A run of equal emphasis characters. Matching eats an opener from its right edge and a closer
// from its left, so the unused units are always the outer ones. The original length stays fixed
// because the rule of three is judged by it.
struct DelimRun {
    char16_t ch = 0;
    int64_t originalLength = 0;
    int64_t leftEdge = 0;
    int64_t rightEdge = 0;
    bool canOpen = false;
    bool canClose = false;
    int64_t lineIdx = 0;
    int64_t remaining() const { return rightEdge - leftEdge; }
};

// Lies below every valid position and index, so a floor of none bars nothing in resolveFast.
constexpr int64_t none = -1;

bool isInlineSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// Meant for one run() per object, since the claims and tables belong to one text. It keeps a
// pointer into the caller's text and copies nothing, so that text must outlive the parser.
class Parser {
public:
    Parser(QStringView text, bool fast)
        : s_(reinterpret_cast<const char16_t*>(text.utf16())), n_(text.size()), text_(text), fast_(fast) {}

    std::vector<InlineNode> run() {
        if (n_ == 0) return {};
        claimed_.assign(n_, 0);
        std::vector<Span> spans = scanCodeSpans();
        // Claimed before escapes are scanned, so that a backslash inside code stays plain code
        // content.
        for (const Span& sp : spans) claim(sp.range);
        const size_t codeCount = spans.size();
        scanEscapes(spans);
        for (size_t i = codeCount; i < spans.size(); ++i) claim(spans[i].range);
        // Must follow the claims for code and escapes and precede the link scan, which queries it.
        // Later claims are not in it.
        if (fast_) buildClaimedPrefix();
        const size_t familyStart = spans.size();
        scanLinkFamily(spans);
        // Keeps stars and underscores inside these spans from becoming delimiters out here.
        // Emphasis inside a link, strikethrough or highlight is found when its content gets a
        // parser of its own.
        for (size_t i = familyStart; i < spans.size(); ++i) claim(spans[i].range);
        resolveEmphasis(spans);
        if (fast_) {
            // The spans were appended step by step, not by position, and buildTreeFast searches
            // them by location.
            std::stable_sort(spans.begin(), spans.end(),
                             [](const Span& a, const Span& b) { return a.range.loc < b.range.loc; });
            return buildTreeFast(Range{0, n_}, spans, 0, spans.size(), 0);
        }
        return buildTreePlain(Range{0, n_}, spans, 0);
    }

private:
    const char16_t* s_;
    int64_t n_;
    QStringView text_;
    bool fast_;
    std::vector<char> claimed_;
    std::vector<int64_t> claimedPrefix_;  // claimed units before each position
    // Per searched character: the first position at or after i holding it.
    std::array<std::vector<int64_t>, 5> next_;
    std::vector<int64_t> nextLf_;
    std::vector<int64_t> parenClose_;  // first ")" that balances an open depth of 1 from i

    void claim(Range r) {
        for (int64_t i = r.loc; i < r.end(); ++i) claimed_[i] = 1;
    }
    // The extra last entry lets a half-open range be tested by one subtraction. Claims 0 1 1 0
    // give 0 0 1 2 2, and the range {1, 2} gives 2 - 0 = 2 claimed units.
    void buildClaimedPrefix() {
        claimedPrefix_.assign(n_ + 1, 0);
        for (int64_t i = 0; i < n_; ++i) claimedPrefix_[i + 1] = claimedPrefix_[i] + claimed_[i];
    }
    bool intersectsClaimed(Range r) const {
        if (fast_) return claimedPrefix_[r.end()] - claimedPrefix_[r.loc] > 0;
        for (int64_t i = r.loc; i < r.end(); ++i)
            if (claimed_[i]) return true;
        return false;
    }

    // An even number of backslashes escape each other and leave the next character active; an odd
    // number escapes it.
    bool oddBackslashesBefore(int64_t i) const {
        int64_t k = i;
        while (k > 0 && s_[k - 1] == u'\\') --k;
        return (i - k) % 2 == 1;
    }

    // --- code spans ---
    Range strippedCodeContent(Range r) const {
        // Takes one space from each side, and only if something other than spaces lies between, so
        // a span of spaces alone is kept whole.
        if (r.len >= 2 && s_[r.loc] == u' ' && s_[r.end() - 1] == u' ') {
            for (int64_t i = r.loc; i < r.end(); ++i)
                if (s_[i] != u' ') return {r.loc + 1, r.len - 2};
        }
        return r;
    }
    // The opening run starts at i, the closing run at k, and both have len backticks. With i = 0,
    // len = 2 and k = 5 the range is {0, 7} and the content {2, 3} before stripping.
    Span codeSpan(int64_t i, int64_t len, int64_t k) const {
        Span sp;
        sp.kind = Kind::code;
        sp.range = {i, k + len - i};
        sp.content = strippedCodeContent({i + len, k - i - len});
        return sp;
    }
    std::vector<Span> scanCodeSpans() const {
        std::vector<Span> out;
        if (!fast_) {
            int64_t i = 0;
            while (i < n_) {
                if (s_[i] != u'`' || oddBackslashesBefore(i)) {
                    ++i;
                    continue;
                }
                int64_t j = i;
                while (j < n_ && s_[j] == u'`') ++j;
                // A run that reaches the end of the text has nothing after it that could close it.
                if (j >= n_) break;
                const int64_t len = j - i;
                int64_t k = j, found = none;
                while (k < n_) {
                    if (s_[k] != u'`' || oddBackslashesBefore(k)) {
                        ++k;
                        continue;
                    }
                    int64_t e = k;
                    while (e < n_ && s_[e] == u'`') ++e;
                    if (e - k == len) {
                        found = k;
                        break;
                    }
                    // A run of another length is passed over whole, so part of a longer run never
                    // closes a shorter one.
                    k = e;
                }
                if (found != none) {
                    out.push_back(codeSpan(i, len, found));
                    i = found + len;
                } else {
                    // Without a closer the whole run stays text, and the search goes on behind it.
                    i = j;
                }
            }
            return out;
        }
        // Every search walks the same runs, so they are cut once, each
        // paired with the next run of its length.
        struct Run {
            int64_t at, len;
        };
        std::vector<Run> runs;
        // Counts the backslashes directly before i, which gives the same answer as
        // oddBackslashesBefore without walking back each time.
        int64_t backslashes = 0;
        for (int64_t i = 0; i < n_;) {
            if (s_[i] == u'`' && backslashes % 2 == 0) {
                int64_t j = i;
                while (j < n_ && s_[j] == u'`') ++j;
                runs.push_back({i, j - i});
                backslashes = 0;
                i = j;
                continue;
            }
            backslashes = s_[i] == u'\\' ? backslashes + 1 : 0;
            ++i;
        }
        std::vector<int64_t> nextSame(runs.size(), none);
        std::unordered_map<int64_t, int64_t> seen;
        // Going from right to left, seen holds the nearest later run of each length. Lengths 1, 2,
        // 1, 2 give the partners 2, 3, none, none.
        for (int64_t r = int64_t(runs.size()) - 1; r >= 0; --r) {
            auto it = seen.find(runs[r].len);
            if (it != seen.end()) nextSame[r] = it->second;
            seen[runs[r].len] = r;
        }
        for (int64_t r = 0; r < int64_t(runs.size());) {
            if (runs[r].at + runs[r].len >= n_) break;
            if (nextSame[r] != none) {
                out.push_back(codeSpan(runs[r].at, runs[r].len, runs[nextSame[r]].at));
                // Runs between opener and closer are code content, so they are skipped and cannot
                // open a span themselves.
                r = nextSame[r] + 1;
            } else {
                ++r;
            }
        }
        return out;
    }

    // --- escapes ---
    void scanEscapes(std::vector<Span>& out) const {
        // A backslash as the last unit has nothing to escape and stays text.
        for (int64_t i = 0; i + 1 < n_;) {
            if (s_[i] == u'\\' && !claimed_[i] && TextLines::isAsciiPunctuation(s_[i + 1])) {
                Span sp;
                sp.kind = Kind::escape;
                sp.range = {i, 2};
                sp.content = {i + 1, 1};
                sp.markers = {{i, 1}};
                out.push_back(sp);
                // Both units are used up, so in two backslashes followed by a star the second
                // backslash does not escape the star.
                i += 2;
            } else {
                ++i;
            }
        }
    }

    // --- the bracket-and-marker family ---
    static int slotOf(char16_t c) {
        switch (c) {
            case u']': return 0;
            case u'$': return 1;
            case u'=': return 2;
            case u'~': return 3;
            case u'|': return 4;
        }
        return -1;
    }
    // Built on first use for each character. Entry i is the first position at or after i, or n_ if
    // there is none: for "a]b]" and the closing bracket the table is 1 1 3 3 4. Only characters
    // known to slotOf may be passed, as the slot is used as an index unchecked.
    const std::vector<int64_t>& nextTable(char16_t c) {
        std::vector<int64_t>& t = next_[slotOf(c)];
        if (t.empty()) {
            t.assign(n_ + 1, n_);
            for (int64_t i = n_ - 1; i >= 0; --i) t[i] = s_[i] == c ? i : t[i + 1];
        }
        return t;
    }
    int64_t nextLf(int64_t from) {
        if (nextLf_.empty()) {
            nextLf_.assign(n_ + 1, n_);
            for (int64_t i = n_ - 1; i >= 0; --i) nextLf_[i] = s_[i] == u'\n' ? i : nextLf_[i + 1];
        }
        return nextLf_[from];
    }
    // First `c` at or after `from` on the same line, or none.
    int64_t find(char16_t c, int64_t from) {
        if (from >= n_) return none;
        if (fast_) {
            const int64_t at = nextTable(c)[from];
            // If neither the character nor a line feed follows, both tables give n_ and the strict
            // comparison yields none.
            return at < nextLf(from) ? at : none;
        }
        for (int64_t i = from; i < n_; ++i) {
            if (s_[i] == c) return i;
            if (s_[i] == u'\n') return none;
        }
        return none;
    }
    // The ")" that closes an open parenthesis before `from`, on the same line.
    int64_t balancedParen(int64_t from) {
        if (from >= n_) return none;
        if (!fast_) {
            // The caller stands just behind the opening parenthesis, hence the depth of 1.
            int depth = 1;
            for (int64_t i = from; i < n_; ++i) {
                if (s_[i] == u'\n') return none;
                if (s_[i] == u'(') ++depth;
                if (s_[i] == u')' && --depth == 0) return i;
            }
            return none;
        }
        if (parenClose_.empty()) {
            // With D(x) the count of ")" minus "(" before x, the closing ")"
            // ends the first stretch where D rises above its value at `from`:
            // the next greater element, found for every start in one pass.
            std::vector<int64_t> d(n_ + 1, 0);
            for (int64_t i = 0; i < n_; ++i) d[i + 1] = d[i] + (s_[i] == u')') - (s_[i] == u'(');
            parenClose_.assign(n_ + 1, none);
            std::vector<int64_t> stack;
            // For "a(b)c)" from 0, d is 0 0 -1 -1 0 0 1; it first exceeds d[0] at x = 6, so the
            // closing parenthesis is at 5. Starts left on the stack are never closed and keep
            // none.
            for (int64_t x = 0; x <= n_; ++x) {
                while (!stack.empty() && d[stack.back()] < d[x]) {
                    parenClose_[stack.back()] = x - 1;
                    stack.pop_back();
                }
                stack.push_back(x);
            }
        }
        // The table is built over the whole text and ignores line feeds, so the same-line rule is
        // applied here.
        const int64_t h = parenClose_[from];
        return h != none && h < nextLf(from) ? h : none;
    }
    // The first closing bracket must be followed directly by the second, so "[[a]b]]" is refused.
    // For "[[a|b]]" at 0 the content is {2, 1} and the id {4, 1}. An image embed is not split at
    // the bar.
    std::optional<Span> closeDoubleBracket(int64_t start, int64_t from, Kind kind, int64_t openLen) {
        const int64_t c = find(u']', from);
        if (c == none || c + 1 >= n_ || s_[c + 1] != u']') return std::nullopt;
        Span sp;
        sp.kind = kind;
        sp.range = {start, c + 2 - start};
        sp.markers = {{start, openLen}, {c, 2}};
        if (kind == Kind::imageEmbed) {
            sp.content = {start + 3, c - start - 3};
        } else {
            const int64_t bar = find(u'|', start + 2);
            if (bar != none && bar < c) {
                sp.content = {start + 2, bar - start - 2};
                sp.id = Range{bar + 1, c - bar - 1};
            } else {
                sp.content = {start + 2, c - start - 2};
            }
        }
        return sp;
    }
    // The first closing bracket ends the text and must be followed directly by an opening
    // parenthesis. A link needs text while an image may have none; both need a non-empty
    // destination. "[a](b)" at 0 gives content {1, 1} and url {4, 1}.
    std::optional<Span> matchLinkOrImage(int64_t start, int64_t openLen) {
        const int64_t textStart = start + openLen;
        if (textStart >= n_) return std::nullopt;
        const int64_t e = find(u']', textStart);
        if (e == none || (openLen == 1 && e == textStart)) return std::nullopt;
        if (e + 1 >= n_ || s_[e + 1] != u'(') return std::nullopt;
        const int64_t h = balancedParen(e + 2);
        if (h == none || h == e + 2) return std::nullopt;
        Span sp;
        sp.kind = openLen == 1 ? Kind::link : Kind::image;
        sp.range = {start, h + 1 - start};
        sp.content = {textStart, e - textStart};
        sp.url = {e + 2, h - e - 2};
        sp.markers = {{start, openLen}, {e, 1}, {e + 1, 1}, {h, 1}};
        return sp;
    }
    // Dollar signs must stand single on both sides. In "$5 and $6" the pair is refused because "5
    // and " does not pass as math, so amounts of money in a sentence stay text.
    std::optional<Span> matchInlineLatex(int64_t start) {
        if (start > 0 && s_[start - 1] == u'$') return std::nullopt;
        const int64_t e = find(u'$', start + 1);
        if (e == none || e == start + 1) return std::nullopt;
        if (e + 1 < n_ && s_[e + 1] == u'$') return std::nullopt;
        if (!InlineParser::isInlineMathContent(text_.sliced(start + 1, e - start - 1))) return std::nullopt;
        Span sp;
        sp.kind = Kind::inlineLatex;
        sp.range = {start, e + 1 - start};
        sp.content = {start + 1, e - start - 1};
        sp.markers = {{start, 1}, {e, 1}};
        return sp;
    }
    // The first c after the opener must begin the closing pair, so "==a=b==" does not match. A run
    // of three opens nothing: its first position finds an empty inner part, and its second has the
    // same character before it.
    std::optional<Span> matchPair(int64_t start, char16_t c, Kind kind) {
        if (start > 0 && s_[start - 1] == c) return std::nullopt;
        const int64_t e = find(c, start + 2);
        if (e == none || e <= start + 2 || e + 1 >= n_ || s_[e + 1] != c) return std::nullopt;
        // A closing run of three or more refuses a strikethrough, while a highlight takes the
        // first two units: "==a===" matches {0, 5}.
        if (kind == Kind::strikethrough && e + 2 < n_ && s_[e + 2] == c) return std::nullopt;
        Span sp;
        sp.kind = kind;
        sp.range = {start, e + 2 - start};
        sp.content = {start + 2, e - start - 2};
        sp.markers = {{start, 2}, {e, 2}};
        return sp;
    }
    // Longer openers are tested before their own prefixes. A failed test does not fall back to a
    // shorter form at the same position: "[[a](u)" fails as a wiki link at 0, and the scan then
    // finds the link at 1. Units past the end read as 0, which matches no opener.
    std::optional<Span> matchClaimedSpan(int64_t i) {
        const char16_t c0 = s_[i];
        const char16_t c1 = i + 1 < n_ ? s_[i + 1] : 0;
        const char16_t c2 = i + 2 < n_ ? s_[i + 2] : 0;
        if (c0 == u'!' && c1 == u'[' && c2 == u'[') return closeDoubleBracket(i, i + 3, Kind::imageEmbed, 3);
        if (c0 == u'[' && c1 == u'[') return closeDoubleBracket(i, i + 2, Kind::wikiLink, 2);
        if (c0 == u'!' && c1 == u'[') return matchLinkOrImage(i, 2);
        if (c0 == u'[') return matchLinkOrImage(i, 1);
        if (c0 == u'$' && c1 != u'$') return matchInlineLatex(i);
        if (c0 == u'=' && c1 == u'=') return matchPair(i, u'=', Kind::highlight);
        if (c0 == u'~' && c1 == u'~') return matchPair(i, u'~', Kind::strikethrough);
        return std::nullopt;
    }
    void scanLinkFamily(std::vector<Span>& out) {
        for (int64_t i = 0; i < n_;) {
            if (claimed_[i]) {
                ++i;
                continue;
            }
            std::optional<Span> sp = matchClaimedSpan(i);
            // A match that covers a code span or an escape is dropped whole, and the scan resumes
            // one unit later. Accepted spans cannot overlap each other, because the scan jumps
            // behind each one.
            if (sp && !intersectsClaimed(sp->range)) {
                i = sp->range.end();
                out.push_back(std::move(*sp));
            } else {
                ++i;
            }
        }
    }

    // --- emphasis ---
    std::vector<DelimRun> collectDelimiterRuns() const {
        std::vector<DelimRun> runs;
        int64_t lineIdx = 0;
        for (int64_t i = 0; i < n_;) {
            const char16_t c = s_[i];
            // Lines are numbered so that emphasis is matched only within one line.
            if (c == u'\n') ++lineIdx;
            // Testing the first unit is enough: claimed spans begin with other characters, so a
            // run that starts outside one does not grow into it.
            if ((c != u'*' && c != u'_') || claimed_[i]) {
                ++i;
                continue;
            }
            int64_t l = i;
            while (l < n_ && s_[l] == c) ++l;
            // The start and end of the text count as spaces. In "a *b*" the first run therefore
            // only opens and the second only closes.
            const bool beforeSpace = i == 0 || isInlineSpace(s_[i - 1]);
            const bool beforePunct = i > 0 && TextLines::isAsciiPunctuation(s_[i - 1]);
            const bool afterSpace = l >= n_ || isInlineSpace(s_[l]);
            const bool afterPunct = l < n_ && TextLines::isAsciiPunctuation(s_[l]);
            const bool left = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
            const bool right = !beforeSpace && (!beforePunct || afterSpace || afterPunct);
            DelimRun r{c, l - i, i, l, left, right, lineIdx};
            // Underscores are stricter than stars: between two letters, as in snake_case, a run is
            // flanked on both sides and may neither open nor close.
            if (c == u'_') {
                r.canOpen = left && (!right || beforePunct);
                r.canClose = right && (!left || afterPunct);
            }
            runs.push_back(r);
            i = l;
        }
        return runs;
    }
    // Applies only if one of the two runs could both open and close. In "*a**b*" the middle run
    // cannot pair with either single star, since 1 + 2 is divisible by 3, so the outer stars form
    // one italic span.
    static bool ruleOfThree(const DelimRun& closer, const DelimRun& opener) {
        if (!closer.canOpen && !opener.canClose) return false;
        const int64_t a = closer.originalLength, b = opener.originalLength;
        return (a + b) % 3 == 0 && !(a % 3 == 0 && b % 3 == 0);
    }
    // Pairs up to three units from the inner edges; both runs must have some left. In "***a**" two
    // units are used, the span is {1, 5}, and the star at 0 remains for a later closer.
    static void match(DelimRun& opener, DelimRun& closer, std::vector<Span>& spans) {
        const int64_t n = std::min(closer.remaining(), opener.remaining());
        const int64_t use = n >= 3 ? 3 : n;
        const Range open{opener.rightEdge - use, use};
        const Range close{closer.leftEdge, use};
        Span sp;
        sp.kind = Kind::emphasis;
        sp.emphasis = use == 3 ? EmphasisKind::boldItalic : use == 2 ? EmphasisKind::bold : EmphasisKind::italic;
        sp.range = {open.loc, close.end() - open.loc};
        sp.content = {open.end(), close.loc - open.end()};
        sp.markers = {open, close};
        spans.push_back(std::move(sp));
        opener.rightEdge -= use;
        closer.leftEdge += use;
    }
    void resolveEmphasis(std::vector<Span>& spans) const {
        std::vector<DelimRun> runs = collectDelimiterRuns();
        if (fast_) {
            resolveFast(runs, spans);
            return;
        }
        std::vector<int64_t> stack;
        for (int64_t r = 0; r < int64_t(runs.size()); ++r) {
            if (runs[r].canClose) {
                DelimRun& closer = runs[r];
                // Walks from the nearest opener outwards and tries each one at most once for this
                // closer, even if both have units left after a match.
                for (int64_t k = int64_t(stack.size()) - 1; k >= 0 && closer.remaining() > 0; --k) {
                    DelimRun& opener = runs[stack[k]];
                    if (opener.ch != closer.ch) continue;
                    // Runs come in text order, so later closers are on this line or further down
                    // and could not use this opener either.
                    if (opener.lineIdx != closer.lineIdx || opener.remaining() == 0) {
                        stack.erase(stack.begin() + k);
                        continue;
                    }
                    if (ruleOfThree(closer, opener)) continue;
                    match(opener, closer, spans);
                    if (opener.remaining() == 0) stack.erase(stack.begin() + k);
                }
            }
            // A run that can do both closes first; only what is left over may open.
            if (runs[r].canOpen && runs[r].remaining() > 0) stack.push_back(r);
        }
    }
    // One stack per delimiter character (a closer passes the other character's
    // openers untouched), linked so removal is constant time, and a floor per
    // character, closer length mod 3 and whether the closer can open: openers
    // at or below it are all barred by the rule of three for such closers.
    void resolveFast(std::vector<DelimRun>& runs, std::vector<Span>& spans) const {
        const int64_t count = runs.size();
        std::vector<int64_t> below(count, none), above(count, none);
        std::array<int64_t, 2> top{none, none};
        // Two characters times three remainders times two opening states.
        std::array<int64_t, 12> floor;
        floor.fill(none);
        // An opener without anything above it is the top of its stack, so the top moves down
        // instead of a link.
        auto unlink = [&](int64_t k, int c) {
            if (above[k] != none)
                below[above[k]] = below[k];
            else
                top[c] = below[k];
            if (below[k] != none) above[below[k]] = above[k];
        };
        for (int64_t r = 0; r < count; ++r) {
            DelimRun& closer = runs[r];
            const int c = closer.ch == u'*' ? 0 : 1;
            if (closer.canClose) {
                // A closer of two stars that cannot open gets 0 + 2 * 2 + 0 = 4; one of three
                // underscores that can open gets 6 + 0 + 1 = 7.
                const int key = c * 6 + int(closer.originalLength % 3) * 2 + (closer.canOpen ? 1 : 0);
                // Read before the walk, since unlinking may change the top.
                const int64_t startTop = top[c];
                bool keptMatched = false;
                int64_t k = top[c];
                // Indexes grow towards the top of the stack, so one comparison ends the walk where
                // an earlier closer of this kind found nothing usable.
                while (k != none && k > floor[key] && closer.remaining() > 0) {
                    DelimRun& opener = runs[k];
                    const int64_t next = below[k];
                    if (opener.lineIdx != closer.lineIdx || opener.remaining() == 0) {
                        unlink(k, c);
                    } else if (!ruleOfThree(closer, opener)) {
                        match(opener, closer, spans);
                        if (opener.remaining() == 0)
                            unlink(k, c);
                        else
                            keptMatched = true;
                    }
                    k = next;
                }
                // The floor rises only after a walk that ended with closer units left, as
                // otherwise lower openers may be untried. A matched opener that still has units
                // also blocks it, because a later closer of this kind could use the rest.
                if (closer.remaining() > 0 && !keptMatched && startTop != none) floor[key] = startTop;
            }
            // Pushed after closing, and r exceeds every index on the stack, which keeps the order
            // that the floor test relies on.
            if (closer.canOpen && closer.remaining() > 0) {
                below[r] = top[c];
                if (top[c] != none) above[top[c]] = r;
                above[r] = none;
                top[c] = r;
            }
        }
    }

    // --- tree ---
    static Range innerOf(const Span& sp) { return {sp.markers[0].end(), sp.markers[1].loc - sp.markers[0].end()}; }

    // Emphasis gets its children from spans already found, passed in by the caller. The content of
    // a link, strikethrough or highlight was only claimed so far and is parsed here.
    InlineNode nodeFor(const Span& sp, std::vector<InlineNode> children) const {
        InlineNode node;
        node.kind = sp.kind;
        node.range = sp.range;
        node.content = sp.content;
        node.url = sp.url;
        node.id = sp.id;
        node.emphasis = sp.emphasis;
        node.markers = sp.markers;
        node.children = std::move(children);
        switch (sp.kind) {
            case Kind::link:
            case Kind::strikethrough:
            case Kind::highlight: {
                // The inner text is shorter than this one by at least the markers, so the
                // recursion ends. Its parser counts from 0, hence the shift afterwards.
                Parser inner(text_.sliced(sp.content.loc, sp.content.len), fast_);
                node.children = inner.run();
                InlineParser::offsetNodes(node.children, sp.content.loc);
                if (sp.kind != Kind::link) node.content = {};
                break;
            }
            case Kind::emphasis: node.content = {}; break;
            default: break;
        }
        return node;
    }

    static InlineNode textNode(int64_t from, int64_t to) {
        InlineNode node;
        node.range = {from, to - from};
        return node;
    }

    // Needs top sorted by location. Each gap before a span and the rest of the region become text
    // nodes: "a *b* c" gives text {0, 2}, emphasis {2, 3} and text {5, 2}.
    std::vector<InlineNode> emitNodes(Range region, const std::vector<const Span*>& top,
                                      const std::function<std::vector<InlineNode>(const Span&)>& childrenOf) const {
        std::vector<InlineNode> out;
        // At most one text node stands before each span, plus one at the end.
        out.reserve(2 * top.size() + 1);
        int64_t t = region.loc;
        for (const Span* sp : top) {
            if (t < sp->range.loc) out.push_back(textNode(t, sp->range.loc));
            out.push_back(nodeFor(*sp, sp->kind == Kind::emphasis ? childrenOf(*sp) : std::vector<InlineNode>{}));
            t = sp->range.end();
        }
        if (t < region.end()) out.push_back(textNode(t, region.end()));
        return out;
    }

    // Compares each span with every emphasis in the region, at quadratic cost. What lies in the
    // inner part of one is left to the recursion.
    std::vector<InlineNode> buildTreePlain(Range region, const std::vector<Span>& spans, int depth) const {
        std::vector<const Span*> kept;
        for (const Span& sp : spans) {
            // Emphasis at the depth limit is dropped, so its delimiters end up in text nodes and
            // the recursion stays bounded. Other kinds are kept at any depth.
            if (sp.range.within(region) && (sp.kind != Kind::emphasis || depth < InlineParser::maxEmphasisDepth))
                kept.push_back(&sp);
        }
        std::vector<const Span*> top;
        for (const Span* sp : kept) {
            bool inside = false;
            for (const Span* other : kept) {
                if (other != sp && other->kind == Kind::emphasis && sp->range.within(innerOf(*other))) {
                    inside = true;
                    break;
                }
            }
            if (!inside) top.push_back(sp);
        }
        std::stable_sort(top.begin(), top.end(),
                         [](const Span* a, const Span* b) { return a->range.loc < b->range.loc; });
        return emitNodes(region, top, [&](const Span& sp) {
            std::vector<Span> inner;
            for (const Span* k : kept)
                if (k != &sp) inner.push_back(*k);
            return buildTreePlain(innerOf(sp), inner, depth + 1);
        });
    }

    // `sorted[lo, hi)` holds every span whose location lies in the region, by location.
    std::vector<InlineNode> buildTreeFast(Range region, const std::vector<Span>& sorted, size_t lo, size_t hi,
                                          int depth) const {
        std::vector<const Span*> kept;
        for (size_t i = lo; i < hi; ++i) {
            const Span& sp = sorted[i];
            // The index window goes by location alone, so a span that starts in the region but
            // ends beyond it has to be dropped here.
            if (sp.range.within(region) && (sp.kind != Kind::emphasis || depth < InlineParser::maxEmphasisDepth))
                kept.push_back(&sp);
        }
        // A span is nested when some emphasis whose inner part starts at or
        // before it reaches at least to its end.
        using Pending = std::pair<int64_t, int64_t>;  // inner start, inner end
        std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
        int64_t reach = -1;
        std::vector<const Span*> top;
        for (const Span* sp : kept) {
            // Reach is the furthest inner end among emphases whose inner part has begun. In "*a
            // **b** c*" the outer inner part is 1 to 10, so at the bold span, 3 to 8, reach is 10
            // and the span is nested.
            while (!pending.empty() && pending.top().first <= sp->range.loc) {
                reach = std::max(reach, pending.top().second);
                pending.pop();
            }
            if (reach < sp->range.end()) top.push_back(sp);
            // Queued after its own test, and for nested emphasis too.
            if (sp->kind == Kind::emphasis) {
                const Range in = innerOf(*sp);
                pending.push({in.loc, in.end()});
            }
        }
        return emitNodes(region, top, [&](const Span& sp) {
            const Range in = innerOf(sp);
            // Both searches rely on the order by location and cut the window to the spans that
            // start in the inner part, so deeper levels do not scan the whole list again.
            auto first = std::lower_bound(sorted.begin() + lo, sorted.begin() + hi, in.loc,
                                          [](const Span& a, int64_t v) { return a.range.loc < v; });
            auto last = std::lower_bound(first, sorted.begin() + hi, in.end(),
                                         [](const Span& a, int64_t v) { return a.range.loc < v; });
            return buildTreeFast(in, sorted, first - sorted.begin(), last - sorted.begin(), depth + 1);
        });
    }
};

bool isAllAsciiLetters(QStringView t) {
    if (t.isEmpty()) return false;
    return std::all_of(t.begin(), t.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    });
}

// Counts occurrences, not distinct characters: "a^2+b^2" gives 3.
int64_t mathyCharCount(QStringView t) {
    static constexpr std::u16string_view mathy = u"\\^_{}=+-*/<>";
    return std::count_if(t.begin(), t.end(), [](QChar c) { return mathy.find(c.unicode()) != mathy.npos; });
}

int64_t wordCount(QStringView t) {
    int64_t words = 0;
    bool inWord = false;
    for (QChar c : t) {
        const bool space = TextLines::isWhitespaceOrNewline(c.unicode());
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

}  // namespace

// The table-driven route; parsePlain takes the direct scans.
std::vector<InlineNode> InlineParser::parse(QStringView text) { return Parser(text, true).run(); }

std::vector<InlineNode> InlineParser::parsePlain(QStringView text) { return Parser(text, false).run(); }

// Moves every range of the node and its subtree. A range field added to InlineNode has to be moved
// here too, or nodes from an inner parser would keep positions relative to the inner text.
void InlineParser::offset(InlineNode& node, int64_t by) {
    node.range = node.range.moved(by);
    node.content = node.content.moved(by);
    node.url = node.url.moved(by);
    if (node.id) node.id = node.id->moved(by);
    for (Range& m : node.markers) m = m.moved(by);
    offsetNodes(node.children, by);
}

void InlineParser::offsetNodes(std::vector<InlineNode>& nodes, int64_t by) {
    for (InlineNode& n : nodes) offset(n, by);
}

// Accepts an optional sign, digits, comma groups of exactly three digits and a fraction with at
// least one digit, with nothing left over. "+1,234.50" passes; "1,23" and "1,2345" fail. The
// digits before the first comma are not limited to three.
bool InlineParser::isCurrencyLike(QStringView t) {
    int64_t i = 0;
    const int64_t n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    const int64_t digitsStart = i;
    while (i < n && isAsciiDigit(t[i])) ++i;
    if (i == digitsStart) return false;
    while (i < n && t[i] == u',') {
        if (i + 3 >= n) return false;
        if (!(isAsciiDigit(t[i + 1]) && isAsciiDigit(t[i + 2]) && isAsciiDigit(t[i + 3]))) return false;
        i += 4;
        if (i < n && isAsciiDigit(t[i])) return false;
    }
    if (i < n && t[i] == u'.') {
        ++i;
        const int64_t fracStart = i;
        while (i < n && isAsciiDigit(t[i])) ++i;
        if (i == fracStart) return false;
    }
    return i == n;
}

bool InlineParser::isInlineMathContent(QStringView content) {
    const QStringView t = TextLines::trimmed(content);
    // Amounts are ruled out before counting, because a sign counts as a math character and "-5"
    // would pass below.
    if (t.isEmpty() || isCurrencyLike(t)) return false;
    const int64_t mathy = mathyCharCount(t);
    // Without any math character only one to three ASCII letters pass, such as "x" or "abc".
    if (mathy == 0) return t.size() <= 3 && isAllAsciiLetters(t);
    const int64_t words = wordCount(t);
    // The more math characters there are, the more words are allowed. "a_1" has one of each and
    // passes, while a seven-word phrase with a single hyphen does not.
    return (mathy >= 3 && words <= 120) || (mathy == 2 && words <= 40) || (mathy == 1 && words <= 6);
}

}  // namespace quillset
