/*
 * Turns a TerminalCheckpoint into a property list and back, and checks what was read before
 * handing it out. Each record type has one visitFields overload naming its keys; PlistWriter runs
 * it over const records and PlistReader over mutable ones, so both directions share one list.
 * Saving goes through propertyList() and then encoded(), which packs the list into a container.
 * Loading is decode(): unwrap, parse, read the fields, then validate(). Cells refer to renditions
 * by index, so those indices can be checked only once the whole record has been read.
 */
#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"

#include <algorithm>
#include <charconv>
#include <concepts>
#include <utility>

#include "Ansiloom/Terminal/CharSets.h"
#include "Ansiloom/Parser/EscapeSequenceParser.h"
#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Unicode/Utf8.h"
#include "PropertyList/BinaryWriter.h"
#include "PropertyList/Document.h"

namespace ansiloom {

// --- Renditions

CheckpointAttribute CheckpointAttribute::from(const Attribute& a) {
    // Enums are stored as raw bytes, which value() turns back into enums. A field added here needs
    // its counterpart there and in visitFields, or it is lost on the way.
    return CheckpointAttribute{.fg = a.fg(),
                               .bg = a.bg(),
                               .style = static_cast<std::uint8_t>(a.style()),
                               .underline = static_cast<std::uint8_t>(a.underlineStyle()),
                               .underlineColor = a.underlineColor()};
}

// An underline byte that names no style becomes none instead of failing, while the style byte is
// cast as it stands.
Attribute CheckpointAttribute::value() const {
    return Attribute(fg, bg, static_cast<CharacterStyle>(style),
                     underlineStyleFromRaw(underline).value_or(UnderlineStyle::none), underlineColor);
}

// --- Character sets

CheckpointCharset checkpointCharset(const CharsetTable& table) {
    CheckpointCharset mapping;
    for (std::size_t b = 0; b < table.map.size(); ++b) {
        // Zero marks a byte the table does not map. Leaving such entries out keeps the mapping
        // sparse, and charsetTableFor() relies on the same omission when it compares mappings.
        if (table.map[b] == 0) continue;
        std::string text;
        appendUtf8(text, table.map[b]);
        mapping.emplace(static_cast<std::uint8_t>(b), std::move(text));
    }
    return mapping;
}

// Finds the engine's own table by content, since a checkpoint holds the mapping and not the
// designating byte. Every 7-bit final byte is tried in ascending order, so when several share
// equal tables the lowest one answers. Null means that no table matches exactly; knownCharset()
// uses this to refuse the checkpoint.
const CharsetTable* charsetTableFor(const CheckpointCharset& mapping) {
    for (unsigned final = 0; final < 128; ++final) {
        const CharsetTable* table = CharSets::lookup(static_cast<std::uint8_t>(final));
        if (table && checkpointCharset(*table) == mapping) return table;
    }
    return nullptr;
}

// Strict decoding: one bad sequence rejects the whole text, with no replacement character. Empty
// input gives an empty string, which is not the same as nullopt.
std::optional<std::u32string> checkpointScalars(std::string_view utf8) {
    std::u32string out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const int length = utf8SequenceLength(p[i]);
        // The length is tested before decodeUtf8 reads that many bytes. In a 4-byte text whose
        // last byte starts a 3-byte sequence, i is 3 and 3 + 3 > 4, so the text is refused. A
        // length of zero must stop here too, because it would never move i forward.
        if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) return std::nullopt;
        if (length == 1) {
            out.push_back(p[i]);
        } else {
            auto scalar = decodeUtf8(p + i, length);
            if (!scalar) return std::nullopt;
            out.push_back(*scalar);
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

namespace {

// The property-list form of a missing table inside "charsets".
constexpr std::string_view nullMarker = "$null";

// --- Field lists: each record names its fields once, for reading and writing.

template <class R, class T>
concept Is = std::same_as<std::remove_const_t<R>, T>;

// Selects the dictionary overloads of write() and read(). A new record type needs an entry here as
// well as its own visitFields.
template <class T>
concept Record = Is<T, CheckpointAttribute> || Is<T, CheckpointCell> || Is<T, CheckpointLine> ||
                 Is<T, CheckpointResizeRepaint> || Is<T, CheckpointBuffer> || Is<T, TerminalCheckpoint>;

// R is deduced as const when the writer visits and as mutable when the reader does, so one body
// serves both. The order of the calls sets the order of the written keys and which failure is
// reported first; the reader looks keys up by name, so their order in the input does not matter.
template <class V, Is<CheckpointAttribute> R>
void visitFields(V& v, R& a) {
    v("fg", a.fg);
    v("bg", a.bg);
    v("style", a.style);
    v("underline", a.underline);
    v("underlineColor", a.underlineColor);
}

template <class V, Is<CheckpointCell> R>
void visitFields(V& v, R& c) {
    v("text", c.text);
    v("width", c.width);
    v("protection", c.protection);
    // An index into the checkpoint's shared "attributes" list, not a rendition. The text list
    // holds either one entry for the whole run or one for each of its count cells, as
    // CheckpointBuffer::valid() requires.
    v("attribute", c.attribute);
    v("link", c.link);
    v("count", c.count);
}

template <class V, Is<CheckpointLine> R>
void visitFields(V& v, R& l) {
    v("cells", l.cells);
    v("wrapped", l.wrapped);
    v("renderMode", l.renderMode);
}

template <class V, Is<CheckpointResizeRepaint> R>
void visitFields(V& v, R& r) {
    v("firstLine", r.firstLine);
    v("nextEraseRow", r.nextEraseRow);
}

template <class V, Is<CheckpointBuffer> R>
void visitFields(V& v, R& b) {
    v("lines", b.lines);
    v("x", b.x);
    v("y", b.y);
    v("yBase", b.yBase);
    v("yDisp", b.yDisp);
    v("linesTop", b.linesTop);
    v("scrollback", b.scrollback);
    v("scrollTop", b.scrollTop);
    v("scrollBottom", b.scrollBottom);
    v("marginLeft", b.marginLeft);
    v("marginRight", b.marginRight);
    v("tabStops", b.tabStops);
    v("savedX", b.savedX);
    v("savedY", b.savedY);
    v("savedAttribute", b.savedAttribute);
    // An empty optional that is a field of its own is left out of the dictionary. Only tables
    // inside the "charsets" array need the null marker.
    v("savedCharset", b.savedCharset);
    v("savedModes", b.savedModes);
    v("resizeRepaint", b.resizeRepaint);
    v("resizeRepaintOrigin", b.resizeRepaintOrigin);
}

template <class V, Is<TerminalCheckpoint> R>
void visitFields(V& v, R& t) {
    // Visiting only reads the version; validate() compares it after all fields are in. Input of
    // another version that lacks a required key is therefore reported for the missing key.
    v("version", t.version);
    v("cols", t.cols);
    v("rows", t.rows);
    v("normal", t.normal);
    v("alternate", t.alternate);
    v("activeAlternate", t.activeAlternate);
    v("modes", t.modes);
    v("integers", t.integers);
    v("strings", t.strings);
    v("stringStacks", t.stringStacks);
    v("charsets", t.charsets);
    v("attribute", t.attribute);
    v("colors", t.colors);
    v("keyboardFlags", t.keyboardFlags);
    v("keyboardStacks", t.keyboardStacks);
    v("parserState", t.parserState);
    v("parserBuffers", t.parserBuffers);
    v("parserParameters", t.parserParameters);
    v("utf8", t.utf8);
    v("specialColors", t.specialColors);
    // Visited after both screens although their cells index into it, which works because no index
    // is looked at before validate().
    v("attributes", t.attributes);
}

// --- Writing

class PlistWriter {
public:
    template <class T>
    void operator()(const char* key, const T& value) {
        out.key(key);
        write(value);
    }
    // More specialised than the overload above, so optionals land here. The test comes before the
    // key is written, because a key without a value would break the dictionary; the reader takes
    // the missing key as empty.
    template <class T>
    void operator()(const char* key, const std::optional<T>& value) {
        if (!value) return;
        out.key(key);
        write(*value);
    }

    void write(bool value) { out.boolean(value); }
    // A bool does not end up here: the non-template overload matches it equally well and wins, so
    // flags stay booleans in the list.
    template <std::integral T>
    void write(T value) {
        out.integer(static_cast<std::int64_t>(value));
    }
    void write(const std::string& value) { out.string(value); }
    void write(const Attribute::Color& color) { writeKeyed(color.encode()); }
    void write(BufferLine::RenderLineMode mode) { writeKeyed(BufferLine::encodeRenderMode(mode)); }
    // Bytes and texts alternate in one flat array: a table mapping 106 to "┘" becomes [106, "┘"].
    // The reader depends on this pairing.
    void write(const CheckpointCharset& table) {
        out.beginArray();
        for (const auto& [byte, text] : table) {
            out.integer(byte);
            out.string(text);
        }
        out.end();
    }
    // Inside an array an empty table cannot simply be dropped, since the later ones would move up
    // a place. The marker is a string and a real table is an array, so the two cannot be confused.
    void write(const std::optional<CheckpointCharset>& table) {
        if (table)
            write(*table);
        else
            out.string(nullMarker);
    }
    template <class T>
    void write(const std::vector<T>& list) {
        out.beginArray();
        // Iterating a vector<bool> may yield a proxy object instead of a bool; the cast gives
        // overload resolution the plain element type.
        for (const auto& element : list) write(static_cast<const T&>(element));
        out.end();
    }
    template <class T>
    void write(const std::map<std::string, T>& map) {
        out.beginDictionary();
        for (const auto& [key, value] : map) {
            out.key(key);
            write(value);
        }
        out.end();
    }
    template <class T>
    void write(const std::map<std::int64_t, T>& map) {
        out.beginDictionary();
        for (const auto& [key, value] : map) {
            // Dictionary keys are strings, so the number is written in decimal and the matching
            // read() parses it back.
            out.key(std::to_string(key));
            write(value);
        }
        out.end();
    }
    template <Record R>
    void write(const R& record) {
        out.beginDictionary();
        visitFields(*this, record);
        out.end();
    }

    // Public because propertyList() calls finish() on it once the top-level record is written.
    plist::BinaryWriter out;

private:
    // Writes an outer dictionary of case names, each over a dictionary of integer fields. A case
    // without fields still gets an empty inner dictionary, which readKeyed() expects.
    void writeKeyed(const KeyedForm& form) {
        out.beginDictionary();
        for (const auto& [name, fields] : form) {
            out.key(name);
            out.beginDictionary();
            for (const auto& [field, value] : fields) {
                out.key(field);
                out.integer(value);
            }
            out.end();
        }
        out.end();
    }
};

// --- Reading

// Reads the fields a record visits from one dictionary, keeping the first
// failure; later fields are skipped once one failed.
class PlistReader {
public:
    // The error string belongs to the caller and must outlive the reader. Nested readers share it,
    // so a failure at any depth also stops the fields of the outer records.
    PlistReader(plist::Value dictionary, std::string& error) : dict_(dictionary), error_(error) {}

    template <class T>
    void operator()(const char* key, T& out) {
        if (!error_.empty()) return;
        const plist::Value v = dict_.find(key);
        if (!v.exists()) return fail(key, "is missing");
        if (!read(v, out)) fail(key, "has the wrong type or is out of range");
    }
    // Only a missing key counts as empty. A key that is present with an unusable value is a
    // failure, just as for a required field.
    template <class T>
    void operator()(const char* key, std::optional<T>& out) {
        if (!error_.empty()) return;
        out.reset();
        const plist::Value v = dict_.find(key);
        if (!v.exists()) return;
        T value{};
        if (!read(v, value)) return fail(key, "has the wrong type or is out of range");
        out = std::move(value);
    }

    bool read(const plist::Value& v, bool& out) {
        auto b = v.boolean();
        if (!b) return false;
        out = *b;
        return true;
    }
    template <std::integral T>
    bool read(const plist::Value& v, T& out) {
        auto n = v.integer();
        // Narrowing is refused, not wrapped: 300 read into an 8-bit unsigned field fails instead
        // of becoming 44.
        if (!n || !std::in_range<T>(*n)) return false;
        out = static_cast<T>(*n);
        return true;
    }
    bool read(const plist::Value& v, std::string& out) {
        auto s = v.string();
        if (!s) return false;
        out.assign(*s);
        return true;
    }
    bool read(const plist::Value& v, Attribute::Color& out) {
        auto form = readKeyed(v);
        if (!form) return false;
        auto color = Attribute::Color::decode(*form);
        if (!color) return false;
        out = *color;
        return true;
    }
    bool read(const plist::Value& v, BufferLine::RenderLineMode& out) {
        auto form = readKeyed(v);
        if (!form) return false;
        auto mode = BufferLine::decodeRenderMode(*form);
        if (!mode) return false;
        out = *mode;
        return true;
    }
    bool read(const plist::Value& v, CheckpointCharset& out) {
        // Entries come in pairs, so an odd count is malformed. The emplace below also refuses a
        // byte listed twice, because the two texts could disagree.
        if (v.kind() != plist::Kind::array || v.size() % 2 != 0) return false;
        out.clear();
        for (std::size_t i = 0; i < v.size(); i += 2) {
            std::uint8_t byte = 0;
            std::string text;
            if (!read(v.at(i), byte) || !read(v.at(i + 1), text)) return false;
            if (!out.emplace(byte, std::move(text)).second) return false;
        }
        return true;
    }
    bool read(const plist::Value& v, std::optional<CheckpointCharset>& out) {
        // Any other string falls through to the table read, which wants an array and so rejects
        // it.
        if (v.string() == nullMarker) {
            out.reset();
            return true;
        }
        CheckpointCharset table;
        if (!read(v, table)) return false;
        out = std::move(table);
        return true;
    }
    // On failure `out` keeps the elements read so far. That does no harm in decode(), which drops
    // the whole checkpoint on any error.
    template <class T>
    bool read(const plist::Value& v, std::vector<T>& out) {
        if (v.kind() != plist::Kind::array) return false;
        out.clear();
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            T element{};
            if (!read(v.at(i), element)) return false;
            out.push_back(std::move(element));
        }
        return true;
    }
    template <class T>
    bool read(const plist::Value& v, std::map<std::string, T>& out) {
        if (v.kind() != plist::Kind::dictionary) return false;
        out.clear();
        for (std::size_t i = 0; i < v.size(); ++i) {
            T value{};
            if (!read(v.valueAt(i), value)) return false;
            // If a key is repeated the first value stays, though later ones must still have the
            // right type.
            out.emplace(std::string(v.keyAt(i)), std::move(value));
        }
        return true;
    }
    template <class T>
    bool read(const plist::Value& v, std::map<std::int64_t, T>& out) {
        if (v.kind() != plist::Kind::dictionary) return false;
        out.clear();
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string_view key = v.keyAt(i);
            std::int64_t number = 0;
            auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
            // The whole key must be a number that fits 64 bits: "12a" stops early and "+5" does
            // not parse at all. "7" and "07" are the same number, and the first of them is kept.
            if (ec != std::errc() || end != key.data() + key.size() || key.empty()) return false;
            T value{};
            if (!read(v.valueAt(i), value)) return false;
            out.emplace(number, std::move(value));
        }
        return true;
    }
    template <Record R>
    bool read(const plist::Value& v, R& out) {
        if (v.kind() != plist::Kind::dictionary) return false;
        // The nested reader looks in its own dictionary but reports into the shared string.
        // visitFields returns nothing, so that string is the only sign of success; it is empty on
        // entry because the callers stop at the first failure.
        PlistReader nested(v, error_);
        visitFields(nested, out);
        return error_.empty();
    }

private:
    void fail(const char* key, const char* what) {
        // The innermost failure is recorded first and kept while the outer reads return false. A
        // bad cell width is thus reported as "width", not as "lines" or "normal".
        if (error_.empty()) error_ = std::string("checkpoint key \"") + key + "\" " + what;
    }

    // Checks the shape only: one case name over a dictionary of integers. Whether the name and
    // fields make sense is decided by the decode function of the colour or render mode.
    std::optional<KeyedForm> readKeyed(const plist::Value& v) {
        // Exactly one case key; a repeated key must not hide a second case.
        if (v.kind() != plist::Kind::dictionary || v.size() != 1) return std::nullopt;
        const plist::Value fields = v.valueAt(0);
        if (fields.kind() != plist::Kind::dictionary) return std::nullopt;
        KeyedFields values;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto n = fields.valueAt(i).integer();
            if (!n) return std::nullopt;
            values.emplace(std::string(fields.keyAt(i)), *n);
        }
        return KeyedForm{{std::string(v.keyAt(0)), std::move(values)}};
    }

    plist::Value dict_;
    std::string& error_;
};

// --- Validation helpers

Error corrupt(std::string detail) { return checkpointError(CheckpointError::readCorrupt, std::move(detail)); }

bool validCellText(const std::string& text) {
    auto scalars = checkpointScalars(text);
    // The scalar limit is tested before the segmenter runs, so an overlong text is turned away
    // without being segmented.
    return scalars && scalars->size() <= Terminal::maxClusterScalars && isSingleGraphemeCluster(*scalars);
}

// The start of a UTF-8 sequence that a later feed completes, or nothing.
bool isPendingUtf8(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return true;
    const int length = utf8SequenceLength(bytes[0]);
    // E2 94 passes: the lead byte announces three and two are held. E2 94 80 is refused as already
    // complete, and so is a lone ASCII byte, whose length is 1.
    if (length < 2 || bytes.size() >= static_cast<std::size_t>(length)) return false;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        if ((bytes[i] & 0xC0) != 0x80) return false;
    return true;
}

bool knownCharset(const std::optional<CheckpointCharset>& table) {
    return !table || charsetTableFor(*table) != nullptr;
}

// Keeps a missing key apart from a stored zero. integerIn() builds on that and treats a missing
// key as out of range.
std::optional<std::int64_t> integer(const TerminalCheckpoint& t, const char* key) {
    auto it = t.integers.find(key);
    if (it == t.integers.end()) return std::nullopt;
    return it->second;
}

bool integerIn(const TerminalCheckpoint& t, const char* key, std::int64_t low, std::int64_t high) {
    auto v = integer(t, key);
    return v && *v >= low && *v <= high;
}

std::string bytesText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// A missing or overlong link gives no open link instead of an invalid checkpoint, and positions
// are clamped. On an 80 by 24 screen row 30 becomes 23, while column 80, one past the last, is
// kept; a missing position counts as 0. The clamp needs rows of at least 1, so call this on a
// validated checkpoint.
std::optional<TerminalCheckpoint::OpenLink> TerminalCheckpoint::openLink() const {
    auto link = strings.find("link");
    if (link == strings.end() || link->second.size() > maxLinkBytes) return std::nullopt;
    auto at = [&](const char* key, std::int64_t high) {
        auto it = integers.find(key);
        return static_cast<int>(std::clamp<std::int64_t>(it == integers.end() ? 0 : it->second, 0, high));
    };
    return OpenLink{.payload = link->second, .row = at("linkRow", rows - 1), .col = at("linkCol", cols)};
}

// The state is cast unchecked, so validate() tests the raw value before calling this. With a
// buffer count other than four, the four texts stay empty.
ParserSnapshot TerminalCheckpoint::parserSnapshot() const {
    ParserSnapshot s;
    s.state = static_cast<ParserState>(parserState);
    if (parserBuffers.size() == 4) {
        s.osc = bytesText(parserBuffers[0]);
        s.apc = bytesText(parserBuffers[1]);
        s.collect = bytesText(parserBuffers[2]);
        s.separators = bytesText(parserBuffers[3]);
    }
    s.parameters = parserParameters;
    return s;
}

void TerminalCheckpoint::setParserSnapshot(const ParserSnapshot& s) {
    auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    parserState = static_cast<std::uint8_t>(s.state);
    // The order osc, apc, collect, separators is the format and must match parserSnapshot(). All
    // four are stored even when empty, because validate() insists on four.
    parserBuffers = {bytes(s.osc), bytes(s.apc), bytes(s.collect), bytes(s.separators)};
    parserParameters = s.parameters;
}

bool CheckpointBuffer::valid(std::int64_t cols, std::int64_t rows, std::size_t attributeCount,
                             bool allowEmpty) const {
    const auto lineCount = static_cast<std::int64_t>(lines.size());
    // Capping yBase first keeps the sum rows + yBase below from overflowing.
    if (lineCount > TerminalCheckpoint::maxLinesPerScreen || yBase > TerminalCheckpoint::maxLinesPerScreen) return false;
    const bool emptyAllowed = allowEmpty && lines.empty() && yBase == 0;
    // The lines must cover the scrolled-off part and a full screen: with 24 rows and a yBase of
    // 100, at least 124 are needed. An empty buffer that is allowed skips only this test; its
    // cursor, margins and modes are still checked.
    if (!emptyAllowed && (yBase < 0 || lineCount < rows + yBase)) return false;
    // The cursor column may equal cols, one past the last cell, but the row must lie on the
    // screen.
    if (x < 0 || x > cols || y < 0 || y >= rows) return false;
    if (yDisp < 0 || yDisp > yBase || linesTop < 0) return false;
    if (scrollTop < 0 || scrollTop > scrollBottom || scrollBottom >= rows) return false;
    if (marginLeft < 0 || marginLeft > marginRight || marginRight >= cols) return false;
    if (savedModes.size() != 4 || tabStops.size() > TerminalCheckpoint::maxTabStops) return false;
    if (scrollback && (*scrollback < 0 || *scrollback > TerminalCheckpoint::maxLinesPerScreen)) return false;
    if (!knownCharset(savedCharset)) return false;
    for (const CheckpointLine& line : lines) {
        std::int64_t covered = 0;
        for (const CheckpointCell& run : line.cells) {
            // As an unsigned byte a width of -1 is 255, so one comparison covers both ends.
            if (static_cast<std::uint8_t>(run.width) > 2 || run.protection > 3) return false;
            if (run.count < 1 || run.count > cols) return false;
            if (run.attribute < 0 || static_cast<std::uint64_t>(run.attribute) >= attributeCount) return false;
            // A run of 5 cells carries either 1 text, shared by all, or exactly 5.
            if (run.text.size() != 1 && static_cast<std::int64_t>(run.text.size()) != run.count) return false;
            for (const std::string& text : run.text)
                if (!validCellText(text)) return false;
            // Each count is at most cols and the sum is tested after every run, so it cannot grow
            // far. In the end a line must be covered exactly: at 80 columns, runs of 3 and 77
            // pass, while 3 and 76 do not.
            covered += run.count;
            if (covered > cols) return false;
        }
        if (covered != cols) return false;
    }
    return true;
}

// The order matters: later tests rely on earlier ones, such as a checked cols for the division and
// checked list sizes before indexing. The first failure is the one returned.
Result<void> TerminalCheckpoint::validate() const {
    if (version != currentVersion) return corrupt("checkpoint version " + std::to_string(version) + " is not 1");
    if (cols < minCols || cols > maxCols || rows < minRows || rows > maxRows)
        return corrupt("checkpoint size out of range");
    if (parserBuffers.size() != 4) return corrupt("checkpoint parser buffers are not 4");
    auto state = parserStateFromRaw(parserState);
    // Must come before parserSnapshot() is called below, which casts the raw state without a
    // check.
    if (!state || *state == ParserState::dcsPassthrough) return corrupt("checkpoint parser state not restorable");
    if (utf8.size() > 4 || charsets.size() != 5 || keyboardFlags.size() != 2 || keyboardStacks.size() != 2 ||
        keyboardStacks[0].size() > maxKeyboardStack || keyboardStacks[1].size() > maxKeyboardStack)
        return corrupt("checkpoint list of the wrong length");
    // A missing key counts as 0 only for this sum: 530 colours then pass here, and integerIn()
    // below refuses the checkpoint. With cursorColor 1 the list must hold 531.
    const std::int64_t cursorColors = integer(*this, "cursorColor").value_or(0);
    if (cursorColors < 0 || cursorColors > 1 || static_cast<std::int64_t>(colors.size()) != 530 + cursorColors)
        return corrupt("checkpoint colour count does not match");
    // An empty optional is unequal to any number, so a missing key fails as well.
    if (integer(*this, "installedColors") != 16 || integer(*this, "defaultColors") != 256 ||
        integer(*this, "ansiColors") != 256)
        return corrupt("checkpoint palette sizes are not 16, 256 and 256");
    for (const auto& color : colors)
        if (color.size() != 3) return corrupt("checkpoint colour without 3 components");
    if (!integerIn(*this, "cursorColor", 0, 1) || !integerIn(*this, "tabStopWidth", 1, 4096) ||
        !integerIn(*this, "gLevel", 0, 3) || !integerIn(*this, "gcharset", 0, 3) ||
        !integerIn(*this, "currentCharProtection", 0, 3) || !integerIn(*this, "savedCharProtection", 0, 3))
        return corrupt("checkpoint integer state out of range");
    if (stringStacks.size() != 4) return corrupt("checkpoint title stacks are not 4");
    // Dividing the limit avoids a large product: a limit of 16,000,000 at 80 columns would allow
    // 200,000 lines for both screens together. It runs before valid() walks the cells.
    if (static_cast<std::int64_t>(normal.lines.size() + alternate.lines.size()) > maxCells / cols)
        return corrupt("checkpoint holds more than 16 million cells");
    for (const auto& [key, color] : specialColors)
        if (color.size() != 3) return corrupt("checkpoint special colour without 3 components");
    if (attributes.size() > maxAttributes) return corrupt("checkpoint holds more than 1,000,000 renditions");
    if (!normal.valid(cols, rows, attributes.size(), false)) return corrupt("checkpoint normal screen is invalid");
    // The alternate screen may be empty only while it is not the active one. The normal screen
    // always needs its lines, even when the alternate one is showing.
    if (!alternate.valid(cols, rows, attributes.size(), !activeAlternate))
        return corrupt("checkpoint alternate screen is invalid");
    // What the engine itself could not hold.
    if (!parserSnapshot().withinBounds()) return corrupt("checkpoint parser state out of bounds");
    if (!isPendingUtf8(utf8)) return corrupt("checkpoint held-back bytes are not a partial UTF-8 character");
    for (const auto& table : charsets)
        if (!knownCharset(table)) return corrupt("checkpoint character set is not one the engine knows");
    return {};
}

// Writes the record as it stands, without calling validate(). Writer errors are looked at once, at
// finish(), so the write calls themselves report nothing.
Result<std::vector<std::uint8_t>> TerminalCheckpoint::propertyList() const {
    PlistWriter writer;
    writer.write(*this);
    auto bytes = writer.out.finish();
    if (!bytes) return checkpointError(CheckpointError::invalidValue, bytes.error().detail);
    return bytes;
}

// maxBytes covers the whole container, header included. A checkpoint that does not fit is an
// error, never a shortened result.
Result<std::vector<std::uint8_t>> TerminalCheckpoint::encoded(std::size_t maxBytes) const {
    auto list = propertyList();
    if (!list) return list.error();
    return CheckpointContainer::wrap(*list, maxBytes);
}

Result<TerminalCheckpoint> TerminalCheckpoint::decode(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> storage;
    // `list` views either the caller's bytes, when they are a bare property list, or `storage`,
    // when they were a compressed container. Both must stay unchanged until parsing is done.
    auto list = CheckpointContainer::unwrap(bytes, storage);
    if (!list) return list.error();
    auto document = plist::read(
        *list, plist::Limits{.maxNodes = maxPropertyListValues, .maxDepth = 64, .maxBytes = maxPropertyListBytes});
    if (!document)
        return checkpointError(CheckpointError::unreadable, "checkpoint property list: " + document.error().detail);
    // From here on `list` must not be read, since it may view the bytes dropped here. Everything
    // below works from the parsed document.
    storage = {};
    const plist::Value root = document->root();
    if (root.kind() != plist::Kind::dictionary)
        return checkpointError(CheckpointError::unreadable, "checkpoint property list is not a dictionary");
    std::string error;
    PlistReader reader(root, error);
    TerminalCheckpoint checkpoint;
    visitFields(reader, checkpoint);
    if (!error.empty()) return checkpointError(CheckpointError::unreadable, error);
    // Missing keys and wrong types were reported above as unreadable; values that parse but
    // contradict each other come back from here as corrupt. No checkpoint is returned without
    // passing this.
    if (auto valid = checkpoint.validate(); !valid) return valid.error();
    return checkpoint;
}

}  // namespace ansiloom
