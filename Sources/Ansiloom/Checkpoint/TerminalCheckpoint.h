#pragma once
// The whole state of a terminal as a plain value: both screens with their
// scrollback, modes, palettes, character sets and the half-parsed sequence,
// so another terminal (possibly in another process) continues where this one
// stopped. Stored as a binary property list inside the container of
// CheckpointContainer.h. decode() validates everything a restore relies on;
// a restore is never given a record that did not pass it.
//
// Values only: no lock, usable on any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Screen/BufferLine.h"
#include "Ansiloom/Checkpoint/CheckpointContainer.h"
#include "Ansiloom/Parser/EscapeSequenceParser.h"
#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

struct CharsetTable;

// A character-set mapping as checkpoints carry it: byte to the text it prints.
using CheckpointCharset = std::map<std::uint8_t, std::string>;

struct CheckpointAttribute {
    Attribute::Color fg = Attribute::Color::defaultColor();
    Attribute::Color bg = Attribute::Color::defaultColor();
    std::uint8_t style = 0;      // CharacterStyle bits
    std::uint8_t underline = 0;  // UnderlineStyle raw value
    std::optional<Attribute::Color> underlineColor;

    static CheckpointAttribute from(const Attribute& attribute);
    // An underline value past the last style reads as none.
    Attribute value() const;
    bool operator==(const CheckpointAttribute&) const = default;
};

// A run of `count` adjacent cells sharing width, protection, rendition and link.
struct CheckpointCell {
    // One grapheme cluster shared by the run, or one per cell; U+0000 is empty.
    std::vector<std::string> text;
    std::int8_t width = 1;
    std::uint8_t protection = 0;
    std::int64_t attribute = 0;  // index into TerminalCheckpoint::attributes
    std::optional<std::string> link;
    std::int64_t count = 1;
    bool operator==(const CheckpointCell&) const = default;
};

struct CheckpointLine {
    std::vector<CheckpointCell> cells;  // runs covering exactly cols columns
    bool wrapped = false;
    BufferLine::RenderLineMode renderMode = BufferLine::RenderLineMode::single;
    bool operator==(const CheckpointLine&) const = default;
};

// Read and ignored: no part of the engine fills it in.
struct CheckpointResizeRepaint {
    std::int64_t firstLine = 0;
    std::int64_t nextEraseRow = 0;
    bool operator==(const CheckpointResizeRepaint&) const = default;
};

struct CheckpointBuffer {
    std::vector<CheckpointLine> lines;  // oldest first: scrollback, then the screen
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t yBase = 0;
    std::int64_t yDisp = 0;
    std::int64_t linesTop = 0;
    std::optional<std::int64_t> scrollback;  // absent: a buffer without scrollback
    std::int64_t scrollTop = 0;
    std::int64_t scrollBottom = 0;
    std::int64_t marginLeft = 0;
    std::int64_t marginRight = 0;
    std::vector<bool> tabStops;
    std::int64_t savedX = 0;
    std::int64_t savedY = 0;
    CheckpointAttribute savedAttribute;
    std::optional<CheckpointCharset> savedCharset;
    std::vector<bool> savedModes;  // origin, margin, wraparound, reverse wraparound
    std::optional<CheckpointResizeRepaint> resizeRepaint;
    std::optional<std::int64_t> resizeRepaintOrigin;

    // The screen fits a terminal of cols x rows and an attribute table of
    // attributeCount entries. allowEmpty admits a buffer with no lines.
    bool valid(std::int64_t cols, std::int64_t rows, std::size_t attributeCount, bool allowEmpty) const;
    bool operator==(const CheckpointBuffer&) const = default;
};

struct TerminalCheckpoint {
    static constexpr std::int64_t currentVersion = 1;

    // Bounds of decode(): they cap what a hostile or damaged file can make the
    // reader and a restore allocate.
    static constexpr std::int64_t minCols = 2;
    static constexpr std::int64_t maxCols = 4096;
    static constexpr std::int64_t minRows = 1;
    static constexpr std::int64_t maxRows = 4096;
    static constexpr std::int64_t maxLinesPerScreen = 200'000;
    static constexpr std::int64_t maxCells = 16'000'000;
    static constexpr std::size_t maxAttributes = 1'000'000;
    static constexpr std::size_t maxKeyboardStack = 16;
    static constexpr std::size_t maxTabStops = 4096;
    // A hyperlink payload is copied into the payload entry of every linked
    // cell, so a long one repeated over many cells would take gigabytes;
    // real link targets are far shorter. Longer links are dropped on restore.
    static constexpr std::size_t maxLinkBytes = 8192;
    // Our writer spends at most 14 property-list values per cell (a run of
    // one linked cell) and about 40 per rendition; a list with more values is
    // not one of ours.
    static constexpr std::uint32_t maxPropertyListValues =
        static_cast<std::uint32_t>(maxCells * 14 + maxAttributes * 40 + (1 << 22));
    // Text and data once every shared use is counted: our writer shares only
    // short keys, whose uses over the largest screens stay well below this.
    static constexpr std::uint64_t maxPropertyListBytes = std::uint64_t{1} << 30;

    std::int64_t version = currentVersion;
    std::int64_t cols = 80;
    std::int64_t rows = 25;
    CheckpointBuffer normal;
    CheckpointBuffer alternate;
    bool activeAlternate = false;
    std::map<std::string, bool> modes;
    std::map<std::string, std::int64_t> integers;
    std::map<std::string, std::string> strings;
    // titleStack, iconTitleStack, terminalTitleStack, terminalIconStack
    std::vector<std::vector<std::string>> stringStacks;
    // The active mapping, then G0 to G3; nothing means no mapping.
    std::vector<std::optional<CheckpointCharset>> charsets;
    CheckpointAttribute attribute;
    // Foreground, background, the cursor colour when set, then the installed,
    // default and current palettes; 16-bit components.
    std::vector<std::vector<std::uint16_t>> colors;
    std::vector<std::int64_t> keyboardFlags;
    std::vector<std::vector<std::int64_t>> keyboardStacks;
    std::uint8_t parserState = 0;
    // The OSC string, the APC string, the intermediate bytes and the
    // separators (';' or ':') between the parameters.
    std::vector<std::vector<std::uint8_t>> parserBuffers;
    std::vector<std::int64_t> parserParameters;
    std::vector<std::uint8_t> utf8;
    std::map<std::int64_t, std::vector<std::uint16_t>> specialColors;
    std::vector<CheckpointAttribute> attributes;

    // The container bytes. Fails with invalidValue when the property list or
    // the container would be larger than a reader accepts, or than maxBytes.
    Result<std::vector<std::uint8_t>> encoded(std::size_t maxBytes = CheckpointContainer::maxContainerBytes) const;
    // The binary property list alone.
    Result<std::vector<std::uint8_t>> propertyList() const;
    // A container or a bare property list (binary or XML), validated.
    static Result<TerminalCheckpoint> decode(std::span<const std::uint8_t> bytes);
    // The checks decode() makes after reading; the first that fails.
    Result<void> validate() const;

    // The hyperlink open when the checkpoint was made ("link", "linkRow",
    // "linkCol"), its start clamped to the screen; nothing when none was
    // open or its payload is longer than maxLinkBytes.
    struct OpenLink {
        std::string payload;
        int row = 0;
        int col = 0;
        bool operator==(const OpenLink&) const = default;
    };
    std::optional<OpenLink> openLink() const;

    // The half-read sequence held in parserState, parserBuffers and parserParameters.
    ParserSnapshot parserSnapshot() const;
    void setParserSnapshot(const ParserSnapshot& snapshot);

    bool operator==(const TerminalCheckpoint&) const = default;
};

// The mapping a character-set table prints, and back: only the engine's own
// tables can be held by a terminal, so another mapping gives nothing.
CheckpointCharset checkpointCharset(const CharsetTable& table);
const CharsetTable* charsetTableFor(const CheckpointCharset& mapping);

// The scalars of a cell text; nothing for text that is not well-formed UTF-8.
std::optional<std::u32string> checkpointScalars(std::string_view utf8);

}  // namespace ansiloom
