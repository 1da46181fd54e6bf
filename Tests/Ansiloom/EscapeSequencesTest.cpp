/*
 * Checks the exact bytes of the terminal's replies, key sequences and paste markers, and the ids
 * that stand for a sequence's collected bytes plus its final byte. The larger tests walk a table
 * and trace each row's name, so a failure says which case broke. The paste markers are shared
 * mutable state, so the test that changes one puts it back.
 */
#include "Ansiloom/Terminal/EscapeSequences.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Ansiloom/Parser/SequenceId.h"

namespace ansiloom {
namespace {

std::string str(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(EscapeSequencesTest, ReplyIntroducersFollowSend8bit) {
    struct Case {
        std::string_view name;
        // A pointer to member function lets one loop call a different getter for each row.
        std::span<const std::uint8_t> (CC::*intro)() const;
        std::string_view sevenBit, eightBit;
    };
    // Each 8-bit form is the second byte of the 7-bit form plus 0x40: ESC [ is 0x1b 0x5b, and 0x5b
    // + 0x40 = 0x9b.
    const Case cases[] = {
        {"csi", &CC::csi, "\x1b[", "\x9b"}, {"dcs", &CC::dcs, "\x1bP", "\x90"},
        {"osc", &CC::osc, "\x1b]", "\x9d"}, {"apc", &CC::apc, "\x1b_", "\x9f"},
        {"st", &CC::st, "\x1b\\", "\x9c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer parentheses are needed because a call binds tighter than .* does. The
        // temporary CC lives until the end of the full expression, so str copies the bytes while
        // it still exists.
        EXPECT_EQ(str((CC{.send8bit = false}.*c.intro)()), c.sevenBit);
        EXPECT_EQ(str((CC{.send8bit = true}.*c.intro)()), c.eightBit);
    }
}

TEST(EscapeSequencesTest, KeySequences) {
    struct Case {
        std::string_view name;
        EscapeSequences::Bytes bytes;
        std::string_view expected;
    };
    // cmdF is indexed from zero, so F5 is cmdF[4].
    const Case cases[] = {
        {"home app", EscapeSequences::moveHomeApp, "\x1bOH"},
        {"home normal", EscapeSequences::moveHomeNormal, "\x1b[H"},
        {"up app", EscapeSequences::moveUpApp, "\x1bOA"},
        {"left normal", EscapeSequences::moveLeftNormal, "\x1b[D"},
        {"delete key", EscapeSequences::cmdDelKey, "\x1b[3~"},
        {"back tab", EscapeSequences::cmdBackTab, "\x1b[Z"},
        {"control right", EscapeSequences::controlRight, "\x1b[1;5C"},
        {"F1", EscapeSequences::cmdF[0], "\x1bOP"},
        {"F4", EscapeSequences::cmdF[3], "\x1bOS"},
        // The numbering skips 16 and 22.
        {"F5", EscapeSequences::cmdF[4], "\x1b[15~"},
        {"F6", EscapeSequences::cmdF[5], "\x1b[17~"},
        {"F10", EscapeSequences::cmdF[9], "\x1b[21~"},
        {"F11", EscapeSequences::cmdF[10], "\x1b[23~"},
        {"F12", EscapeSequences::cmdF[11], "\x1b[24~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str(c.bytes), c.expected);
    }
}

TEST(EscapeSequencesTest, PasteMarkersCanBeReplaced) {
    const auto savedStart = EscapeSequences::bracketedPasteStart;
    EXPECT_EQ(str(EscapeSequences::bracketedPasteStart), "\x1b[200~");
    EXPECT_EQ(str(EscapeSequences::bracketedPasteEnd), "\x1b[201~");
    EscapeSequences::bracketedPasteStart = {'<', 'p', '>'};
    EXPECT_EQ(str(EscapeSequences::bracketedPasteStart), "<p>");
    // Later tests in the same process would otherwise see "<p>". The checks above are EXPECT, not
    // ASSERT, so a failed one still reaches this line.
    EscapeSequences::bracketedPasteStart = savedStart;
}

TEST(SequenceIdTest, PacksCollectAndFinal) {
    const std::uint8_t question[] = {'?'};
    const std::uint8_t questionDollar[] = {'?', '$'};
    const std::uint8_t tooMany[] = {' ', '!', '"', '#'};
    EXPECT_EQ(seqId(std::span<const std::uint8_t>{}, 'm'), seqId("m"));
    EXPECT_EQ(seqId(question, 'h'), seqId("?h"));
    EXPECT_EQ(seqId(questionDollar, 'p'), seqId("?$p"));
    // Both the set of collected bytes and their order count: dropping the '?' or swapping it with
    // '$' must give another id.
    EXPECT_NE(seqId("?$p"), seqId("$p"));
    EXPECT_NE(seqId("$?p"), seqId("?$p"));
    // A sequence with more intermediates than any known one matches no case.
    EXPECT_EQ(seqId(tooMany, 'p'), noSequence);
}

}  // namespace
}  // namespace ansiloom
