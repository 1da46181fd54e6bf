// The stored form of a checkpoint: container, property list, and the
// validation every decoded record passes before a restore may see it.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>
#include <random>

#include "Ansiloom/CharSets.h"
#include "CheckpointTestSupport.h"
#include "PropertyList/BinaryWriter.h"
#include "PropertyList/Document.h"

namespace ansiloom {
namespace {

using testing::makeTerminal;
using Bytes = std::vector<std::uint8_t>;

// The codes are plain integers so that one expected field can hold either an error or accepted. In
// these tests unreadable means that the list could not be read into a record, readCorrupt that the
// container or the validation refused it, and invalidValue that the writer declined to make a
// container.
constexpr int readCorrupt = static_cast<int>(CheckpointError::readCorrupt);
constexpr int unreadable = static_cast<int>(CheckpointError::unreadable);
constexpr int invalidValue = static_cast<int>(CheckpointError::invalidValue);
constexpr int accepted = 0;

// A 10x3 terminal with text, scrollback and one line on the alternate screen.
TerminalCheckpoint sampleCheckpoint() {
    // Declared before the terminal, so it is destroyed after it.
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 10, 3);
    // Four lines on three rows push the first one into the scrollback. The input ends inside an
    // escape sequence, after the first digit of its parameter, so the record also carries a parser
    // that has stopped partway.
    t->feed("one\r\ntwo\r\nthree\r\nfour\x1b[1");
    // Going to the alternate screen and back leaves the normal one active. The validation cases
    // depend on that when they empty the alternate screen and expect the record to pass.
    t->activateAltBuffer(std::nullopt);
    t->activateNormalBuffer(false);
    auto c = t->makeCheckpoint();
    EXPECT_TRUE(c.has_value());
    // A failure has been recorded by now; the default record lets the caller go on without
    // dereferencing an empty result.
    return c.value_or(TerminalCheckpoint{});
}

// Folds success and failure into one integer, so a test can compare the whole result with a single
// expected value.
int outcome(const Result<TerminalCheckpoint>& r) { return r ? accepted : r.error().code; }

// The same list with one value replaced (or, given no writer, its key left
// out): values keyed by a path such as "normal/lines/0/wrapped".
void copyValue(const plist::Value& v, plist::BinaryWriter& w, const std::string& path, const std::string& target,
               const std::function<void(plist::BinaryWriter&)>& replacement) {
    // Walks the tree depth first and writes each value as it is met; path holds the way down to v.
    // Where a child's path equals target, replacement is called instead and the old subtree is not
    // visited, so it must write exactly one value, which may itself be a dictionary or an array.
    switch (v.kind()) {
        case plist::Kind::dictionary:
            w.beginDictionary();
            for (std::size_t i = 0; i < v.size(); ++i) {
                // The root has an empty path, so top-level keys get no leading slash: cols stays
                // cols, while yDisp under normal becomes normal/yDisp.
                const std::string child = path + std::string(path.empty() ? "" : "/") + std::string(v.keyAt(i));
                // Has to come before the key is written, because a key without a value would leave
                // the dictionary unbalanced. A std::function made from nullptr is empty and tests
                // false.
                if (child == target && !replacement) continue;
                w.key(v.keyAt(i));
                if (child == target)
                    replacement(w);
                else
                    copyValue(v.valueAt(i), w, child, target, replacement);
            }
            w.end();
            return;
        case plist::Kind::array:
            w.beginArray();
            for (std::size_t i = 0; i < v.size(); ++i) {
                // Elements are named by their index, so the first line is normal/lines/0. Only
                // dictionary entries can be left out: an empty replacement for an array element
                // would throw std::bad_function_call.
                const std::string child = path + "/" + std::to_string(i);
                if (child == target)
                    replacement(w);
                else
                    copyValue(v.at(i), w, child, target, replacement);
            }
            w.end();
            return;
        case plist::Kind::boolean:
            return w.boolean(*v.boolean());
        case plist::Kind::integer:
            return w.integer(*v.integer());
        case plist::Kind::string:
            return w.string(*v.string());
        default:
            // FAIL returns from the function, which GoogleTest allows only where the return type
            // is void. It ends this call but not the callers further up the recursion, which go on
            // with their next child.
            FAIL() << "unexpected value in a checkpoint";
    }
}

// Parses the list, copies it with the one change and serialises it again. Whatever lies outside
// target keeps its value, so the outcome of a later decode can be put down to that change.
Bytes rewritten(const Bytes& list, const std::string& target,
                const std::function<void(plist::BinaryWriter&)>& replacement) {
    auto doc = plist::read(list);
    EXPECT_TRUE(doc);
    plist::BinaryWriter w;
    copyValue(doc->root(), w, "", target, replacement);
    auto out = w.finish();
    EXPECT_TRUE(out);
    return out ? *out : Bytes{};
}

// Goes over the input once and appends to a separate string, so the ampersands it adds are not
// escaped a second time. Quotes need no escape, because the result is placed in element text and
// not in attributes.
std::string xmlEscaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Builds the text from the leaves up: a container wraps the joined text of its children, and a
// dictionary puts each key right before its value, as the XML format requires. It handles the same
// five kinds as copyValue.
std::string toXml(const plist::Value& v) {
    switch (v.kind()) {
        case plist::Kind::dictionary: {
            std::string s = "<dict>";
            for (std::size_t i = 0; i < v.size(); ++i)
                s += "<key>" + xmlEscaped(v.keyAt(i)) + "</key>" + toXml(v.valueAt(i));
            return s + "</dict>";
        }
        case plist::Kind::array: {
            std::string s = "<array>";
            for (std::size_t i = 0; i < v.size(); ++i) s += toXml(v.at(i));
            return s + "</array>";
        }
        case plist::Kind::boolean:
            return *v.boolean() ? "<true/>" : "<false/>";
        case plist::Kind::integer:
            return "<integer>" + std::to_string(*v.integer()) + "</integer>";
        case plist::Kind::string:
            return "<string>" + xmlEscaped(*v.string()) + "</string>";
        default:
            return "?";
    }
}

TEST(CheckpointCodec, BareAndFramedFormsDecodeAlike) {
    // A 2x1 screen full of text: no U+0000 cell, which XML cannot carry.
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 2, 1, 0);
    t->feed("ab");
    const TerminalCheckpoint record = *t->makeCheckpoint();
    const Bytes list = *record.propertyList();
    auto doc = plist::read(list);
    ASSERT_TRUE(doc);
    // The XML is rendered from the parsed binary list, so both carry the same values and a
    // difference after decoding must come from how one form is read.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
                            toXml(doc->root()) + "</plist>\n";
    const Bytes framed = *record.encoded();
    // These four bytes tell a container from a bare list: input that does not start with them is
    // read as a list.
    ASSERT_EQ(std::string(framed.begin(), framed.begin() + 4), "TWCP");
    for (const Bytes& form : {framed, list, Bytes(xml.begin(), xml.end())}) {
        auto decoded = TerminalCheckpoint::decode(form);
        ASSERT_TRUE(decoded) << decoded.error().detail;
        EXPECT_EQ(*decoded, record);
    }
}

// Every check of validation refuses its bad input with readCorrupt; the
// boundary values next to them pass.
TEST(CheckpointCodec, ValidationRefusesEveryOutOfRangeRecord) {
    using Edit = std::function<void(TerminalCheckpoint&)>;
    // The return type is spelled out because a lambda would otherwise deduce a plain
    // CheckpointCell and return a copy, and the edits would be lost. The cases below capture this
    // lambda by value, which is enough since it holds no state.
    auto run0 = [](TerminalCheckpoint& c) -> CheckpointCell& { return c.normal.lines[0].cells[0]; };
    struct Case {
        std::string name;
        Edit edit;
        int expected;
        // The writer turns bad UTF-8 into U+FFFD: such a record has no stored form.
        bool storable = true;
    } cases[] = {
        {"the sample", [](TerminalCheckpoint&) {}, accepted},
        {"version 2", [](TerminalCheckpoint& c) { c.version = 2; }, readCorrupt},
        {"1 column", [](TerminalCheckpoint& c) { c.cols = 1; }, readCorrupt},
        {"4097 columns", [](TerminalCheckpoint& c) { c.cols = 4097; }, readCorrupt},
        {"0 rows", [](TerminalCheckpoint& c) { c.rows = 0; }, readCorrupt},
        {"4097 rows", [](TerminalCheckpoint& c) { c.rows = 4097; }, readCorrupt},
        {"3 parser buffers", [](TerminalCheckpoint& c) { c.parserBuffers.pop_back(); }, readCorrupt},
        {"parser in dcsPassthrough", [](TerminalCheckpoint& c) { c.parserState = 14; }, readCorrupt},
        {"parser in dcsIntermediate", [](TerminalCheckpoint& c) { c.parserState = 13; }, accepted},
        {"parser state 15", [](TerminalCheckpoint& c) { c.parserState = 15; }, readCorrupt},
        {"5 held-back bytes", [](TerminalCheckpoint& c) { c.utf8 = {0xF0, 0x9F, 0x98, 0x80, 0x80}; }, readCorrupt},
        {"4 character sets", [](TerminalCheckpoint& c) { c.charsets.pop_back(); }, readCorrupt},
        {"3 keyboard flags", [](TerminalCheckpoint& c) { c.keyboardFlags.push_back(0); }, readCorrupt},
        {"keyboard stack of 17", [](TerminalCheckpoint& c) { c.keyboardStacks[1].assign(17, 1); }, readCorrupt},
        {"keyboard stack of 16", [](TerminalCheckpoint& c) { c.keyboardStacks[1].assign(16, 1); }, accepted},
        {"cursor colour flag with 530 colours", [](TerminalCheckpoint& c) { c.integers["cursorColor"] = 1; },
         readCorrupt},
        {"cursor colour flag with 531 colours",
         [](TerminalCheckpoint& c) {
             // The sample has 530 colours, and a flag of 1 calls for one more. With the entry
             // pushed here the count is 531 and the record passes; the case before sets the flag
             // alone and is refused.
             c.integers["cursorColor"] = 1;
             c.colors.push_back({1, 2, 3});
         },
         accepted},
        {"cursor colour flag 2", [](TerminalCheckpoint& c) { c.integers["cursorColor"] = 2; }, readCorrupt},
        {"15 installed colours", [](TerminalCheckpoint& c) { c.integers["installedColors"] = 15; }, readCorrupt},
        {"colour of 2 components", [](TerminalCheckpoint& c) { c.colors[7].pop_back(); }, readCorrupt},
        {"tab stop width 0", [](TerminalCheckpoint& c) { c.integers["tabStopWidth"] = 0; }, readCorrupt},
        {"tab stop width 4097", [](TerminalCheckpoint& c) { c.integers["tabStopWidth"] = 4097; }, readCorrupt},
        {"gLevel 4", [](TerminalCheckpoint& c) { c.integers["gLevel"] = 4; }, readCorrupt},
        {"no gcharset", [](TerminalCheckpoint& c) { c.integers.erase("gcharset"); }, readCorrupt},
        {"protection 4", [](TerminalCheckpoint& c) { c.integers["savedCharProtection"] = 4; }, readCorrupt},
        {"3 title stacks", [](TerminalCheckpoint& c) { c.stringStacks.pop_back(); }, readCorrupt},
        {"special colour of 4 components", [](TerminalCheckpoint& c) { c.specialColors[2] = {1, 2, 3, 4}; },
         readCorrupt},
        {"special colour", [](TerminalCheckpoint& c) { c.specialColors[2] = {1, 2, 3}; }, accepted},
        {"more cells than 16 million",
         [](TerminalCheckpoint& c) {
             // 16,000,000 / 4096 is 3906 in whole numbers, so this makes 3907 lines of 4096 cells,
             // 16,003,072 in all. The line count itself stays far below the 200,001 that a later
             // case uses.
             c.cols = 4096;
             c.normal.lines.resize(16'000'000 / 4096 + 1);
         },
         readCorrupt},
        {"1,000,001 renditions", [](TerminalCheckpoint& c) { c.attributes.resize(1'000'001); }, readCorrupt},
        {"empty inactive alternate screen",
         [](TerminalCheckpoint& c) { c.alternate.lines.clear(); }, accepted},
        {"empty active alternate screen",
         [](TerminalCheckpoint& c) {
             // The same empty screen passes in the case before; only being the active one makes it
             // an error.
             c.alternate.lines.clear();
             c.activeAlternate = true;
         },
         readCorrupt},
        {"empty normal screen", [](TerminalCheckpoint& c) { c.normal.lines.clear(); c.normal.yBase = 0; },
         readCorrupt},
        {"fewer lines than rows + yBase", [](TerminalCheckpoint& c) { c.normal.yBase += 1; }, readCorrupt},
        {"200,001 lines", [](TerminalCheckpoint& c) { c.normal.lines.resize(200'001, c.normal.lines[0]); },
         readCorrupt},
        {"runs cover cols - 1", [=](TerminalCheckpoint& c) { run0(c).count -= 1; }, readCorrupt},
        {"runs cover cols + 1", [=](TerminalCheckpoint& c) { run0(c).count += 1; }, readCorrupt},
        {"2 texts for 3 cells",
         [=](TerminalCheckpoint& c) {
             // The runs add up to 3 + 7 = 10 cells, the full width, so the coverage check is met
             // and the number of texts in the first run is what gets refused.
             c.normal.lines[0].cells = {testing::cellRun({"a", "b"}, 3), testing::cellRun({"c"}, 7)};
         },
         readCorrupt},
        {"text of two characters", [=](TerminalCheckpoint& c) { run0(c).text[0] = "ab"; }, readCorrupt},
        {"text of one cluster of several scalars",
         [=](TerminalCheckpoint& c) { run0(c).text[0] = "\xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd"; }, accepted},
        {"text longer than a cluster the engine makes",
         [=](TerminalCheckpoint& c) {
             // A base letter and maxClusterScalars combining accents make one scalar more than the
             // limit. They still form a single cluster, so the check for two characters does not
             // apply and the length must be what refuses it.
             std::string text = "e";
             for (std::size_t i = 0; i < Terminal::maxClusterScalars; ++i) text += "\xcc\x81";
             run0(c).text[0] = text;
         },
         readCorrupt},
        {"text not UTF-8", [=](TerminalCheckpoint& c) { run0(c).text[0] = "\xff"; }, readCorrupt, false},
        {"empty text", [=](TerminalCheckpoint& c) { run0(c).text[0] = ""; }, readCorrupt},
        {"width 3", [=](TerminalCheckpoint& c) { run0(c).width = 3; }, readCorrupt},
        {"width -1", [=](TerminalCheckpoint& c) { run0(c).width = -1; }, readCorrupt},
        {"protection 4", [=](TerminalCheckpoint& c) { run0(c).protection = 4; }, readCorrupt},
        {"rendition index past the table",
         [=](TerminalCheckpoint& c) { run0(c).attribute = static_cast<std::int64_t>(c.attributes.size()); },
         readCorrupt},
        {"cursor at column cols", [](TerminalCheckpoint& c) { c.normal.x = c.cols; }, accepted},
        {"cursor past column cols", [](TerminalCheckpoint& c) { c.normal.x = c.cols + 1; }, readCorrupt},
        {"cursor on row rows", [](TerminalCheckpoint& c) { c.normal.y = c.rows; }, readCorrupt},
        {"viewport below the screen", [](TerminalCheckpoint& c) { c.normal.yDisp = c.normal.yBase + 1; },
         readCorrupt},
        {"negative lines trimmed", [](TerminalCheckpoint& c) { c.normal.linesTop = -1; }, readCorrupt},
        {"scroll region past the screen", [](TerminalCheckpoint& c) { c.normal.scrollBottom = c.rows; }, readCorrupt},
        {"scroll region upside down",
         [](TerminalCheckpoint& c) {
             // Rows 1 and 2 both lie on the three-row screen, so only their order is wrong.
             c.normal.scrollTop = 2;
             c.normal.scrollBottom = 1;
         },
         readCorrupt},
        {"right margin past the screen", [](TerminalCheckpoint& c) { c.alternate.marginRight = c.cols; }, readCorrupt},
        {"3 saved modes", [](TerminalCheckpoint& c) { c.normal.savedModes.pop_back(); }, readCorrupt},
        {"4097 tab stops", [](TerminalCheckpoint& c) { c.normal.tabStops.resize(4097); }, readCorrupt},
        {"scrollback 200,001", [](TerminalCheckpoint& c) { c.normal.scrollback = 200'001; }, readCorrupt},
        // Bounds of the engine itself.
        {"no parser parameters", [](TerminalCheckpoint& c) { c.parserParameters.clear(); }, readCorrupt},
        {"parser parameter past its bound",
         [](TerminalCheckpoint& c) { c.parserParameters[0] = EscapeSequenceParser::maxParameterValue + 1; },
         readCorrupt},
        {"separators do not match the parameters", [](TerminalCheckpoint& c) { c.parserBuffers[3] = {';'}; },
         readCorrupt},
        {"separator that is not ; or :",
         [](TerminalCheckpoint& c) {
             // Two parameters are parted by one separator. The count is therefore right, and the
             // comma itself is the reason for the refusal.
             c.parserParameters = {1, 2};
             c.parserBuffers[3] = {','};
         },
         readCorrupt},
        {"intermediates past the bound",
         [](TerminalCheckpoint& c) { c.parserBuffers[2].assign(EscapeSequenceParser::maxCollectBytes + 1, '!'); },
         readCorrupt},
        {"held-back ASCII byte", [](TerminalCheckpoint& c) { c.utf8 = {'A'}; }, readCorrupt},
        {"held-back complete character", [](TerminalCheckpoint& c) { c.utf8 = {0xC3, 0xA9}; }, readCorrupt},
        {"held-back partial character", [](TerminalCheckpoint& c) { c.utf8 = {0xE4, 0xB8}; }, accepted},
        {"character set the engine does not know", [](TerminalCheckpoint& c) { c.charsets[2] = {{{65, "Z"}}}; },
         readCorrupt},
        {"saved character set the engine does not know",
         [](TerminalCheckpoint& c) { c.alternate.savedCharset = {{{0x60, "?"}}}; }, readCorrupt},
        {"repaint record, read and ignored",
         [](TerminalCheckpoint& c) { c.normal.resizeRepaint = CheckpointResizeRepaint{1, 2}; }, accepted},
        {"DEC graphics in G1",
         [](TerminalCheckpoint& c) { c.charsets[2] = checkpointCharset(*CharSets::lookup('0')); }, accepted},
    };
    // Built once and copied for each case, so an edit cannot leak into the next one.
    const TerminalCheckpoint sample = sampleCheckpoint();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalCheckpoint record = sample;
        c.edit(record);
        auto valid = record.validate();
        // Validation is called directly first, so this result does not depend on how the record is
        // written or read.
        EXPECT_EQ(valid ? accepted : valid.error().code, c.expected);
        // Through the stored form as well, where it stays small.
        if (c.storable && record.attributes.size() < 1000 && record.normal.lines.size() < 1000) {
            // Writing must succeed even for an invalid record: the refusal is left to decode,
            // which has to give the same code as the direct call. The size limits in the condition
            // keep the 3907-line, 200,001-line and 1,000,001-rendition records out of this round
            // trip.
            auto list = record.propertyList();
            ASSERT_TRUE(list);
            EXPECT_EQ(outcome(TerminalCheckpoint::decode(*list)), c.expected);
        }
    }
}

// The open hyperlink's start comes from the file: it is clamped to the screen.
TEST(CheckpointCodec, OpenLinkStartIsClampedToTheScreen) {
    using Link = TerminalCheckpoint::OpenLink;
    struct Case {
        std::string name;
        std::optional<std::string> link;
        // These are 64 bits wide so that huge values reach openLink whole. Cut to 32 bits,
        // 4,000,000,000 would turn into -294,967,296 and clamp to column 0 instead of 10.
        std::int64_t row, col;
        std::optional<Link> expected;
    } cases[] = {
        {"no link", std::nullopt, 1, 1, std::nullopt},
        {"inside the screen", "u", 2, 9, Link{"u", 2, 9}},
        {"past the screen", "u", 1'000'000, 4'000'000'000, Link{"u", 2, 10}},
        {"negative", "u", -3, -1, Link{"u", 0, 0}},
        {"payload too long", std::string(TerminalCheckpoint::maxLinkBytes + 1, 'u'), 0, 0, std::nullopt},
    };
    // The sample is 10 columns by 3 rows, so the row is held to 0 through 2 and the column to 0
    // through 10. Column 10 is one past the last cell and is allowed, just as the cursor may stand
    // at column cols.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalCheckpoint record = sampleCheckpoint();
        // Without this key there is no open link, whatever the row and the column say.
        if (c.link) record.strings["link"] = *c.link;
        record.integers["linkRow"] = c.row;
        record.integers["linkCol"] = c.col;
        EXPECT_EQ(record.openLink(), c.expected);
    }
}

// Values of the wrong type, out of their field's range or missing fail
// while the list is read into the record; unknown keys are ignored.
TEST(CheckpointCodec, ReadingRefusesWrongTypesAndMissingKeys) {
    using Writer = std::function<void(plist::BinaryWriter&)>;
    // Each helper returns a writer that holds its own copy of the value. It runs only later, when
    // copyValue reaches the target, and by then the helper's parameter is gone.
    auto integer = [](std::int64_t n) -> Writer { return [n](plist::BinaryWriter& w) { w.integer(n); }; };
    auto text = [](std::string s) -> Writer { return [s](plist::BinaryWriter& w) { w.string(s); }; };
    struct Case {
        std::string name, path;
        Writer replacement;  // none: the key is left out
        // The code shows which stage refused the value. A protection of 4 fits its field and is
        // left to validation, which answers readCorrupt; 256 does not fit and already fails here
        // as unreadable.
        int expected;
    } cases[] = {
        {"missing required key", "normal/yDisp", nullptr, unreadable},
        {"missing optional key", "normal/scrollback", nullptr, accepted},
        {"string for an integer", "cols", text("80"), unreadable},
        {"integer for a Boolean", "activeAlternate", integer(1), unreadable},
        {"negative style", "attribute/style", integer(-1), unreadable},
        {"width 300", "normal/lines/0/cells/0/width", integer(300), unreadable},
        {"protection 256", "normal/lines/0/cells/0/protection", integer(256), unreadable},
        {"parser state 256", "parserState", integer(256), unreadable},
        {"byte 256 in a buffer", "utf8", [](plist::BinaryWriter& w) { w.beginArray(); w.integer(256); w.end(); },
         unreadable},
        {"colour component 65536", "colors/3/0", integer(65536), unreadable},
        {"colour with two cases", "attribute/fg",
         [](plist::BinaryWriter& w) {
             // Writes a colour that names two cases at once, defaultColor and ansi256. The code 1
             // is in range, so the second key is what makes the value unreadable.
             w.beginDictionary();
             w.key("defaultColor");
             w.beginDictionary();
             w.end();
             w.key("ansi256");
             w.beginDictionary();
             w.key("code");
             w.integer(1);
             w.end();
             w.end();
         },
         unreadable},
        {"colour code 256", "attribute/bg",
         [](plist::BinaryWriter& w) {
             // The shape is that of an ordinary ansi256 colour; only the code is wrong, one above
             // the 255 that a byte can hold.
             w.beginDictionary();
             w.key("ansi256");
             w.beginDictionary();
             w.key("code");
             w.integer(256);
             w.end();
             w.end();
         },
         unreadable},
        {"unknown render mode", "normal/lines/0/renderMode",
         [](plist::BinaryWriter& w) {
             // A mode is stored as a dictionary whose key names the case. The empty dictionary
             // under the key is well formed, so the unknown name alone causes the refusal.
             w.beginDictionary();
             w.key("tripleWidth");
             w.beginDictionary();
             w.end();
             w.end();
         },
         unreadable},
        {"character set of odd length", "charsets/1",
         [](plist::BinaryWriter& w) { w.beginArray(); w.integer(65); w.end(); }, unreadable},
        {"special colour keyed by a word", "specialColors",
         [](plist::BinaryWriter& w) {
             // Property list keys are strings, so the integer keys of specialColors are stored as
             // text and must parse as numbers when read back.
             w.beginDictionary();
             w.key("two");
             w.beginArray();
             w.end();
             w.end();
         },
         unreadable},
        {"unknown key", "modes/someFutureMode", nullptr, accepted},
    };
    // Made once for all cases; rewritten only reads it and returns a new list.
    const Bytes list = *sampleCheckpoint().propertyList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes edited = rewritten(list, c.path, c.replacement);
        EXPECT_EQ(outcome(TerminalCheckpoint::decode(edited)), c.expected);
    }
}

// Joins the magic, the declared length as four bytes with the lowest first, and the stream. A
// length of 0x0201 gives 01 02 00 00. The length is not compared with the stream, so a case can
// declare a false one.
Bytes container(std::uint32_t declared, const Bytes& stream) {
    Bytes out = {'T', 'W', 'C', 'P'};
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(declared >> shift));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

TEST(CheckpointCodec, ContainerRefusesBadFraming) {
    const Bytes list = *sampleCheckpoint().propertyList();
    const Bytes framed = CheckpointContainer::wrap(list).value();
    // The header takes 8 bytes, four of magic and four of length. What follows is the compressed
    // stream, which the cases below frame again with other lengths.
    const Bytes stream(framed.begin() + 8, framed.end());
    // The declared length counts the bytes of the list before compression, not those of the
    // stream.
    const auto size = static_cast<std::uint32_t>(list.size());
    Bytes corrupted = framed;
    // The first block's magic: a flipped size byte may only move where the
    // stream is cut, which the declared length hides.
    corrupted[8] ^= 0xFF;
    // The expected code tells how far decoding got. A length of size + 1 cannot be filled from the
    // stream and fails in the container; size - 1 gets through the container, but the list has
    // lost its last byte and fails as a list.
    struct Case {
        std::string name;
        Bytes input;
        int expected;
    } cases[] = {
        {"the container", framed, accepted},
        {"empty input: read as a bare list", {}, unreadable},
        {"shorter than the magic: read as a bare list", {'T', 'W'}, unreadable},
        {"magic alone", {'T', 'W', 'C', 'P'}, readCorrupt},
        {"header without a stream", container(size, {}), readCorrupt},
        {"declared length 0", container(0, stream), readCorrupt},
        {"declared length past 512 MiB", container((512u << 20) + 1, stream), readCorrupt},
        {"declared length longer than the stream", container(size + 1, stream), readCorrupt},
        {"declared length shorter: the cut list fails", container(size - 1, stream), unreadable},
        {"corrupt stream", corrupted, readCorrupt},
        {"64 MiB: read", Bytes(CheckpointContainer::maxContainerBytes, 0), unreadable},
        {"64 MiB + 1: refused unread", Bytes(CheckpointContainer::maxContainerBytes + 1, 0), readCorrupt},
    };
    // The two largest inputs are all zeros and lack the magic, so they count as bare lists. At
    // exactly 64 MiB the input is parsed and found unreadable; one byte more and its size is
    // refused first, which gives the other code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(TerminalCheckpoint::decode(c.input)), c.expected);
    }
}

// The writer never makes a container that a reader would refuse.
TEST(CheckpointCodec, WriterRefusesWhatReadersWouldRefuse) {
    const std::size_t over = CheckpointContainer::maxPropertyListBytes + 1;
    // Mapped, never touched: the length alone must refuse it.
    void* big = mmap(nullptr, over, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not a null pointer, so a null check would
    // miss it.
    ASSERT_NE(big, MAP_FAILED);
    auto tooLong = CheckpointContainer::wrap(std::span(static_cast<const std::uint8_t*>(big), over));
    // Unmapped before the assertion, because a failed ASSERT returns from the test and would leave
    // the mapping in place.
    munmap(big, over);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().code, invalidValue);

    // Random bytes do not compress: the container comes out longer than they are.
    Bytes noise(64 << 10, 0);
    // A fixed seed gives the same bytes on each run, since the standard defines the output of
    // mt19937 exactly. The sizes checked below therefore do not vary from run to run.
    std::mt19937 random(7);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    // The second argument is the budget for the finished container. It equals the 65,536 bytes of
    // input here, and the header alone adds 8, so data that does not compress cannot fit.
    auto tooBig = CheckpointContainer::wrap(noise, noise.size());
    ASSERT_FALSE(tooBig);
    EXPECT_EQ(tooBig.error().code, invalidValue);
    // A budget above the readers' limit does not raise it.
    auto fits = CheckpointContainer::wrap(noise, CheckpointContainer::maxContainerBytes * 2);
    ASSERT_TRUE(fits);
    // Allows 64 bytes for the header and the compressor's own framing, so noise may grow to 65,600
    // bytes at most.
    EXPECT_LE(fits->size(), noise.size() + 64);
    std::vector<std::uint8_t> storage;
    auto back = CheckpointContainer::unwrap(*fits, storage);
    ASSERT_TRUE(back);
    // With both end iterators given, std::equal compares the lengths too, so a result that was cut
    // short fails as well as one with changed bytes.
    EXPECT_TRUE(std::equal(back->begin(), back->end(), noise.begin(), noise.end()));
}

}  // namespace
}  // namespace ansiloom
