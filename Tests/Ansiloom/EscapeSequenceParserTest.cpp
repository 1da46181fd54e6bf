/*
 * Feeds byte strings to the escape sequence parser and checks which events reach its handler.
 * Traces come from a recorder that writes events as lines of text; the other handlers below count,
 * copy or react, where a trace would hide how calls are split or who owns a consumer. The dispatch
 * table is run whole and again with its inputs cut in pieces, so parser state has to carry over
 * between parse() calls. Further tests go to the bounds on parameters, intermediates and strings,
 * then to reset, snapshot and restore, and to the parameter list itself.
 */
#include "Ansiloom/Parser/EscapeSequenceParser.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <string>
#include <vector>

#include "Ansiloom/Parser/EscapedText.h"
#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Parser/ParserEventRecorder.h"

using ansiloom::EscapeSequenceParser;
using ansiloom::Parameters;
using ansiloom::ParserEventRecorder;
using ansiloom::ParserSnapshot;
using ansiloom::ParserState;

namespace {

using namespace std::string_literals;

const std::string ESC = "\x1b";
// ESC has to be defined before the strings built from it, because these globals are constructed
// from top to bottom. The case table further down depends on the same order.
const std::string CSI = ESC + "[";
const std::string OSC = ESC + "]";
const std::string DCS = ESC + "P";
const std::string APC = ESC + "_";
// The ESC ends the open string and the backslash then arrives as a sequence of its own, which is
// why traces of strings ended this way go on with an esc event.
const std::string ST = ESC + "\\";
const std::string BEL = "\x07";
const std::string CAN = "\x18";
const std::string SUB = "\x1a";

// Feeds `pieces` in order and returns the recorded trace.
std::string traceOf(const std::vector<std::string_view>& pieces) {
    // Recorder and parser are new for each call, so nothing carries over from one input to the
    // next. The recorder joins neighbouring runs of text or DCS data; without that, a cut inside
    // them would change the trace.
    ParserEventRecorder recorder;
    EscapeSequenceParser parser(recorder);
    for (auto p : pieces) parser.parse(p);
    return recorder.text();
}

std::string traceOf(std::string_view input) { return traceOf(std::vector{input}); }

// The input cut once at every position, and cut into single bytes, must give
// the same trace as the whole.
void expectSplitInvariant(std::string_view input, const std::string& whole) {
    // An input of n bytes is parsed n times over, once for each cut and once in single bytes, so
    // the cost grows with the square of its length. Very long inputs belong in tests that run them
    // whole.
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(traceOf({input.substr(0, cut), input.substr(cut)}), whole);
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < input.size(); ++i) bytes.push_back(input.substr(i, 1));
    EXPECT_EQ(traceOf(bytes), whole) << "fed byte by byte";
}

struct Case {
    std::string name;
    std::string input;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Literals such as "\x9b" "1m" are split because a hex escape swallows the hex digits after it. In
// ground 0x9b is text, and inside an OSC 0x9c is data, since UTF-8 uses such bytes: c5 9c is one
// letter of a title. But 0x9b starts a CSI after ESC or in DCS data, and 0x9c ends a DCS. CAN
// gives an execute event when it breaks off a CSI or DCS, but none for an OSC or APC. An overlong
// CSI number starts again at 0, leaving 99 of twenty nines, while an overlong OSC number reads 0.
const Case kDispatchCases[] = {
    {"plain CSI", CSI + "31m", "csi params=31 final=m\n"},
    {"CSI without parameters reads one 0", CSI + "m", "csi params=0 final=m\n"},
    {"leading empty parameter", CSI + ";5H", "csi params=0;5 final=H\n"},
    {"colon sub-parameter", CSI + "4:3m", "csi params=4:3 final=m\n"},
    {"empty sub-parameter", CSI + "38:2::1:2:3m", "csi params=38:2:0:1:2:3 final=m\n"},
    {"private marker", CSI + "?25h", "csi collect=\"?\" params=25 final=h\n"},
    {"marker then intermediate", CSI + "?2$p", "csi collect=\"?$\" params=2 final=p\n"},
    {"intermediate without parameters", CSI + " q", "csi collect=\" \" params=0 final=q\n"},
    {"twenty nines pass the bound once and go on from 0", CSI + std::string(20, '9') + "m",
     "csi params=99 final=m\n"},
    // Parameters with text after them: read a word at a time.
    {"true colour then text", CSI + "38;2;255;128;7mtext", "csi params=38;2;255;128;7 final=m\nprint \"text\"\n"},
    {"seven and eight digits, leading zeros", CSI + "1234567;12345678;0000042Hxxxxxxxx",
     "csi params=1234567;12345678;42 final=H\nprint \"xxxxxxxx\"\n"},
    {"ESC after parameters starts the next sequence", CSI + "99;" + CSI + "7mabcdefgh",
     "csi params=7 final=m\nprint \"abcdefgh\"\n"},
    {"colon right after CSI is an error, the rest is text", CSI + ":5m",
     "error state=csiEntry byte=0x3a\nprint \"5m\"\n"},
    {"any final is dispatched", CSI + "1;2N", "csi params=1;2 final=N\n"},
    {"a shorter list after a longer one", CSI + "1;2:3m" + CSI + "4m" + CSI + "m",
     "csi params=1;2:3 final=m\ncsi params=4 final=m\ncsi params=0 final=m\n"},
    {"marker after a parameter ignores the sequence", CSI + "1>mx", "print \"x\"\n"},
    {"CAN inside CSI aborts it", CSI + "1;2" + CAN + "x",
     "execute 0x18 CAN\nprint \"x\"\n"},
    {"SUB inside CSI aborts it", CSI + "1" + SUB + "m", "execute 0x1a SUB\nprint \"m\"\n"},
    {"EM inside CSI executes and the sequence goes on", CSI + "1\x19" "A",
     "execute 0x19 EM\ncsi params=1 final=A\n"},
    {"EM in ground", "a\x19" "b", "print \"a\"\nexecute 0x19 EM\nprint \"b\"\n"},
    {"DEL inside CSI is ignored", CSI + "2\x7fJ", "csi params=2 final=J\n"},
    {"0x9B in ground is text", "\x9b" "1m", "print \"\\x9b1m\"\n"},
    {"0x9B after ESC starts CSI", ESC + "\x9b" "2J", "csi params=2 final=J\n"},
    {"ESC with intermediate", ESC + "(B", "esc collect=\"(\" final=B\n"},
    {"ESC DEL is ignored", ESC + "\x7f" "7", "esc final=7\n"},
    {"0xA0 after ESC is an error", ESC + "\xa0" "x",
     "error state=escape byte=0xa0\nprint \"x\"\n"},

    {"OSC ended by BEL", OSC + "0;title" + BEL, "osc number=0 data=\"title\"\n"},
    {"OSC ended by ESC backslash", OSC + "0;title" + ST,
     "osc number=0 data=\"title\"\nesc final=\\\n"},
    {"OSC aborted by CAN", OSC + "0;title" + CAN + "x", "print \"x\"\n"},
    {"OSC aborted by SUB", OSC + "0;title" + SUB, ""},
    {"C1 bytes in OSC are data", OSC + "2;\xc5\x9c\x9c\x9b" + BEL,
     "osc number=2 data=\"Ŝ\\x9c\\x9b\"\n"},
    {"other C0 bytes in OSC are skipped", OSC + "2;a\x01\nb" + BEL, "osc number=2 data=\"ab\"\n"},
    {"empty OSC dispatches nothing", OSC + BEL, ""},
    {"OSC without number is OSC 0 with empty data", OSC + "abc" + BEL,
     "osc number=0 data=\"\"\n"},
    {"OSC number past the bound reads 0", OSC + std::string(20, '9') + ";x" + BEL,
     "osc number=0 data=\"x\"\n"},
    {"hyperlink", OSC + "8;;http://x/" + ST, "osc number=8 data=\";http://x/\"\nesc final=\\\n"},
    {"C1 OSC after ESC", ESC + "\x9d" "1;icon" + BEL, "osc number=1 data=\"icon\"\n"},
    {"C1 OSC interrupts a CSI", CSI + "1\x9d" "2;t" + BEL, "osc number=2 data=\"t\"\n"},

    {"APC", APC + "Ga=T;x" + ST, "apc command=\"G\" content=\"a=T;x\"\nesc final=\\\n"},
    {"APC by C1 after ESC", ESC + "\x9f" "Xy" + BEL, "apc command=\"X\" content=\"y\"\n"},
    {"APC aborted by CAN", APC + "Gx" + CAN, ""},

    {"DCS hook, put, unhook", DCS + "$qm" + ST,
     "dcs hook collect=\"$\" params=0 final=q\ndcs put \"m\"\ndcs unhook\nesc final=\\\n"},
    {"DCS ended by 8-bit ST", DCS + "1;2|data\x9c" "x",
     "dcs hook params=1;2 final=|\ndcs put \"data\"\ndcs unhook\nprint \"x\"\n"},
    {"DCS data keeps C0 and high bytes, drops DEL", DCS + "q#0\n~\x7f\xa0" + ST,
     "dcs hook params=0 final=q\ndcs put \"#0\\x0a~\\xa0\"\ndcs unhook\nesc final=\\\n"},
    {"DCS cancelled by CAN never unhooks", DCS + "qabc" + CAN + "x",
     "dcs hook params=0 final=q\ndcs put \"abc\"\nexecute 0x18 CAN\nprint \"x\"\n"},
    {"DCS interrupted by C1 CSI hands its data over first", DCS + "qab\x9b" "1m",
     "dcs hook params=0 final=q\ndcs put \"ab\"\ncsi params=1 final=m\n"},
    {"colon in DCS parameters ignores the sequence", DCS + "1:2qdata" + ST, "esc final=\\\n"},
    {"empty DCS", DCS + "q" + ST, "dcs hook params=0 final=q\ndcs unhook\nesc final=\\\n"},

    {"SOS swallowed", ESC + "Xsos" + ST + "x", "esc final=\\\nprint \"x\"\n"},
    {"PM swallowed up to 8-bit ST", ESC + "^pm\x9c" "x", "print \"x\"\n"},
    {"0xA0 ends SOS with an error", ESC + "Xa\xa0" "b",
     "error state=sosPmApcString byte=0xa0\nprint \"b\"\n"},

    {"text, controls and UTF-8", "h\xc3\xa9llo\r\n\xf0\x9f\x99\x82",
     "print \"héllo\"\nexecute 0x0d CR\nexecute 0x0a LF\nprint \"🙂\"\n"},
};

class DispatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(DispatchTest, WholeInputGivesExpectedEvents) {
    EXPECT_EQ(traceOf(GetParam().input), GetParam().expected);
}

TEST_P(DispatchTest, AnyCutGivesTheSameEvents) {
    expectSplitInvariant(GetParam().input, GetParam().expected);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    // GoogleTest takes letters, digits and underscores in these names and needs them to differ, so
    // two case names that differ just in punctuation would collide. The cast keeps isalnum()
    // defined for bytes above 0x7F where char is signed.
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EscapeSequenceParser, DispatchTest, ::testing::ValuesIn(kDispatchCases),
                         caseName);

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Sequences at and past each bound: at the bound they dispatch, past it they
// are dropped whole and the text after them still prints.
TEST(EscapeSequenceParser, OverlongSequencesAreDroppedWhole) {
    const std::size_t maxParams = EscapeSequenceParser::maxParameters;
    const std::size_t maxCollect = EscapeSequenceParser::maxCollectBytes;
    // One "1;" fewer than the bound and a last "1" make exactly maxParams parameters, so one more
    // separator and digit is the first list to go over.
    const std::string atParamBound = repeat("1;", maxParams - 1) + "1";
    const std::string atCollectBound(maxCollect, '!');
    // A dropped sequence still ends in the right place: its final byte is swallowed and the x
    // behind it prints. For a DCS the data goes too, and the backslash of its ST remains as an esc
    // event.
    const Case cases[] = {
        {"parameters at the bound", CSI + atParamBound + "m",
         "csi params=" + atParamBound + " final=m\n"},
        {"one parameter too many", CSI + atParamBound + ";1mx", "print \"x\"\n"},
        {"runaway parameter list", CSI + repeat("1;", 100000) + "mx", "print \"x\"\n"},
        {"runaway sub-parameters", CSI + repeat("1:", 100000) + "mx", "print \"x\"\n"},
        {"CSI intermediates at the bound", CSI + atCollectBound + "p",
         "csi collect=\"" + atCollectBound + "\" params=0 final=p\n"},
        {"CSI intermediates past the bound", CSI + atCollectBound + "!px", "print \"x\"\n"},
        {"ESC intermediates past the bound", ESC + atCollectBound + "!Fx", "print \"x\"\n"},
        {"ESC after a dropped one", ESC + atCollectBound + "!F" + ESC + "(B",
         "esc collect=\"(\" final=B\n"},
        {"DCS parameters past the bound", DCS + atParamBound + ";1qdata" + ST + "x",
         "esc final=\\\nprint \"x\"\n"},
        {"DCS intermediates past the bound", DCS + atCollectBound + "!qdata" + ST,
         "esc final=\\\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(traceOf(c.input), c.expected);
    }
}

// The parameter list is read in one loop up to its bound and by the table
// past it; a cut anywhere, the cut at the bound included, gives the same.
TEST(EscapeSequenceParser, ParameterBoundHoldsAcrossCuts) {
    const std::size_t maxParams = EscapeSequenceParser::maxParameters;
    const std::string atParamBound = repeat("12;", maxParams - 1) + "12";
    // At the bound, a lone further separator is enough to drop the sequence; no digit has to
    // follow it.
    const Case cases[] = {
        {"parameters at the bound", CSI + atParamBound + "m", "csi params=" + atParamBound + " final=m\n"},
        {"one separator too many", CSI + atParamBound + ":mx", "print \"x\"\n"},
        {"one parameter too many", CSI + atParamBound + ";1mx" + CSI + "2m",
         "print \"x\"\ncsi params=2 final=m\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSplitInvariant(c.input, c.expected);
    }
}

// A list restored at the bound is dropped by its next separator.
TEST(EscapeSequenceParser, RestoredListAtTheBoundTakesNoMoreParameters) {
    const std::size_t maxParams = EscapeSequenceParser::maxParameters;
    ParserSnapshot full{.state = ParserState::csiParam,
                        .collect = {},
                        .parameters = std::vector<std::int64_t>(maxParams, 7),
                        .separators = std::string(maxParams - 1, ';'),
                        .osc = {},
                        .apc = {}};
    // The restored list ends in an open 7, so the digit 1 extends it: 7 * 10 + 1 = 71. That begins
    // no new parameter, and the list still dispatches.
    const Case cases[] = {
        {"final byte", "1m", "csi params=" + repeat("7;", maxParams - 1) + "71 final=m\n"},
        {"separator", ";1mx", "print \"x\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserEventRecorder recorder;
        EscapeSequenceParser parser(recorder);
        ASSERT_TRUE(parser.restore(full));
        EXPECT_EQ(parser.snapshot(), full);
        parser.parse(c.input);
        EXPECT_EQ(recorder.text(), c.expected);
    }
}

// Notes the size of each string dispatched, not its bytes.
struct StringSizes : ansiloom::NullParserHandler {
    std::vector<std::string> seen;
    void oscDispatch(std::int64_t number, std::string_view data) override {
        seen.push_back("osc " + std::to_string(number) + " " + std::to_string(data.size()));
    }
    void apcDispatch(std::uint8_t command, std::string_view content) override {
        seen.push_back("apc " + std::string(1, static_cast<char>(command)) + " " +
                       std::to_string(content.size()));
    }
};

TEST(EscapeSequenceParser, OverlongStringsAreDroppedWhole) {
    const std::size_t max = EscapeSequenceParser::maxStringBytes;
    const std::string filler(max, 'x');
    // With "0;" the body is exactly max or max + 1 bytes. The filler arrives
    // whole, or cut into pieces so the body grows across calls.
    const std::size_t whole = 0, cut = 65521;
    // `piece` is how many filler bytes go into one parse() call, with 0 for the lot. The
    // dispatched data leaves out "0;", so a body of exactly max bytes arrives as max - 2. For the
    // APC the command byte G counts as well, and max filler bytes after it make max + 1.
    struct StringCase {
        std::string_view name;
        std::string introducer;
        std::size_t fill;
        std::size_t piece;
        std::vector<std::string> expected;
    } cases[] = {
        {"OSC at the bound", OSC + "0;", max - 2, whole, {"osc 0 " + std::to_string(max - 2), "osc 2 2"}},
        {"OSC past the bound", OSC + "0;", max - 1, cut, {"osc 2 2"}},
        {"APC past the bound", APC + "G", max, whole, {"osc 2 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        StringSizes handler;
        EscapeSequenceParser parser(handler);
        parser.parse(c.introducer);
        const std::size_t piece = c.piece == whole ? c.fill : c.piece;
        // remove_prefix() must not go past the end of the view, so a shorter last piece needs the
        // min; substr() shortens itself.
        for (std::string_view rest = std::string_view(filler).substr(0, c.fill); !rest.empty();
             rest.remove_prefix(std::min(piece, rest.size())))
            parser.parse(rest.substr(0, piece));
        // The short OSC after each case shows that the parser has recovered. Its two-byte "ok" is
        // the "osc 2 2" in each expected list, and it has to arrive whether or not the long string
        // was dropped.
        parser.parse(ST + OSC + "2;ok" + BEL);
        EXPECT_EQ(handler.seen, c.expected);
    }
}

// A never-ended OSC must not keep what it is fed: glibc's count of bytes in
// use stays far below what went in. (Sanitizer allocators report nothing
// here; the test then only checks that parsing goes on.)
TEST(EscapeSequenceParser, NeverEndedOscDoesNotGrowMemory) {
    ansiloom::NullParserHandler handler;
    EscapeSequenceParser parser(handler);
    const std::string chunk(1 << 20, 'x');
    parser.parse(OSC + "52;c;");
    const auto before = mallinfo2().uordblks;
    for (std::size_t fed = 0; fed < 3 * EscapeSequenceParser::maxStringBytes; fed += chunk.size())
        parser.parse(chunk);
    const auto after = mallinfo2().uordblks;
    EXPECT_LT(after, before + EscapeSequenceParser::maxStringBytes / 2);
    // Past the bound the parser is still inside the string: it goes on swallowing input until a
    // terminator comes, rather than printing the rest as text.
    EXPECT_EQ(parser.state(), ParserState::oscString);
}

TEST(EscapeSequenceParser, OverflowIsLoggedOncePerSequence) {
    std::vector<std::string> lines;
    // The writer refers to the local `lines` and is installed through a static function, so it has
    // to be taken out again before the test returns.
    ansiloom::Log::setWriter(
        [&](ansiloom::LogCategory, std::string_view line) { lines.emplace_back(line); });
    ansiloom::Log::setMask(static_cast<unsigned>(ansiloom::LogCategory::parser));
    ansiloom::NullParserHandler handler;
    EscapeSequenceParser parser(handler);
    parser.parse(OSC + "0;");
    // Seventy pieces of 1 MiB must add up to more than maxStringBytes, and the list of 1000
    // separators below must exceed maxParameters. If either bound is raised beyond that, nothing
    // overflows there and the count of two is off.
    for (int i = 0; i < 70; ++i) parser.parse(std::string(1 << 20, 'x'));
    parser.parse(BEL + CSI + repeat("1;", 1000) + "m");
    ansiloom::Log::setMask(0);
    ansiloom::Log::setWriter(nullptr);
    // Lines are picked by the word "dropped", so a new wording of the log message changes this
    // count.
    std::size_t overflowLines = 0;
    for (const auto& l : lines)
        if (l.find("dropped") != std::string::npos) ++overflowLines;
    EXPECT_EQ(overflowLines, 2u) << "one for the OSC, one for the CSI";
}

// Records the raw calls, without joining runs.
class RawHandler : public ansiloom::NullParserHandler {
public:
    std::vector<std::string> calls;
    void print(std::string_view run) override { calls.push_back("print " + std::string(run)); }
    void execute(std::uint8_t code) override { calls.push_back("execute " + std::to_string(code)); }
};

TEST(EscapeSequenceParser, TextArrivesAsWholeRuns) {
    RawHandler handler;
    EscapeSequenceParser parser(handler);
    parser.parse("hello world\r\nsecond line \x7f\xc3\xa9");
    const std::vector<std::string> expected = {"print hello world", "execute 13", "execute 10",
                                               "print second line \x7f\xc3\xa9"};
    EXPECT_EQ(handler.calls, expected);
}

// Text is scanned eight bytes a word and a run ends at the first control
// found in its word: at every place in a word, after bytes on either side of
// the control test's edges (0x20, DEL, C1 bytes, 0xFF), and with text right
// after the control.
TEST(EscapeSequenceParser, TextRunsEndAtTheirFirstControl) {
    for (const std::string filler : {"a", " ", "\x7f", "\x80", "\x9f", "\xff"}) {
        for (const char control : {'\x00', '\x0a', '\x1f'}) {
            // Nineteen bytes are two words of eight and three more, so the control falls at each
            // of the eight places in a word, and also behind one or two full words. The nine bytes
            // after it spill over into a further word.
            for (std::size_t length = 1; length <= 19; ++length) {
                const std::string before = repeat(filler, length), after = repeat(filler, 9);
                SCOPED_TRACE("filler " + ansiloom::escapedText(filler) + ", control " + std::to_string(control) +
                             ", length " + std::to_string(length));
                RawHandler handler;
                EscapeSequenceParser parser(handler);
                parser.parse(before + control + after);
                const std::vector<std::string> expected = {"print " + before,
                                                           "execute " + std::to_string(control), "print " + after};
                EXPECT_EQ(handler.calls, expected);
            }
        }
    }
}

// What a DCS consumer saw, kept outside it so it can be read after the
// parser dropped the consumer.
struct DcsLog {
    int hooks = 0, unhooks = 0, destroyed = 0;
    std::vector<std::string> puts;
};

struct LoggingDcs : ansiloom::DcsHandler {
    DcsLog& log;
    std::function<void()> onPut;
    explicit LoggingDcs(DcsLog& l) : log(l) {}
    ~LoggingDcs() override { ++log.destroyed; }
    void hook(std::string_view, const Parameters&, std::uint8_t) override { ++log.hooks; }
    void put(std::string_view data) override {
        log.puts.emplace_back(data);
        // Runs after the data is logged, so a test can act on the parser while it is still inside
        // put().
        if (onPut) onPut();
    }
    void unhook() override { ++log.unhooks; }
};

class DcsOwner : public ansiloom::NullParserHandler {
public:
    std::function<std::unique_ptr<ansiloom::DcsHandler>()> make;
    std::unique_ptr<ansiloom::DcsHandler> dcsDispatch(const Parameters&, std::string_view,
                                                      std::uint8_t) override {
        // The returned pointer hands the consumer over to the parser. With `make` unset there is
        // none, and the parser has to pass over the data.
        return make ? make() : nullptr;
    }
};

TEST(EscapeSequenceParser, DcsConsumerGetsRunsAndOneUnhook) {
    DcsOwner owner;
    DcsLog log;
    owner.make = [&] { return std::make_unique<LoggingDcs>(log); };
    EscapeSequenceParser parser(owner);
    // The additions build one string, so this is one call and one put, while "ghi" comes in the
    // next call and is a put of its own. Data is handed over by the end of each parse() call, not
    // saved until the sequence ends.
    parser.parse(DCS + "qabc" + "def");
    parser.parse("ghi" + ESC);
    parser.parse("\\");
    EXPECT_EQ(log.hooks, 1);
    EXPECT_EQ(log.puts, (std::vector<std::string>{"abcdef", "ghi"}));
    EXPECT_EQ(log.unhooks, 1);
    EXPECT_EQ(log.destroyed, 1) << "dropped after unhook";

    // A cancelled sequence keeps its consumer until the next hook replaces it.
    parser.parse(DCS + "qab" + CAN);
    EXPECT_EQ(log.destroyed, 1);
    parser.parse(DCS + "q" + ST);
    EXPECT_EQ(log.destroyed, 3) << "replaced at the hook, then dropped after unhook";
    EXPECT_EQ(log.unhooks, 2) << "only the later sequence ended";

    // Without a consumer the data goes nowhere.
    owner.make = nullptr;
    parser.parse(DCS + "1;2|data" + ST);
    // The "ab" of the cancelled sequence is listed because CAN still hands over pending data,
    // although no unhook follows. The data of the last sequence is absent, as no consumer took it.
    EXPECT_EQ(log.puts, (std::vector<std::string>{"abcdef", "ghi", "ab"}));
}

TEST(EscapeSequenceParser, ConsumerMayResetTheParserFromInsideItsCall) {
    DcsOwner owner;
    DcsLog log;
    EscapeSequenceParser parser(owner);
    owner.make = [&] {
        auto d = std::make_unique<LoggingDcs>(log);
        // reset() is called from within the parse() that is delivering this data. The parser
        // therefore has to keep the consumer alive until put() returns, even though reset() gives
        // it up, and must not go on to unhook it.
        d->onPut = [&parser] { parser.reset(); };
        return d;
    };
    // Under ASan this shows the consumer outlives its own put().
    parser.parse(DCS + "qdata" + ST + "x");
    EXPECT_EQ(log.puts, std::vector<std::string>{"data"});
    EXPECT_EQ(log.unhooks, 0) << "reset drops the consumer without unhook";
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(parser.state(), ParserState::ground);
}

TEST(EscapeSequenceParser, ReentrantParseIsRefused) {
    struct Feeder : ansiloom::NullParserHandler {
        EscapeSequenceParser* parser = nullptr;
        std::string printed;
        void print(std::string_view run) override { printed += run; }
        // The line feed in "a\nb" lands here while the outer parse() is still running. The inner
        // call must do nothing: "inner" is not printed, and the outer call goes on to b.
        void execute(std::uint8_t) override { parser->parse("inner"); }
    } feeder;
    EscapeSequenceParser parser(feeder);
    feeder.parser = &parser;
    parser.parse("a\nb");
    EXPECT_EQ(feeder.printed, "ab");
}

TEST(EscapeSequenceParser, ResetDropsThePartialSequence) {
    ParserEventRecorder recorder;
    EscapeSequenceParser parser(recorder);
    // Each partial stops inside a different kind of sequence. One parser serves the whole loop, so
    // an incomplete reset would also disturb the next round.
    for (std::string partial : {CSI + "1;2", OSC + "0;ti", DCS + "qab", ESC + "(", APC + "G"}) {
        SCOPED_TRACE(partial);
        recorder.clear();
        parser.parse(partial);
        parser.reset();
        EXPECT_EQ(parser.state(), ParserState::ground);
        EXPECT_EQ(parser.snapshot(), ParserSnapshot{});
        // The m would finish a CSI, and BEL would end an OSC or APC, if something of the partial
        // remained. After a reset they are plain text and a control.
        parser.parse("m" + BEL);
        // The DCS partial has already recorded its hook, so the comparison begins at the first
        // "print". With no print in the trace, find() gives npos and substr() throws.
        EXPECT_EQ(recorder.text().substr(recorder.text().find("print")), "print \"m\"\nexecute 0x07 BEL\n");
    }
}

// Between sequences the last one's parameters and intermediates are dead: a
// checkpoint must not depend on which sequence came last.
TEST(EscapeSequenceParser, SnapshotInGroundHoldsNoSequence) {
    const std::string inputs[] = {CSI + "38;5;1mx", CSI + "?1;2h", ESC + "(B", DCS + "1;2qab" + ESC + "\\", "plain"};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        ansiloom::NullParserHandler null;
        EscapeSequenceParser parser(null);
        parser.parse(input);
        EXPECT_EQ(parser.state(), ParserState::ground);
        // Each finished sequence must leave the same snapshot as "plain", which had none: lists
        // such as 38;5;1 or the marker of ?1;2 may not linger.
        EXPECT_EQ(parser.snapshot(), ParserSnapshot{});
    }
}

TEST(EscapeSequenceParser, SnapshotRestoresAPartialSequence) {
    // `input` is the part the first parser reads; `expected` is the whole sequence as the second
    // one reports it. The list 38:2; ends in a separator, so an empty third parameter is open and
    // the 5 fills it, giving 38:2;5 with both kinds of separator kept.
    const Case cases[] = {
        {"CSI with sub-parameters", CSI + "?38:2;", "csi collect=\"?\" params=38:2;5 final=h\n"},
        {"ESC intermediate", ESC + "(", "esc collect=\"(\" final=5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ansiloom::NullParserHandler null;
        EscapeSequenceParser first(null);
        first.parse(c.input);
        ParserEventRecorder recorder;
        EscapeSequenceParser second(recorder);
        ASSERT_TRUE(second.restore(first.snapshot()));
        // After ESC ( the 5 is itself the final byte, while the CSI still needs its h. The choice
        // goes by the case's name, so renaming that case changes its input.
        second.parse(c.name == "ESC intermediate" ? "5" : "5h");
        EXPECT_EQ(recorder.text(), c.expected);
    }
}

TEST(EscapeSequenceParser, RestoreRefusesSnapshotsOutsideTheBounds) {
    using Vec = std::vector<std::int64_t>;
    auto snap = [](Vec params, std::string separators = "", std::string collect = "",
                   ParserState state = ParserState::csiParam) {
        return ParserSnapshot{.state = state,
                              .collect = std::move(collect),
                              .parameters = std::move(params),
                              .separators = std::move(separators),
                              .osc = {},
                              .apc = {}};
    };
    const std::size_t maxParams = EscapeSequenceParser::maxParameters;
    // The rows cover the rules for a partial CSI: a known state, at least one parameter, values
    // from 0 to maxParameterValue, one separator fewer than parameters, each of them ; or :, and
    // no more than maxCollectBytes intermediates. The list {1, 2} therefore needs exactly one
    // separator and fails with none.
    struct RestoreCase {
        std::string name;
        ParserSnapshot snapshot;
        bool accepted;
    } cases[] = {
        {"a partial CSI", snap({1, 2}, ";", "?"), true},
        {"parameters at the bound", snap(Vec(maxParams, 1), std::string(maxParams - 1, ':')), true},
        {"state past the last", snap({0}, "", "", static_cast<ParserState>(15)), false},
        {"no parameters", snap({}), false},
        {"negative parameter", snap({-1}), false},
        {"parameter past the bound", snap({EscapeSequenceParser::maxParameterValue + 1}), false},
        {"separators do not match", snap({1, 2}), false},
        {"separator not ; or :", snap({1, 2}, ","), false},
        {"too many parameters", snap(Vec(maxParams + 1, 1), std::string(maxParams, ';')), false},
        {"collect too long",
         snap({0}, "", std::string(EscapeSequenceParser::maxCollectBytes + 1, '!')), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ansiloom::NullParserHandler null;
        EscapeSequenceParser parser(null);
        EXPECT_EQ(parser.restore(c.snapshot), c.accepted);
        EXPECT_EQ(parser.snapshot(), c.accepted ? c.snapshot : ParserSnapshot{});
    }
}

TEST(ParserState, RawValuesRoundTripAndOnlyFifteenExist) {
    // Each byte value is tried, so a state added after 14 fails here until the limit in the check
    // is changed.
    for (unsigned raw = 0; raw < 256; ++raw) {
        auto s = ansiloom::parserStateFromRaw(static_cast<std::uint8_t>(raw));
        EXPECT_EQ(s.has_value(), raw <= 14) << raw;
        if (s) {
            EXPECT_EQ(static_cast<unsigned>(*s), raw);
        }
    }
    EXPECT_EQ(ansiloom::parserStateName(ParserState::dcsPassthrough), "dcsPassthrough");
}

TEST(Parameters, AtNeverFailsAndOwnsTheDefaultRule) {
    const std::int64_t values[] = {0, 7, 1LL << 40, 2, 3};
    // The first separator stands between values 0 and 1, and so on, so value 3 has the third one,
    // a colon, before it and counts as a sub-parameter, while value 2 follows a semicolon and does
    // not.
    const Parameters p(values, ";;::");
    // value() gives the stored number, or 0 past the end; valueOr() gives its fallback in both
    // cases where that reads 0. The value 1 << 40 does not fit an int and is held at INT_MAX
    // rather than cut to its low 32 bits, which are 0.
    struct ParamCase {
        std::size_t index;
        std::int64_t value;
        int valueOr5;
        bool sub;
    } cases[] = {
        {0, 0, 5, false},                      // 0 reads as omitted
        {1, 7, 7, false},
        {2, 1LL << 40, INT_MAX, false},        // saturated for int callers
        {3, 2, 2, true},
        {4, 3, 3, true},
        {5, 0, 5, false},                      // past the end
        {1000, 0, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(p.at(c.index).value(), c.value);
        EXPECT_EQ(p.at(c.index).valueOr(5), c.valueOr5);
        EXPECT_EQ(p.isSubParameter(c.index), c.sub);
    }
    EXPECT_EQ(Parameters().at(0).valueOr(1), 1);
}

}  // namespace
