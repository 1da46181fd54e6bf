/*
 * Checks the two stages that search a pane's output for a pattern. AnsiStripper turns raw bytes
 * into plain text, and OutputMatcher takes numbered chunks, keeps recent text in a bounded window
 * and returns the line around the first match. Output can be split at any byte, so both must carry
 * their state from one chunk to the next, and many cases cut a sequence, a character or the
 * pattern in two.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentCLI/AnsiStripper.h"
#include "Tarnwick/Core/AgentCLI/OutputMatcher.h"

namespace tarnwick {
namespace {

// Only a view: the text must outlive the call that reads the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One stripper takes all chunks of a case. With a new one per chunk, a half-finished sequence or
// character would be forgotten at the cut.
std::string strip(const std::vector<std::string_view>& chunks) {
    AnsiStripper stripper;
    std::string out;
    for (std::string_view chunk : chunks) out += stripper.feed(bytesOf(chunk));
    return out;
}

TEST(AnsiStripper, Feed) {
    struct Case {
        std::string_view name;
        std::vector<std::string_view> chunks;
        std::string expected;
    };
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\x07b" would be one escape, not BEL and a "b". In the CSI case with a line end inside, the
    // line end is put out at once and the sequence still goes on to its final "m", which gives
    // "a\nb".
    const Case cases[] = {
        {"bold inside a word", {"do\x1b[1mne"}, "done"},
        {"OSC title ended by BEL",
         {"a\x1b]0;title\x07"
          "b"},
         "ab"},
        {"OSC title ended by ST", {"a\x1b]0;title\x1b\\b"}, "ab"},
        {"OSC split across chunks",
         {"a\x1b]0;ti",
          "tle\x07"
          "b"},
         "ab"},
        {"CR LF, CR and LF are one line end each", {"a\r\nb\rc\nd"}, "a\nb\nc\nd"},
        {"CR LF split across chunks", {"a\r", "\nb"}, "a\nb"},
        {"tab becomes a space", {"a\tb"}, "a b"},
        {"other controls and DEL are dropped",
         {"a\x01\x08\x7f"
          "b"},
         "ab"},
        {"charset designation", {"a\x1b(Bb"}, "ab"},
        {"two-byte escape",
         {"a\x1b"
          "7b"},
         "ab"},
        {"line ends inside a CSI count", {"a\x1b[\r\n1mb"}, "a\nb"},
        {"UTF-8 character split across chunks", {"caf\xc3", "\xa9!"}, "café!"},
        {"four-byte character split three ways", {"\xf0\x9f", "\x98", "\x80"}, "😀"},
        {"invalid bytes become U+FFFD",
         {"a\xff"
          "b"},
         "a\xef\xbf\xbd"
         "b"},
        // Payloads of device-control and private strings are no text.
        {"DCS payload", {"a\x1bPq#0;2;0;0;0~-\x1b\\b"}, "ab"},
        {"APC payload (kitty image)", {"a\x1b_Gf=100;ZG9uZQ==\x1b\\b"}, "ab"},
        {"SOS and PM payloads",
         {"a\x1bXdone\x1b\\\x1b^done\x07"
          "b"},
         "ab"},
        {"DCS split across chunks", {"a\x1bP1$", "rdone", "\x1b\\b"}, "ab"},
        // CAN and SUB end any sequence, so a stray string cannot hide the rest.
        {"CAN ends an unterminated OSC",
         {"a\x1b]0;never ended",
          "\x18"
          "done"},
         "adone"},
        {"SUB ends a CSI",
         {"a\x1b[12\x1a"
          "b"},
         "ab"},
        {"CAN ends a DCS", {"\x1bPxyz\x18ok"}, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip(c.chunks), c.expected);
    }
}

TEST(OutputMatcher, FindsThePatternAcrossChunksAndSequences) {
    struct Case {
        std::string_view name;
        std::string_view pattern;
        std::vector<std::string_view> chunks;
        std::optional<std::string> expected;
        std::size_t matchedChunk;  // index of the call that reports, when any
    };
    // The tab pattern cannot match because the stream's tab has become a space while the pattern
    // keeps its own. Each match is reported by the call that completes it: with "do", a bold
    // sequence and "ne", that is the call with index 2.
    const Case cases[] = {
        {"split across two chunks", "done", {"do", "ne"}, "done", 1},
        {"bold in between", "done", {"do", "\x1b[1m", "ne\r\n"}, "done", 2},
        {"title is no text", "done", {"\x1b]0;done\x07", "x"}, std::nullopt, 0},
        {"DCS is no text", "done", {"\x1bPdone\x1b\\", "x"}, std::nullopt, 0},
        {"tab in the pattern never matches", "a\tb", {"a\tb"}, std::nullopt, 0},
        {"context is the whole line", "ok", {"first\nbuild ok now\nlast"}, "build ok now", 0},
        {"character split between chunks", "é", {"caf\xc3", "\xa9"}, "café", 1},
        {"empty pattern", "", {"anything"}, std::nullopt, 0},
        {"first match wins", "x", {"ax\nbx"}, "ax", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputMatcher matcher(c.pattern, 0);
        std::optional<std::string> found;
        std::size_t foundAt = 0;
        // Stops at the first match, so `foundAt` keeps the index of the call that reported it.
        // Sequence numbers start at 1 because a matcher made with 0 accepts only higher ones.
        for (std::size_t i = 0; i < c.chunks.size() && !found; ++i) {
            found = matcher.consume(bytesOf(c.chunks[i]), i + 1);
            foundAt = i;
        }
        EXPECT_EQ(found, c.expected);
        if (c.expected) {
            EXPECT_EQ(foundAt, c.matchedChunk);
        }
    }
}

TEST(OutputMatcher, LineEndsReadTheSame) {
    for (std::string_view text : {"a\r\nb", "a\rb", "a\nb"}) {
        SCOPED_TRACE(text);
        OutputMatcher matcher("a\nb", 0);
        // The result holds a line end because the match itself spans two lines; the context
        // reaches from the start of the first to the end of the second.
        EXPECT_EQ(matcher.consume(bytesOf(text), 1), "a\nb");
        // CR LF counts as one line end, not two.
        EXPECT_EQ(matcher.observedNewlines(), 1u);
        EXPECT_EQ(matcher.window(), "a\nb");
    }
}

TEST(OutputMatcher, SequenceNumbersAndArming) {
    OutputMatcher matcher("done", 5);
    // The matcher starts after number 5, so a chunk numbered 5 is as old as one numbered 3, and
    // both are dropped before their text or line ends are looked at.
    EXPECT_EQ(matcher.consume(bytesOf("done\n"), 5), std::nullopt);
    EXPECT_EQ(matcher.consume(bytesOf("done\n"), 3), std::nullopt);
    EXPECT_EQ(matcher.observedNewlines(), 0u) << "old chunks are not seen at all";

    matcher.armed = false;
    EXPECT_EQ(matcher.consume(bytesOf("done\n\n"), 6), std::nullopt);
    EXPECT_EQ(matcher.observedNewlines(), 2u) << "an unarmed matcher still counts lines";
    EXPECT_EQ(matcher.window(), "") << "unarmed text never enters the window";
    matcher.armed = true;
    EXPECT_EQ(matcher.consume(bytesOf("not yet"), 7), std::nullopt);
    // The two armed chunks join in the window, so the line is "not yet done". The "done" that
    // passed while the matcher was unarmed plays no part.
    EXPECT_EQ(matcher.consume(bytesOf(" done"), 8), "not yet done");
}

TEST(OutputMatcher, SkippingToTheLineEndSearchesWhatFollowsIt) {
    struct Case {
        std::string_view name;
        std::vector<std::string> before;  // searched as usual
        std::vector<std::string> after;   // after skipToLineEnd
        std::optional<std::string> matched;
    };
    // In the last case "do" was searched before the skip and "ne" follows it. The two must not
    // join into "done", so skipping also cuts the link to earlier text.
    const Case cases[] = {
        {"the rest of the chunk after the line end", {}, {"echo done\r\ndone"}, "done"},
        {"a line end made by a carriage return alone", {}, {"echo done\rdone"}, "done"},
        {"nothing before the line end", {}, {"echo do", "ne", "\n"}, std::nullopt},
        {"after a line end in an earlier chunk", {}, {"echo done\n", "done"}, "done"},
        {"no match across the skipped text", {"do"}, {"x\n", "ne"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputMatcher matcher("done", 0);
        // The counter runs on through both loops; starting again for the second one would make its
        // chunks look old, and they would be ignored.
        std::uint64_t seq = 0;
        for (const auto& chunk : c.before) EXPECT_EQ(matcher.consume(bytesOf(chunk), ++seq), std::nullopt);
        // Takes effect with the next chunk and lasts until a line end arrives, however many chunks
        // that takes.
        matcher.skipToLineEnd();
        std::optional<std::string> found;
        for (const auto& chunk : c.after)
            if (auto line = matcher.consume(bytesOf(chunk), ++seq)) found = line;
        EXPECT_EQ(found, c.matched);
    }
}

TEST(OutputMatcher, TransformAppliesBeforeTheWindow) {
    // Only the output is transformed. The pattern is used as given, so it must already be in
    // capitals, and the reported line shows the transformed text.
    OutputMatcher matcher("DONE", 0, [](std::string_view text) {
        std::string upper(text);
        // The cast to unsigned char is required: toupper is undefined for the negative values that
        // a plain char may hold.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    });
    EXPECT_EQ(matcher.consume(bytesOf("all done"), 1), "ALL DONE");
}

TEST(OutputMatcher, ContextLineIsAtMost200Characters) {
    struct Case {
        std::string_view name;
        std::string line;
        std::string pattern;
        std::string expected;
    };
    const std::string a150(150, 'a');
    const std::string b150(150, 'b');
    const std::string longMatch(250, 'm');
    // The limit is 200 characters. A match of 2 leaves 198, which is 99 on each side when there is
    // enough text. In the two uneven cases the line has only 154 characters, so it comes back
    // whole although one side is longer than 99.
    const Case cases[] = {
        // 300 characters with the match in the middle: the match centred.
        {"centred", a150 + "XY" + b150, "XY", std::string(99, 'a') + "XY" + std::string(99, 'b')},
        {"little before: the rest goes after", "aa" + std::string("XY") + b150, "XY", "aaXY" + b150},
        {"little after: the rest goes before", a150 + "XY" + "bb", "XY", a150 + "XYbb"},
        {"a match of 200 characters or more is cut", longMatch, longMatch, std::string(200, 'm')},
        {"characters, not bytes",
         std::string(150, 'a') + "XY" +
             [] {
                 // Built by appending, because the string constructor that repeats a char cannot
                 // repeat "é", which takes two bytes. A limit counted in bytes would return fewer
                 // of them than the 99 expected.
                 std::string s;
                 for (int i = 0; i < 150; ++i) s += "é";
                 return s;
             }(),
         "XY",
         std::string(99, 'a') + "XY" +
             [] {
                 std::string s;
                 for (int i = 0; i < 99; ++i) s += "é";
                 return s;
             }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputMatcher matcher(c.pattern, 0);
        EXPECT_EQ(matcher.consume(bytesOf(c.line), 1), c.expected);
    }
}

TEST(OutputMatcher, WindowStaysBoundedOnACharacterBoundary) {
    OutputMatcher matcher("never", 0);
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += "é";  // two bytes each
    chunk += "x";                                 // odd length: a cut may land inside a character
    // Each chunk has 2001 bytes, so 20 of them bring in 40020. The limit is checked after every
    // chunk, not just at the end.
    for (std::uint64_t seq = 1; seq <= 20; ++seq) {
        EXPECT_EQ(matcher.consume(bytesOf(chunk), seq), std::nullopt);
        EXPECT_LE(matcher.window().size(), matcher.windowCap());
        ASSERT_FALSE(matcher.window().empty());
        // A byte of the form 10xxxxxx continues a UTF-8 character. If the window began with one,
        // trimming would have cut a character in half.
        EXPECT_NE(static_cast<std::uint8_t>(matcher.window()[0]) & 0xC0, 0x80);
    }
    // The cap grows with the pattern: the 5 is the length of "never", so room for a whole match
    // remains on top of the fixed slack.
    EXPECT_EQ(matcher.windowCap(), 5u + OutputMatcher::windowSlack);
}

TEST(OutputMatcher, AMatchStraddlingTheTrimmedWindowIsFound) {
    OutputMatcher matcher("needle", 0);
    // Trimming must drop text from the front only. If "nee" at the end were lost, the next chunk
    // could not complete the match.
    EXPECT_EQ(matcher.consume(bytesOf(std::string(5000, 'z') + "nee"), 1), std::nullopt);
    // Nothing follows the match, so all the remaining context goes before it: 200 - 6 = 194
    // characters.
    EXPECT_EQ(matcher.consume(bytesOf("dle"), 2), std::string(194, 'z') + "needle");
}

}  // namespace
}  // namespace tarnwick
