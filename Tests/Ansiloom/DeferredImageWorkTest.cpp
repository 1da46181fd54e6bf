// Image sequences leave their heavy work (decoding, cropping, making the
// picture ready) to the terminal's host: parseOrDefer stops right after the
// sequence, the work is prepared with the lock released, and the next call
// applies it before the bytes that follow. The outcome is the same as
// parsing everything at once.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "ImageTestSupport.h"

namespace ansiloom {
namespace {

using testing::apcG;
using testing::b64;
using testing::ImageTerminal;
using testing::makePng;
using testing::rgba;
using testing::zlibCompressed;
using Strings = std::vector<std::string>;

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Outcome {
    Strings replies;
    std::string images;
    std::string screen;
    CursorLocation cursor;
    bool operator==(const Outcome&) const = default;
};

Outcome outcomeOf(ImageTerminal& it) {
    std::string screen;
    for (int row = 0; row < it.t().rows(); ++row)
        if (const BufferLine* line = it.t().getLine(row)) screen += line->translateToString(true) + "|";
    return {it.replyTexts(), it.images(), screen, it.t().getCursorLocation()};
}

TEST(DeferredImageWork, EachImageSequenceStopsTheParseAndKeepsItsPlace) {
    const std::string red2x2 = b64(rgba(2, 2));
    const struct {
        const char* name;
        std::string before;  // fed whole first
        std::string sequence;
    } cases[] = {
        {"kitty query", "", apcG("a=q,i=3,s=2,v=2", red2x2)},
        {"kitty transmit and show", "", apcG("a=T,i=1,s=2,v=2,c=3,r=2", red2x2)},
        {"kitty show of a png, cropped", "", apcG("a=T,i=2,f=100,x=1,c=2,r=1", b64(makePng(4, 3)))},
        {"kitty show in chunks", apcG("a=T,i=4,s=2,v=2,c=2,r=2,m=1", red2x2.substr(0, 8)),
         apcG("m=0", red2x2.substr(8))},
        {"kitty put", apcG("a=t,i=5,s=2,v=2,q=2", red2x2), apcG("a=p,i=5,c=4,r=1")},
        {"kitty refused by its declared size", "",
         apcG("a=T,i=6,s=20000,v=20000,o=z", b64(zlibCompressed(rgba(2, 2))))},
        {"sixel", "", "\x1bPq#0;2;100;0;0!20~-!20~\x1b\\"},
        {"inline file", "", "\x1b]1337;File=inline=1;width=3:" + b64(makePng(6, 6)) + "\a"},
    };
    // A reply and text after the sequence show where its effects landed.
    const std::string after = "B\x1b[6n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = "A" + c.sequence + after;
        ImageTerminal whole;
        whole.feed(c.before);
        whole.feed(input);

        ImageTerminal stepwise;
        stepwise.feed(c.before);
        const std::size_t repliesBefore = stepwise.delegate.replies.size();
        const std::size_t taken = stepwise.t().parseOrDefer(bytes(input));
        // The string ends at the ESC of its ST; the backslash is parsed with the rest.
        EXPECT_EQ(taken, 1 + c.sequence.size() - (c.sequence.ends_with("\x1b\\") ? 1 : 0));
        ASSERT_TRUE(stepwise.t().hasDeferredWork());
        EXPECT_FALSE(stepwise.t().checkpointSafe());
        stepwise.t().prepareDeferredWork();
        // Prepared, not yet applied: no reply, nothing after the sequence parsed.
        EXPECT_EQ(stepwise.delegate.replies.size(), repliesBefore);
        EXPECT_EQ(stepwise.t().getLine(0)->translateToString(true), "A");
        const std::string rest = input.substr(taken);
        EXPECT_EQ(stepwise.t().parseOrDefer(bytes(rest)), rest.size());
        EXPECT_FALSE(stepwise.t().hasDeferredWork());

        EXPECT_EQ(outcomeOf(stepwise), outcomeOf(whole));
    }
}

TEST(DeferredImageWork, WorkLeftAtTheEndOfTheBytesIsAppliedByTheNextParse) {
    ImageTerminal it;
    const std::string sequence = "\x1b]1337;File=inline=1;width=2:" + b64(makePng(4, 4)) + "\a";
    EXPECT_EQ(it.t().parseOrDefer(bytes(sequence)), sequence.size());
    ASSERT_TRUE(it.t().hasDeferredWork());
    // A caller that never prepared it: the next parse of any kind does, then applies it.
    it.feed("\x1b[6n");
    EXPECT_FALSE(it.t().hasDeferredWork());
    EXPECT_NE(it.images().find("kind=inline"), std::string::npos);
    // One row of picture, the cursor below it.
    EXPECT_EQ(it.replyTexts(), (Strings{"raw:\x1b[2;1R"}));
}

}  // namespace
}  // namespace ansiloom
