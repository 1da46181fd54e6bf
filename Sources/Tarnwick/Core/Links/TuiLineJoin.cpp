/*
 * Turns a pointer position on a terminal screen into text that may be a path. tuiJoinedLine starts
 * from the rows the terminal itself wrapped, asks joinTest about each neighbouring block, first
 * upwards and then downwards, and flattens the result into entries that keep their screen row and
 * column. tuiJoinedPathToken cuts the unspaced run around the pointer out of that line.
 * spaceBridgedCandidates works on plain text instead and takes an index counted in
 * graphemeClusters units, not bytes.
 */
#include "Tarnwick/Core/Links/TuiLineJoin.h"

#include <algorithm>
#include <set>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/FileRefs/FileReferenceResolver.h"
#include "TarnwickBase/Utf8.h"

namespace tarnwick {

namespace {

std::string toUtf8(std::u32string_view scalars) { return tarnwick::base::utf8(scalars); }

const std::set<std::string>& boxDrawing() {
    static const std::set<std::string> set = [] {
        std::set<std::string> s;
        for (const auto& c : graphemeClusters("│├└─┌┐┬┴┼╭╰╮╯")) s.insert(c);
        return s;
    }();
    return set;
}

struct Block {
    int start = 0;
    int end = 0;
};

enum class Seam { fuse, space };

// A wrapped row continues the one above it. With only row 5 wrapped, asking for row 4 or row 5
// gives the block 4 to 5, both ends included.
Block blockContaining(const TuiScreen& s, int row) {
    Block b{row, row};
    while (b.start >= 1 && s.isWrapped(b.start)) --b.start;
    while (b.end + 1 < s.rows() && s.isWrapped(b.end + 1)) ++b.end;
    return b;
}

// The remaining cells keep their original columns, which tuiJoinedLine later compares with the
// pointer's column.
std::vector<TuiScreen::Cell> dropContinuationPrefix(std::vector<TuiScreen::Cell> cells) {
    std::size_t i = 0;
    while (i < cells.size() && (cells[i].ch == " " || boxDrawing().count(cells[i].ch))) ++i;
    cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(i));
    return cells;
}

std::string firstWord(const std::vector<TuiScreen::Cell>& cells, int* count) {
    std::string word;
    int n = 0;
    for (const auto& c : dropContinuationPrefix(cells)) {
        if (c.ch == " ") break;
        word += c.ch;
        ++n;
    }
    if (count) *count = n;
    return word;
}

// The result points into `cells`, so the vector must outlive it; nullptr means a blank row.
const TuiScreen::Cell* lastNonSpace(const std::vector<TuiScreen::Cell>& cells) {
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        if (it->ch != " ") return &*it;
    return nullptr;
}

// nullopt means the lower row does not continue the upper one. Text reaching one of the last two
// columns is taken as cut inside a word, and text ending in "/" as cut inside a path if the next
// word looks like a file reference; both fuse without a blank.
std::optional<Seam> joinTest(const TuiScreen& s, int upper, int lower, int cols) {
    const auto u = s.cells(upper, cols);
    const auto w = s.cells(lower, cols);
    const auto* last = lastNonSpace(u);
    if (last && last->col >= cols - 2) return Seam::fuse;
    if (last && last->ch == "/" && FileReferenceResolver::isLikelyFileReference(firstWord(w, nullptr)))
        return Seam::fuse;
    if (!last) return std::nullopt;
    int k = 0;
    firstWord(w, &k);
    if (k == 0) return std::nullopt;
    // After one blank the next word would have ended in column last->col + 1 + k; short of the
    // last column it would have fitted, so the rows stay apart. With 80 columns and text ending in
    // column 70, a 5-cell word gives 76 < 79 and no join, an 8-cell word gives 79 and joins.
    if (last->col + k + 1 < cols - 1) return std::nullopt;
    return Seam::space;
}

}  // namespace

std::vector<std::string> graphemeClusters(std::string_view text) {
    std::vector<std::string> out;
    ansiloom::GraphemeSegmenter segmenter;
    for (char32_t c : ansiloom::utf8ToScalars(text)) {
        const std::string bytes = toUtf8(std::u32string_view(&c, 1));
        // joins() stands first so that the segmenter is asked about every scalar, including the
        // one that opens the text.
        if (segmenter.joins(c) && !out.empty())
            out.back() += bytes;
        else
            out.push_back(bytes);
    }
    return out;
}

int TerminalTuiScreen::rows() const { return terminal_.rows(); }

bool TerminalTuiScreen::isWrapped(int row) const {
    return terminal_.withReadLock([&] {
        const auto* line = terminal_.getLine(row);
        return line && line->isWrapped();
    });
}

std::vector<TuiScreen::Cell> TerminalTuiScreen::cells(int row, int cols) const {
    return terminal_.withReadLock([&] {
        std::vector<Cell> out;
        for (int c = 0; c < cols;) {
            const auto data = terminal_.getCharData(c, row);
            if (!data) break;
            std::u32string text = terminal_.getCharacter(*data);
            std::string ch = text.empty() || text == std::u32string(1, U'\0') ? " " : toUtf8(text);
            out.push_back({c, std::move(ch)});
            // A wide character gives one cell, so a width of 2 in column 4 is followed by column
            // 6. A width of 0 still advances by 1, which keeps the loop finite.
            c += data->width() >= 2 ? data->width() : 1;
        }
        return out;
    });
}

std::optional<TuiJoinedLine> tuiJoinedLine(const TuiScreen& s, int row, int col, int cols) {
    const auto pointerRow = s.cells(row, cols);
    const TuiScreen::Cell* pointer = nullptr;
    // The last cell starting at or before the pointer wins, so the second column of a wide
    // character finds that character.
    for (const auto& c : pointerRow)
        if (c.col <= col) pointer = &c;
    if (!pointer || pointer->ch == " ") return std::nullopt;

    std::vector<Block> blocks{blockContaining(s, row)};
    std::vector<Seam> seams;
    int joins = 0;
    // Both loops draw on the same join budget, so eight joins upwards leave none for below.
    // seams[b] lies between blocks[b] and blocks[b + 1], which is why both lists must grow at the
    // same end.
    while (joins < maxTuiJoins && blocks.front().start > 0) {
        const Block previous = blockContaining(s, blocks.front().start - 1);
        const auto seam = joinTest(s, previous.end, blocks.front().start, cols);
        if (!seam) break;
        blocks.insert(blocks.begin(), previous);
        seams.insert(seams.begin(), *seam);
        ++joins;
    }
    while (joins < maxTuiJoins && blocks.back().end + 1 < s.rows()) {
        const Block next = blockContaining(s, blocks.back().end + 1);
        const auto seam = joinTest(s, blocks.back().end, next.start, cols);
        if (!seam) break;
        blocks.push_back(next);
        seams.push_back(*seam);
        ++joins;
    }

    TuiJoinedLine line;
    line.blockCount = static_cast<int>(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (int r = blocks[b].start; r <= blocks[b].end; ++r) {
            auto cells = s.cells(r, cols);
            // Only seams are trimmed. Rows the terminal wrapped inside a block keep their blanks,
            // which belong to the text.
            if (b > 0 && r == blocks[b].start) cells = dropContinuationPrefix(std::move(cells));
            if (b + 1 < blocks.size() && r == blocks[b].end) {
                while (!cells.empty() && cells.back().ch == " ") cells.pop_back();
                if (seams[b] == Seam::space && !cells.empty()) cells.push_back({cells.back().col + 1, " "});
            }
            for (auto& c : cells) line.entries.push_back({r, c.col, std::move(c.ch)});
        }
    }
    // Entries are in reading order. A pointer on a dropped frame character falls back to the end
    // of the block above: its last character at a fused seam, the added blank and so no result at
    // a spaced one.
    int tapped = -1;
    for (std::size_t i = 0; i < line.entries.size(); ++i) {
        const auto& e = line.entries[i];
        if (e.row < row || (e.row == row && e.col <= col)) tapped = static_cast<int>(i);
    }
    if (tapped < 0 || line.entries[static_cast<std::size_t>(tapped)].ch == " ") return std::nullopt;
    line.tapped = tapped;
    return line;
}

std::optional<std::string> tuiJoinedPathToken(const TuiScreen& s, int row, int col, int cols) {
    const auto line = tuiJoinedLine(s, row, col, cols);
    if (!line || line->blockCount < 2) return std::nullopt;
    int a = line->tapped, b = line->tapped;
    const auto& e = line->entries;
    while (a > 0 && e[static_cast<std::size_t>(a - 1)].ch != " ") --a;
    while (b + 1 < static_cast<int>(e.size()) && e[static_cast<std::size_t>(b + 1)].ch != " ") ++b;
    std::vector<std::string> chars;
    for (int i = a; i <= b; ++i) chars.push_back(e[static_cast<std::size_t>(i)].ch);
    // Whole characters are stripped repeatedly: "(src/a.cpp)," loses ",", then ")", then "(" and
    // leaves src/a.cpp.
    static const std::set<std::string> trailing{")", "]", ",", ".", ";", ":", "'", "\"", "\xC2\xB7"};
    static const std::set<std::string> leading{"(", "[", "<", "'", "\""};
    while (!chars.empty() && trailing.count(chars.back())) chars.pop_back();
    while (!chars.empty() && leading.count(chars.front())) chars.erase(chars.begin());
    if (chars.empty()) return std::nullopt;
    std::string token;
    for (const auto& c : chars) token += c;
    return token;
}

// Builds windows of neighbouring tokens around the tapped one, smaller windows first. In "see ~/My
// Docs/a.txt now", tapped in "Docs/a.txt" with maxTokens 3, the order is "~/My Docs/a.txt",
// "Docs/a.txt now", "~/My Docs/a.txt now", "see ~/My Docs/a.txt".
std::vector<std::string> spaceBridgedCandidates(std::string_view text, int t, int maxTokens) {
    const auto chars = graphemeClusters(text);
    const int n = static_cast<int>(chars.size());
    if (t < 0 || t >= n || chars[static_cast<std::size_t>(t)] == " ") return {};
    std::vector<std::pair<int, int>> tokens;
    for (int i = 0; i < n;) {
        if (chars[static_cast<std::size_t>(i)] == " ") {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && chars[static_cast<std::size_t>(j)] != " ") ++j;
        tokens.emplace_back(i, j);
        i = j;
    }
    int tapped = 0;
    for (int k = 0; k < static_cast<int>(tokens.size()); ++k)
        if (tokens[static_cast<std::size_t>(k)].first <= t && t < tokens[static_cast<std::size_t>(k)].second)
            tapped = k;
    std::vector<std::string> result;
    std::set<std::string> accepted;
    const int count = static_cast<int>(tokens.size());
    // Pairs are tried even when maxTokens is below 2.
    for (int size = 2; size <= std::max(maxTokens, 2); ++size) {
        std::vector<std::pair<int, std::string>> scored;
        for (int first = std::max(tapped - size + 1, 0); first <= tapped; ++first) {
            const int last = first + size - 1;
            if (last >= count) break;
            std::string candidate;
            for (int i = tokens[static_cast<std::size_t>(first)].first;
                 i < tokens[static_cast<std::size_t>(last)].second; ++i)
                candidate += chars[static_cast<std::size_t>(i)];
            // The set drops repeated text: "a/ a/ a/" tapped in the middle yields the same pair
            // from two windows.
            if ((candidate.find('/') == std::string::npos && candidate.rfind('~', 0) != 0) ||
                !accepted.insert(candidate).second)
                continue;
            const bool head =
                candidate.rfind('/', 0) == 0 || candidate.rfind("~/", 0) == 0 || candidate.rfind("./", 0) == 0;
            scored.emplace_back(head ? 0 : 1, std::move(candidate));
        }
        // Stability keeps candidates of equal score in left-to-right order.
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [score, candidate] : scored) result.push_back(std::move(candidate));
    }
    return result;
}

}  // namespace tarnwick
