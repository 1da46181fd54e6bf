/*
 * Splits Markdown text into blocks that cover it from end to end, and re-parses just the
 * neighbourhood of an edit when it can. parse() compares the text with a process-wide cache: equal
 * text returns the cached blocks, changed text goes to incrementalParse(), and when that declines,
 * computeBlocks() does the whole text. The incremental route runs the same computeBlocks() over a
 * window and accepts the result only where its edge lines up with the old blocks. The cache is
 * shared by threads under a lock, while the window count is kept per thread.
 */
#include "Quillset/Parse/BlockParser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "Quillset/Parse/TextLines.h"

namespace quillset {

namespace {

// When the block after a window would not start where it did, the window grows
// by a block at a time up to this many before the parse falls back to full.
constexpr int maxWindowGrowth = 16;

// Held as shared constants so that reading the cache under its lock copies two
// pointers, not a document.
struct Cache {
    // Guards both pointers, which are replaced together so that the blocks belong to the chars.
    std::mutex lock;
    std::shared_ptr<const std::u16string> chars;
    std::shared_ptr<const std::vector<Block>> blocks;
};

Cache& cache() {
    static Cache c;
    return c;
}

// -1 after a full parse or before the first one, 0 when the cache answered, otherwise the number
// of blocks the window produced.
thread_local int64_t lastWindowValue = -1;

bool startsWithFence(QStringView line) {
    return line.size() >= 3 && line[0] == u'`' && line[1] == u'`' && line[2] == u'`';
}

bool containsDollarPair(QStringView s) { return s.indexOf(u"$$") >= 0; }

struct Lines {
    std::vector<Range> ranges;
    std::vector<QStringView> raw;
    std::vector<QStringView> trim;
    std::vector<int64_t> nextWithDollars;  // first line at or after i holding "$$", or count
};

Lines splitLines(QStringView text) {
    Lines l;
    int64_t pos = 0;
    const int64_t n = text.size();
    while (pos < n) {
        const int64_t next = TextLines::lineEnd(text, pos, false);
        l.ranges.push_back({pos, next - pos});
        pos = next;
    }
    const int64_t count = l.ranges.size();
    l.nextWithDollars.assign(count + 1, count);
    for (const Range& r : l.ranges) {
        l.raw.push_back(text.sliced(r.loc, r.len));
        l.trim.push_back(TextLines::trimmed(l.raw.back()));
    }
    for (int64_t i = count - 1; i >= 0; --i) {
        l.nextWithDollars[i] = containsDollarPair(l.raw[i]) ? i : l.nextWithDollars[i + 1];
    }
    return l;
}

bool tableStartsAt(const Lines& l, int64_t g) {
    return BlockParser::isTableRow(l.raw[g]) && g + 1 < int64_t(l.raw.size()) &&
           BlockParser::isTableSeparator(l.raw[g + 1]);
}

// Whether line g, trimmed, opens block LaTeX: "$$" first and a closing "$$"
// later on the same line or on a later line.
bool opensLatex(const Lines& l, int64_t g) {
    const QStringView t = l.trim[g];
    if (!t.startsWith(u"$$")) return false;
    return containsDollarPair(t.sliced(2)) || l.nextWithDollars[g + 1] < int64_t(l.raw.size());
}

bool pipeBounded(QStringView trimmedLine) {
    return trimmedLine.size() >= 3 && trimmedLine.front() == u'|' && trimmedLine.back() == u'|';
}

// Has to recognise each line that computeBlocks() would open as another kind; a kind missing here
// would be swallowed by the paragraph before it.
bool endsParagraph(const Lines& l, int64_t g) {
    return l.trim[g].isEmpty() || startsWithFence(l.raw[g]) || BlockParser::isThematicBreak(l.raw[g]) ||
           BlockParser::isHeading(l.raw[g]) || BlockParser::isBlockquote(l.raw[g]) ||
           BlockParser::isListItem(l.raw[g]) || tableStartsAt(l, g) || opensLatex(l, g);
}

// Blocks must follow one another without gaps, overlaps or empty ranges; an empty list fits a
// length of 0 only.
bool tiles(const std::vector<Block>& blocks, int64_t length) {
    int64_t at = 0;
    for (const Block& b : blocks) {
        if (b.range.loc != at || b.range.len <= 0) return false;
        at = b.range.end();
    }
    return at == length;
}

}  // namespace

bool BlockParser::isThematicBreak(QStringView line) {
    const QStringView t = TextLines::trimmed(line);
    if (t.size() <= 2) return false;
    const QChar first = t[0];
    if (first != u'-' && first != u'*' && first != u'_') return false;
    // Inner spaces are not allowed, so "- - -" is no break and goes on to match as a list item.
    return std::all_of(t.begin(), t.end(), [&](QChar c) { return c == first; });
}

bool BlockParser::isHeading(QStringView line) {
    int64_t i = 0;
    const int64_t n = line.size();
    while (i < n && TextLines::isSpaceOrTab(line[i].unicode())) ++i;
    int64_t j = i;
    while (j < n && line[j] == u'#') ++j;
    return j > i && j - i <= 6 && j < n && line[j] == u' ';
}

bool BlockParser::isBlockquote(QStringView line) {
    int64_t i = 0;
    const int64_t n = line.size();
    while (i < n && i < 3 && TextLines::isSpaceOrTab(line[i].unicode())) ++i;
    return i < n && line[i] == u'>';
}

bool BlockParser::isListItem(QStringView line) {
    int64_t i = 0;
    const int64_t n = line.size();
    while (i < n && TextLines::isSpaceOrTab(line[i].unicode())) ++i;
    if (i >= n) return false;
    const char16_t c = line[i].unicode();
    if (c == u'-' || c == u'*' || c == u'+') {
        ++i;
    } else {
        // 1 to 9 numeric characters (code points, so digits beyond the BMP count once).
        int digits = 0;
        while (i < n) {
            char32_t cp = line[i].unicode();
            int width = 1;
            if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(line[i + 1].unicode())) {
                cp = QChar::surrogateToUcs4(line[i].unicode(), line[i + 1].unicode());
                width = 2;
            }
            if (!TextLines::isNumeric(cp)) break;
            ++digits;
            i += width;
        }
        if (digits < 1 || digits > 9 || i >= n || (line[i] != u'.' && line[i] != u')')) return false;
        ++i;
    }
    // The marker needs a space or tab after it: "12) x" is an item, "12)x" is not.
    return i < n && TextLines::isSpaceOrTab(line[i].unicode());
}

bool BlockParser::isTableRow(QStringView line) {
    const QStringView t = TextLines::trimmed(line);
    return t.size() > 2 && t.front() == u'|' && t.back() == u'|';
}

bool BlockParser::isTableSeparator(QStringView line) {
    if (!isTableRow(line)) return false;
    const QStringView t = TextLines::trimmed(line);
    for (int64_t i = 1; i + 1 < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c != u'-' && c != u':' && c != u'|' && c != u' ' && c != u'\t') return false;
    }
    return true;
}

std::vector<Block> BlockParser::computeBlocks(QStringView text) {
    std::vector<Block> out;
    if (text.isEmpty()) return out;
    const Lines l = splitLines(text);
    const int64_t count = l.ranges.size();
    auto addBlock = [&](BlockKind kind, int64_t first, int64_t last) {
        out.push_back({kind, {l.ranges[first].loc, l.ranges[last].end() - l.ranges[first].loc}});
    };
    int64_t o = 0;
    // The first matching test wins. last never falls below o, so o grows on each turn and the
    // blocks abut, as tiles() demands.
    while (o < count) {
        int64_t last = o;
        BlockKind kind = BlockKind::paragraph;
        if (l.trim[o].isEmpty()) {
            while (last + 1 < count && l.trim[last + 1].isEmpty()) ++last;
            kind = BlockKind::blank;
        } else if (startsWithFence(l.raw[o])) {
            while (last + 1 < count && !startsWithFence(l.raw[last + 1])) ++last;
            // The closing fence belongs to the block; without one, the block runs to the last
            // line.
            if (last + 1 < count) ++last;
            kind = BlockKind::fencedCode;
        } else if (isThematicBreak(l.raw[o])) {
            kind = BlockKind::thematicBreak;
        } else if (isHeading(l.raw[o])) {
            kind = BlockKind::heading;
        } else if (isBlockquote(l.raw[o])) {
            while (last + 1 < count && isBlockquote(l.raw[last + 1])) ++last;
            kind = BlockKind::blockquote;
        } else if (isListItem(l.raw[o])) {
            while (last + 1 < count && isListItem(l.raw[last + 1])) ++last;
            kind = BlockKind::list;
        } else if (tableStartsAt(l, o)) {
            last = o + 1;
            while (last + 1 < count && pipeBounded(l.trim[last + 1])) ++last;
            kind = BlockKind::table;
        } else if (l.trim[o].startsWith(u"$$") &&
                   (containsDollarPair(l.trim[o].sliced(2)) || l.nextWithDollars[o + 1] < count)) {
            // A pair later on the opening line closes the block there; otherwise it runs through
            // the next line that holds one, which the branch test has shown to exist.
            if (!containsDollarPair(l.trim[o].sliced(2))) last = l.nextWithDollars[o + 1];
            kind = BlockKind::blockLatex;
        } else {
            while (last + 1 < count && !endsParagraph(l, last + 1)) ++last;
            kind = BlockKind::paragraph;
        }
        addBlock(kind, o, last);
        o = last + 1;
    }
    return out;
}

// Widening by three units catches a delimiter that an edit completes or breaks at its edge: a
// backtick typed after two others changes [2, 3) alone, yet the search from 0 sees three.
bool BlockParser::hasBlockDelimiter(std::u16string_view chars, int64_t from, int64_t to) {
    const int64_t lo = std::max<int64_t>(from - 3, 0);
    const int64_t hi = std::min<int64_t>(to + 3, chars.size());
    for (int64_t i = lo; i < hi; ++i) {
        if (i + 2 < hi && chars[i] == u'`' && chars[i + 1] == u'`' && chars[i + 2] == u'`') return true;
        if (i + 1 < hi && chars[i] == u'$' && chars[i + 1] == u'$') return true;
    }
    return false;
}

BlockParser::Affix BlockParser::commonAffix(std::u16string_view a, std::u16string_view b) {
    // Whole chunks are compared with memcmp first: on every keystroke this
    // walks the entire document twice.
    constexpr int64_t chunk = 256;
    // The suffix may not reach into the prefix. For "aa" and "aaa" p is 2, which leaves s = 0, so
    // the change is an insertion at 2.
    const int64_t m = std::min(a.size(), b.size());
    int64_t p = 0;
    while (p + chunk <= m && std::memcmp(a.data() + p, b.data() + p, chunk * sizeof(char16_t)) == 0) p += chunk;
    while (p < m && a[p] == b[p]) ++p;
    int64_t s = 0;
    const char16_t* aEnd = a.data() + a.size();
    const char16_t* bEnd = b.data() + b.size();
    while (s + chunk <= m - p && std::memcmp(aEnd - s - chunk, bEnd - s - chunk, chunk * sizeof(char16_t)) == 0)
        s += chunk;
    while (s < m - p && aEnd[-1 - s] == bEnd[-1 - s]) ++s;
    return {p, s};
}

std::optional<BlockParser::Incremental> BlockParser::incrementalParse(std::u16string_view oldChars,
                                                                      const std::vector<Block>& oldBlocks,
                                                                      std::u16string_view newChars) {
    const int64_t m = oldBlocks.size();
    const int64_t oldLen = oldChars.size(), newLen = newChars.size();
    if (m == 0 || oldLen == 0 || newLen == 0) return std::nullopt;
    const int64_t delta = newLen - oldLen;
    const auto [p, s] = commonAffix(oldChars, newChars);
    // Fences and dollar pairs can change how far-off lines are read, and removing one matters as
    // much as adding one, so both texts are searched.
    if (hasBlockDelimiter(oldChars, p, oldLen - s) || hasBlockDelimiter(newChars, p, newLen - s)) return std::nullopt;

    // The block holding the first changed position, and the one holding the last.
    int64_t f = m - 1;
    for (int64_t i = 0; i + 1 < m; ++i) {
        if (p < oldBlocks[i + 1].range.loc) {
            f = i;
            break;
        }
    }
    // The comparison below is strict, so a block that ends exactly at the edit is not skipped.
    // Inserting at 10 between blocks 0-10 and 10-20 gives f = 1 and t = 0, which is why start and
    // end take the min and max of the two.
    int64_t t = 0;
    for (int64_t i = m - 1; i >= 1; --i) {
        if (oldBlocks[i - 1].range.end() < oldLen - s) {
            t = i;
            break;
        }
    }
    // One more block on either side, since an edit can join its block to a neighbour.
    const int64_t start = std::max<int64_t>(std::min(f, t) - 1, 0);
    int64_t end = std::min<int64_t>(std::max(f, t) + 1, m - 1);

    const QStringView view(newChars.data(), newLen);
    // At or before the change, so this offset is the same in both texts.
    const int64_t w0 = oldBlocks[start].range.loc;
    std::vector<Block> window;
    // The window ends where the next old block starts; that block (and all after
    // it) can be kept only when a parse of the new text running past that point
    // also starts a block there. Otherwise, as when a deleted line end joins two
    // paragraphs, the window grows.
    for (int grown = 0;; ++grown) {
        for (int64_t i = start; i <= end; ++i) {
            const BlockKind k = oldBlocks[i].kind;
            // The extent of these kinds hangs on a closing delimiter, so a window over one is not
            // tried.
            if (k == BlockKind::fencedCode || k == BlockKind::blockLatex) return std::nullopt;
        }
        // The old end lies in the unchanged tail, so adding delta gives its place in the new text.
        const int64_t w1 = oldBlocks[end].range.end() + delta;
        if (w1 < w0 || w1 > newLen) return std::nullopt;
        // Two more old blocks of look-ahead: a table needs the line after its
        // header row to be seen.
        const int64_t ahead = std::min(end + 2, m - 1);
        const int64_t w2 = end == m - 1 ? w1 : oldBlocks[ahead].range.end() + delta;
        window = computeBlocks(view.sliced(w0, w2 - w0));
        for (Block& b : window) b.range = b.range.moved(w0);
        while (!window.empty() && window.back().range.loc >= w1) window.pop_back();
        // With w1 = 20, a last block ending at 20 settles the window, while one covering 12 to 30
        // means the old boundary is gone.
        if (!window.empty() && window.back().range.end() == w1) break;
        if (end == m - 1 || grown >= maxWindowGrowth) return std::nullopt;
        ++end;
    }
    const int64_t w1 = oldBlocks[end].range.end() + delta;
    const Block& lastBlock = window.back();
    // A fence or LaTeX block at the window's edge might run on past it in the whole text.
    if ((lastBlock.kind == BlockKind::fencedCode || lastBlock.kind == BlockKind::blockLatex) &&
        lastBlock.range.end() >= w1) {
        return std::nullopt;
    }
    Incremental r;
    r.window = window.size();
    r.blocks.reserve(m - (end - start + 1) + window.size());
    r.blocks.insert(r.blocks.end(), oldBlocks.begin(), oldBlocks.begin() + start);
    r.blocks.insert(r.blocks.end(), window.begin(), window.end());
    for (int64_t i = end + 1; i < m; ++i) r.blocks.push_back({oldBlocks[i].kind, oldBlocks[i].range.moved(delta)});
    if (!tiles(r.blocks, newLen)) return std::nullopt;
    return r;
}

std::vector<Block> BlockParser::parse(QStringView text) {
    // Copied up front because the cache needs its own text after the caller's view is gone;
    // incrementalParse() reads the same copy.
    auto chars = std::make_shared<const std::u16string>(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    std::shared_ptr<const std::u16string> cachedChars;
    std::shared_ptr<const std::vector<Block>> cachedBlocks;
    {
        // Held just long enough to copy the two pointers; the parse runs unlocked, and the shared
        // pointers keep the old data alive if another thread replaces it.
        std::lock_guard guard(cache().lock);
        cachedChars = cache().chars;
        cachedBlocks = cache().blocks;
    }
    if (cachedChars && cachedBlocks && *cachedChars == *chars) {
        lastWindowValue = 0;
        return *cachedBlocks;
    }
    std::vector<Block> blocks;
    std::optional<Incremental> inc;
    if (cachedChars && cachedBlocks) inc = incrementalParse(*cachedChars, *cachedBlocks, *chars);
    if (inc) {
        blocks = std::move(inc->blocks);
        lastWindowValue = inc->window;
    } else {
        blocks = computeBlocks(text);
        lastWindowValue = -1;
    }
    {
        // When threads parse at once, the last to finish sets the cache. Both pointers change
        // under one lock, so a reader cannot pair chars with the blocks of another text.
        std::lock_guard guard(cache().lock);
        cache().chars = std::move(chars);
        cache().blocks = std::make_shared<const std::vector<Block>>(blocks);
    }
    return blocks;
}

int64_t BlockParser::lastWindow() { return lastWindowValue; }

}  // namespace quillset
