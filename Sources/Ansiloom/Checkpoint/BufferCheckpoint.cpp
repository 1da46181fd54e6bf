/*
 * Turns a Buffer into a plain record and fills a Buffer from one. Saving walks every line of the
 * ring, replaces cell codes with their text and looks with indexes into an attribute list, and
 * packs neighbouring cells into runs. Restoring installs a new ring, expands the runs against the
 * given terminal's character table and payload store, then sets the cursor, scroll and margin
 * state. Both directions depend on the same attribute order and on the same two shapes of a run.
 */
#include <algorithm>
#include <any>

#include "Ansiloom/Checkpoint/BufferCheckpoint.h"
#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// Text is stored instead of the code because codes from firstGraphemeIndex up refer to the
// terminal's own table and mean nothing in another terminal. restore gets a fresh code from the
// text through terminal.code.
std::string cellText(const Terminal& terminal, std::int32_t code) {
    std::string text;
    if (code >= firstGraphemeIndex || isUnicodeScalar(code)) {
        // A missing table index reads as a space; code 0 gives U+0000.
        for (char32_t scalar : terminal.character(code)) appendUtf8(text, scalar);
    } else {
        text = " ";
    }
    return text;
}

std::optional<std::string> cellLink(const Terminal& terminal, const CharData& cell) {
    if (!cell.hasPayload()) return std::nullopt;
    auto payload = cell.getPayload(terminal.payloadStore);
    if (!payload) return std::nullopt;
    // The pointer form of any_cast yields null on another type instead of throwing, so a payload
    // that is not a string is saved as no link.
    if (const auto* link = std::any_cast<std::string>(&*payload)) return *link;
    return std::nullopt;
}

// Adds one cell to the runs of a line: a shared-text run grows while the
// text repeats, a per-cell run takes any text, anything else starts a run.
void appendCell(std::vector<CheckpointCell>& runs, std::string text, std::int8_t width, std::uint8_t protection,
                std::int64_t attribute, std::optional<std::string> link) {
    if (!runs.empty()) {
        CheckpointCell& last = runs.back();
        const bool sameLook = last.width == width && last.protection == protection &&
                              last.attribute == attribute && last.link == link;
        // A run holds either one text for all its cells or one text per cell. A run of one cell
        // fits both shapes, so this test must come first: "a", "a" becomes one text with count 2,
        // and 80 blanks stay a single text.
        if (sameLook && last.text.size() == 1 && last.text[0] == text) {
            last.count += 1;
            return;
        }
        // Holds for a run of one cell or one that is already per-cell. "a", "b", "b" grows to
        // three texts with count 3, while "a", "a", "b" has one text for two cells and so starts a
        // new run at "b".
        if (sameLook && static_cast<std::int64_t>(last.text.size()) == last.count) {
            last.text.push_back(std::move(text));
            last.count += 1;
            return;
        }
    }
    runs.push_back(CheckpointCell{.text = {std::move(text)},
                                  .width = width,
                                  .protection = protection,
                                  .attribute = attribute,
                                  .link = std::move(link),
                                  .count = 1});
}

// A wide cell needs its zero-width partner on the right; without one it
// would be drawn over the next cell or past the line's end.
void narrowOrphanedWideCells(BufferLine& line) {
    // restore can cut a pair apart: in an 80-column buffer a wide cell in column 79 loses its
    // partner at column 80, and is then narrowed to width 1.
    const int n = line.count();
    for (int c = 0; c < n; ++c) {
        CharData cell = line[c];
        if (cell.width() != 2) continue;
        if (c + 1 < n && line[c + 1].width() == 0) continue;
        cell.setWidth(1);
        // cell is a copy, so the new width reaches the line only through this call.
        line.set(c, cell);
    }
}

}  // namespace

// attributes and attributeIDs must grow together and start out matching, since an ID is a position
// in attributes. Passing the same pair for several buffers lets them share one list.
CheckpointBuffer BufferCheckpointer::save(const Buffer& b, const Terminal& terminal, std::vector<CheckpointAttribute>& attributes,
                                    std::unordered_map<Attribute, std::int64_t>& attributeIDs) {
    CheckpointBuffer record;
    const int count = b.lines_->count();
    record.lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const BufferLine& line = (*b.lines_)[i];
        CheckpointLine saved{.cells = {}, .wrapped = line.isWrapped(), .renderMode = line.renderMode()};
        for (int c = 0; c < b.cols_; ++c) {
            const CharData cell = line[c];
            const Attribute look = cell.attribute();
            // The candidate ID is the next free position and is used only when the look is new;
            // for a known look, emplace leaves the map alone and returns the earlier ID.
            auto [it, added] = attributeIDs.emplace(look, static_cast<std::int64_t>(attributes.size()));
            if (added) attributes.push_back(CheckpointAttribute::from(look));
            appendCell(saved.cells, cellText(terminal, cell.code()), cell.width(), cell.protection(), it->second,
                       cellLink(terminal, cell));
        }
        record.lines.push_back(std::move(saved));
    }
    record.x = b.x_;
    record.y = b.y_;
    record.yBase = b.yBase_;
    record.yDisp = b.yDisp_;
    record.linesTop = b.linesTop;
    // The field is written only for a buffer with scrollback, and 0 stands in when no size is set,
    // so having none and having an empty one stay distinct.
    if (b.hasScrollback_) record.scrollback = b.scrollback_.value_or(0);
    record.scrollTop = b.scrollTop_;
    record.scrollBottom = b.scrollBottom_;
    record.marginLeft = b.marginLeft_;
    record.marginRight = b.marginRight_;
    record.tabStops = b.tabStops;
    record.savedX = b.savedX;
    record.savedY = b.savedY;
    record.savedAttribute = CheckpointAttribute::from(b.savedAttr);
    record.savedModes = {b.savedOriginMode, b.savedMarginMode, b.savedWraparound, b.savedReverseWraparound};
    return record;
}

// b must already have its final size, since cols_ and rows_ decide the width of the new lines and
// the limits for the saved cursor. attributes has to be the list that save filled, in the same
// order.
void BufferCheckpointer::restore(Buffer& b, const CheckpointBuffer& record, Terminal& terminal,
                               std::span<const CheckpointAttribute> attributes) {
    // The ring gets room for every saved line even if the record has more than this buffer would
    // normally keep, so the saved row positions still count from the same first line.
    const int capacity = std::max(b.getCorrectBufferLength(b.rows_), static_cast<int>(record.lines.size()));
    auto ring = std::make_unique<CircularBufferLineList>(capacity);
    b.replaceLines(std::move(ring));
    int droppedLinks = 0;
    for (const CheckpointLine& saved : record.lines) {
        auto line = std::make_shared<BufferLine>(b.cols_, CharData::Null, saved.wrapped);
        line->setRenderMode(saved.renderMode);
        int col = 0;
        for (const CheckpointCell& run : saved.cells) {
            const Attribute look = attributes[static_cast<std::size_t>(run.attribute)].value();
            const bool linkFits = run.link && run.link->size() <= TerminalCheckpoint::maxLinkBytes;
            if (run.link && !linkFits) droppedLinks += static_cast<int>(run.count);
            // With a shared text the code is looked up once here instead of once per cell.
            std::int32_t sharedCode = 0;
            if (run.text.size() == 1) sharedCode = terminal.code(checkpointScalars(run.text[0]).value_or(U""));
            // col runs on across the runs of a line, and cells past the width are dropped: at 80
            // columns, runs of 50 and 40 cells place 50 and 30. Columns no run reaches keep the
            // null cell the line was built with.
            for (std::int64_t k = 0; k < run.count && col < b.cols_; ++k, ++col) {
                const std::int32_t code =
                    run.text.size() == 1
                        ? sharedCode
                        : terminal.code(checkpointScalars(run.text[static_cast<std::size_t>(k)]).value_or(U""));
                CharData cell = CharData::make(code, look, run.width, run.protection & 3);
                if (linkFits) {
                    // Every linked cell takes its own atom; once the store is
                    // exhausted the cells keep their text without a link.
                    if (auto atom = terminal.payloadStore.lookup(std::any(*run.link))) cell.setPayload(*atom);
                }
                line->set(col, cell);
            }
        }
        // Must follow the cell loop, because a wide cell can be judged only once its right
        // neighbour is in place.
        narrowOrphanedWideCells(*line);
        b.lines_->push(std::move(line));
    }
    if (droppedLinks > 0)
        TARNWICK_LOG(LogCategory::buffer, "checkpoint: links longer than ",
                     std::to_string(TerminalCheckpoint::maxLinkBytes), " bytes dropped from ",
                     std::to_string(droppedLinks), " cells");

    // The record carries no images, so none of the new lines has one.
    b.linesWithImagesCount_ = 0;
    b.setX(static_cast<int>(record.x));
    b.setY(static_cast<int>(record.y));
    b.yBase_ = static_cast<int>(record.yBase);
    b.setYDisp(static_cast<int>(record.yDisp));
    b.linesTop = record.linesTop;
    b.setScrollTop(static_cast<int>(record.scrollTop));
    b.setScrollBottom(static_cast<int>(record.scrollBottom));
    b.marginLeft_ = static_cast<int>(record.marginLeft);
    b.marginRight_ = static_cast<int>(record.marginRight);
    // One stop per column: entries past the width are dropped, missing ones
    // keep the fresh buffer's grid.
    const std::size_t stops = std::min(record.tabStops.size(), b.tabStops.size());
    std::copy_n(record.tabStops.begin(), stops, b.tabStops.begin());
    // Restoring the cursor clamps as well; a record from a file may hold anything.
    b.savedX = static_cast<int>(std::clamp<std::int64_t>(record.savedX, 0, b.cols_));
    // savedX may equal cols_, one past the last column, but savedY has to name a real row: with 24
    // rows, 30 becomes 23.
    b.savedY = static_cast<int>(std::clamp<std::int64_t>(record.savedY, 0, b.rows_ - 1));
    b.savedAttr = record.savedAttribute.value();
    // The four flags are known only by position, which must match the order save writes: origin,
    // margin, wraparound, reverse wraparound.
    b.savedOriginMode = record.savedModes[0];
    b.savedMarginMode = record.savedModes[1];
    b.savedWraparound = record.savedModes[2];
    b.savedReverseWraparound = record.savedModes[3];
    // Overflow state is not part of the record, so whatever the buffer had before is switched off
    // along with its old lines.
    b.setRepaintOverflow(Buffer::RepaintOverflow::off());
}

}  // namespace ansiloom
