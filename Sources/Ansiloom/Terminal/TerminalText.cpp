// Reading text back out of the buffers: selections, logical lines, single
// rows and whole buffers. Only reads (a never-made ring slot gets its line).

#include <algorithm>

#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace ansiloom {

namespace {

// Counts grapheme clusters rather than bytes or scalars: "e" followed by U+0301 is three bytes and
// two scalars but counts as 1.
int clusterCount(std::string_view text) {
    return static_cast<int>(graphemeClusterCount(utf8ToScalars(text)));
}

// The length is taken before the text is moved into the fragment; counted afterwards, it would
// read a moved-from string.
LineFragment textFragment(std::string text, int row, int location) {
    const int length = clusterCount(text);
    return LineFragment{std::move(text), row, location, length};
}

}  // namespace

// Shared by the selection code, which wants spaces for empty cells; getBufferAsData makes the same
// line call itself and keeps the NULs.
std::string Terminal::translateBufferLineToString(Buffer& buffer, int row, int startCol, int endCol) {
    const BufferLine& line = buffer.lines()[row];
    // Negative columns come only from a caller's mistake; read them as 0.
    std::string text =
        line.translateToString(true, std::max(startCol, 0), endCol, true,
                               [this](const CharData& cell) { return toUtf8(character(cell.code())); });
    // Empty cells before the last written one read as spaces.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Expects start at or before end and both rows inside the buffer, as getText arranges; the rows
// are indexed here without a check. The result holds at least one Line, even when no row has
// content.
std::vector<Line> Terminal::getSelectedLines(Position start, Position end, Buffer& buffer) {
    const int s = start.row;
    const int e = end.row;
    std::vector<Line> result(1);
    auto& lines = buffer.lines();

    if (lines[s].hasAnyContent())
        result.back().append(textFragment(
            translateBufferLineToString(buffer, s, start.col, s == e ? end.col : -1), s, start.col));

    // Fragments of rows without content, kept until a later row has some.
    std::vector<LineFragment> pending;
    // Moves the held rows into the result, with a new Line at each change of row except before the
    // first, which continues the current Line. With text in rows 5 and 8 and unwrapped empty rows
    // 6 and 7, row 6 lands in row 5's Line, row 7 gets its own, and row 8's break ends that one.
    auto flush = [&] {
        std::optional<int> previousLine;
        for (auto& fragment : pending) {
            if (previousLine && *previousLine != fragment.line) result.emplace_back();
            previousLine = fragment.line;
            result.back().append(std::move(fragment));
        }
        pending.clear();
    };

    for (int r = s + 1; r < e; ++r) {
        const BufferLine& line = lines[r];
        std::string text = translateBufferLineToString(buffer, r, 0, -1);
        if (!line.hasAnyContent()) {
            if (!line.isWrapped()) pending.push_back(LineFragment::lineBreak(r));
            pending.push_back(textFragment(std::move(text), r, 0));
            continue;
        }
        flush();
        // A wrapped row continues the current Line. Otherwise the break closes the Line before it,
        // though it carries this row's number.
        if (!line.isWrapped()) {
            result.back().append(LineFragment::lineBreak(r));
            result.emplace_back();
        }
        result.back().append(textFragment(std::move(text), r, 0));
    }

    // A one-row selection was finished above. When the last row has no content, the rows still
    // pending are dropped, so trailing empty rows add nothing.
    if (e != s) {
        const BufferLine& line = lines[e];
        if (line.hasAnyContent()) {
            flush();
            std::string text = translateBufferLineToString(buffer, e, 0, end.col);
            if (!line.isWrapped()) {
                result.back().append(LineFragment::lineBreak(e));
                result.emplace_back();
            }
            result.back().append(textFragment(std::move(text), e, 0));
        }
    }
    return result;
}

std::string Terminal::getText(Position start, Position end, Buffer& buffer) {
    if (start.row > end.row || (start.row == end.row && start.col > end.col)) std::swap(start, end);
    if (start == end) return {};
    const int count = buffer.lines().count();
    if (start.row < 0 || start.row >= count) return {};
    // Start is already below count, so clamping cannot put end's row before it.
    end.row = std::min(end.row, count - 1);
    std::string text;
    // Nothing is added between Lines: separators come only from the fragments themselves.
    for (const Line& line : getSelectedLines(start, end, buffer))
        for (const LineFragment& fragment : line.fragments) text += fragment.text.value_or("");
    return text;
}

std::vector<std::uint8_t> Terminal::getBufferAsData(BufferKind kind, TextEncoding encoding) {
    Buffer& b = kind == BufferKind::normal ? *normalBuffer_
                : kind == BufferKind::alt  ? *altBuffer_
                                           : *buffer_;
    std::vector<std::uint8_t> data;
    auto& lines = b.lines();
    for (int row = 0; row < lines.count(); ++row) {
        // Each cell's whole character (clusters included), the right halves of
        // wide characters skipped; empty cells before the last written one as NUL.
        const std::string text = lines[row].translateToString(
            true, 0, -1, true, [this](const CharData& cell) { return toUtf8(character(cell.code())); });
        // One byte outside ASCII drops the whole row, its newline included, so the output can have
        // fewer lines than the buffer. The cast matters where char is signed.
        if (encoding == TextEncoding::ascii && std::any_of(text.begin(), text.end(), [](char c) {
                return static_cast<std::uint8_t>(c) >= 0x80;
            }))
            continue;
        data.insert(data.end(), text.begin(), text.end());
        // Wrapped rows get a newline too, unlike in getSelectedLines.
        data.push_back(0x0A);
    }
    return data;
}

}  // namespace ansiloom
