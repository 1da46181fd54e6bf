/*
 * Puts a fixed-capacity ring of terminal lines through pushes, recycling, splices, shifts and
 * resizes, and compares its contents with short strings. The fixture builds a ring of one-letter
 * lines and hooks its callbacks to counters; text() then reads the ring back in list order, so
 * "BCD" means that B is the oldest line. Several checks also look at startIndex(), which tells at
 * which slot the list begins, and at shared-pointer counts, which tell whether the ring has let a
 * line go. The last test uses plain integers instead of lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Screen/CircularList.h"
#include "TestDoubles.h"

using namespace ansiloom;
using ansiloom::testing::FakeImage;
using ansiloom::testing::LogCapture;

namespace {

// A one-cell line carrying a letter, so rings read as strings.
BufferLinePtr named(char c) {
    return std::make_shared<BufferLine>(1, CharData::make(c, Attribute::empty, 1));
}

struct RingFixture : ::testing::Test {
    std::vector<int> made;
    int recycledWithImages = 0;
    int pushedWithImages = 0;

    // The callbacks installed here capture the fixture, so a ring must not outlive its test. They
    // are in place before the letters are pushed and stay with the ring when it is returned by
    // value.
    CircularBufferLineList ring(int maxLength, const std::string& letters) {
        CircularBufferLineList r(maxLength);
        // Records the slot number, not the list index, and returns a visible '?', so a line made
        // on demand stands out from a pushed letter and from a blanked line, which text() shows as
        // '.'.
        r.makeEmpty = [this](int slot) {
            made.push_back(slot);
            return named('?');
        };
        // Adding the bool counts the calls made with true; a call with false leaves the counter as
        // it is.
        r.onLineRecycled = [this](bool v) { recycledWithImages += v; };
        r.onLinePushed = [this](bool v) { pushedWithImages += v; };
        for (char c : letters) r.push(named(c));
        return r;
    }

    static std::string text(CircularBufferLineList& r) {
        std::string s;
        // Reading through r[i] makes the line of a slot that has none, so this helper can itself
        // add to `made`.
        for (int i = 0; i < r.count(); ++i)
            s += static_cast<char>(r[i][0].code() == 0 ? '.' : r[i][0].code());
        return s;
    }
};

}  // namespace

TEST_F(RingFixture, PushOnAFullRingDropsTheOldestWithoutCallbacks) {
    auto r = ring(3, "ABC");
    auto a = r.lineAt(0);
    r.push(named('D'));
    EXPECT_EQ(text(r), "BCD");
    EXPECT_EQ(r.count(), 3);
    EXPECT_EQ(r.startIndex(), 1);
    EXPECT_EQ(recycledWithImages, 0);
    EXPECT_EQ(a.use_count(), 1);  // the ring let go of A

    auto withImage = named('E');
    withImage->attach(std::make_shared<FakeImage>());
    r.push(withImage);
    EXPECT_EQ(pushedWithImages, 1);
    EXPECT_EQ(text(r), "CDE");
}

TEST_F(RingFixture, RecycleTurnsTheOldestLineIntoABlankNewestOne) {
    auto r = ring(3, "ABC");
    auto a = r.lineAt(0);
    a->setIsWrapped(true);
    a->attach(std::make_shared<FakeImage>());
    const Attribute blank(Attribute::Color::ansi256(2), Attribute::Color::defaultColor());
    // The oldest line object is reused, not replaced: A moves from index 0 to index 2 at the same
    // address, its cell blanked in the given attribute, its wrap flag cleared and its image
    // dropped, which the callback reports as true.
    BufferLine* got = r.recycle(blank);
    EXPECT_EQ(got, a.get());
    EXPECT_EQ(r.lineAt(2), a);
    EXPECT_EQ(r.startIndex(), 1);
    EXPECT_EQ((*a)[0], CharData::make(0, blank, 1));
    EXPECT_FALSE(a->isWrapped());
    EXPECT_EQ(recycledWithImages, 1);
    EXPECT_EQ(text(r), "BC.");
}

TEST_F(RingFixture, RecyclingARingThatIsNotFullIsRefused) {
    LogCapture log;
    auto r = ring(4, "ABC");
    EXPECT_FALSE(r.recycleDiscarding(Attribute::empty));
    EXPECT_EQ(r.recycle(Attribute::empty), nullptr);
    EXPECT_EQ(text(r), "ABC");
    EXPECT_EQ(r.startIndex(), 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"can only recycle when the buffer is full"});

    auto full = ring(2, "AB");
    EXPECT_TRUE(full.recycleDiscarding(Attribute::empty));
    EXPECT_EQ(text(full), "B.");
}

TEST_F(RingFixture, SlotsAreMadeLazilyOnceBySlotNumber) {
    auto r = ring(5, "");
    // Nothing was pushed and the count is still 0, yet reading index 0 makes a line. The second
    // read must return that same object without asking makeEmpty again.
    BufferLine* first = &r[0];
    EXPECT_EQ(made, std::vector<int>{0});
    EXPECT_EQ(&r[0], first);
    EXPECT_EQ(made.size(), 1u);

    auto shifted = ring(3, "ABC");
    shifted.push(named('D'));  // start index 1
    shifted.setCount(2);
    shifted.setMaxLength(4);  // rebuilds: B, C, D at slots 0-2; slot 3 empty
    shifted.setCount(4);      // extending over a kept slot exposes its line again
    made.clear();
    EXPECT_EQ(text(shifted), "BCD?");
    EXPECT_EQ(made, std::vector<int>{3});
}

TEST_F(RingFixture, SpliceReportsEveryRewrittenIndex) {
    struct Case {
        const char* name;
        int maxLength;
        std::string initial;
        int start, deleteCount;
        std::string items;
        std::string result;
        std::vector<int> changes;
        int startIndex;
    };
    // The change list is compared in order, with repeats. Inserting X at index 1 of the full ABCD
    // would give AXBCD, so index 4 is reported although the ring holds four lines; A is then
    // dropped and the start moves to 1.
    const Case cases[] = {
        {"delete one", 6, "ABCD", 1, 1, "", "ACD", {1, 2, 2, 1}, 0},
        {"insert into a full ring drops the oldest", 4, "ABCD", 1, 0, "X", "XBCD", {4, 3, 2, 1}, 1},
        {"replace in the middle", 6, "ABCD", 1, 2, "XY", "AXYD", {1, 3, 1, 2}, 0},
        {"append at the end", 6, "AB", 2, 0, "C", "ABC", {2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ring(c.maxLength, c.initial);
        std::vector<BufferLinePtr> items;
        for (char ch : c.items) items.push_back(named(ch));
        std::vector<int> changes;
        r.splice(c.start, c.deleteCount, items, [&](int i) { changes.push_back(i); });
        EXPECT_EQ(text(r), c.result);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(r.startIndex(), c.startIndex);
    }
}

TEST_F(RingFixture, ShiftElements) {
    struct Case {
        const char* name;
        int maxLength;
        int start, count, offset;
        bool ok;
        std::string result;
        std::string log;
    };
    // A shift copies lines over their targets and leaves uncovered sources alone: moving C and D
    // of ABCD one to the front gives ACDD. With room for four, moving them one back gives ABCCD,
    // one too long, so A goes and BCCD remains. A refused shift changes nothing and logs one line.
    const Case cases[] = {
        {"toward the front", 6, 2, 2, -1, true, "ACDD", ""},
        {"toward the back, inside", 6, 1, 2, 1, true, "ABBC", ""},
        {"past the count extends it", 6, 2, 2, 1, true, "ABCCD", ""},
        {"past maxLength advances the start", 4, 2, 2, 1, true, "BCCD", ""},
        {"start + offset = 0", 6, 1, 2, -1, false, "ABCD",
         "Assertion at start=1 count=2 offset=-1: start+offset <= 0"},
        {"negative count", 6, 1, -1, 1, false, "ABCD", "Assertion at start=1 count=-1 offset=1: count < 0"},
        {"negative start", 6, -1, 1, 3, false, "ABCD", "Assertion at start=-1 count=1 offset=3: start < 0"},
        {"start at the count", 6, 4, 1, 1, false, "ABCD",
         "Assertion at start=4 count=1 offset=1: start >= self.count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto r = ring(c.maxLength, "ABCD");
        EXPECT_EQ(r.shiftElements(c.start, c.count, c.offset), c.ok);
        EXPECT_EQ(text(r), c.result);
        EXPECT_EQ(log.lines, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    }
}

TEST_F(RingFixture, ShrinkingMaxLengthKeepsTheFirstLines) {
    auto r = ring(5, "AB");
    r.push(named('C'));
    r.push(named('D'));
    r.push(named('E'));
    r.push(named('F'));  // start index 1: B C D E F
    r.setCount(2);
    r.setMaxLength(3);
    EXPECT_EQ(r.startIndex(), 0);
    EXPECT_EQ(r.count(), 2);
    EXPECT_EQ(r.arrayLength(), 3);
    EXPECT_EQ(text(r), "BC");

    auto keep = ring(5, "AB");
    keep.setMaxLength(3);
    EXPECT_EQ(text(keep), "AB");
    EXPECT_EQ(keep.startIndex(), 0);
}

// Reflow takes the lines out and gives the result back: list order holds
// across the wrap-around point, never-made slots are made on the way out,
// and slots past the new count are emptied, letting their lines go.
TEST_F(RingFixture, TakenLinesComeBackInListOrder) {
    struct Case {
        std::string_view name;
        int maxLength;
        std::string pushed;
        int count;  // -1: as pushed
        std::string taken;
        std::vector<int> made;
    };
    const Case cases[] = {
        {"start wrapped round", 4, "ABCDEF", -1, "CDEF", {}},
        {"never-made slots", 4, "AB", 4, "AB??", {2, 3}},
        {"ring of length 0", 0, "", -1, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        made.clear();
        auto r = ring(c.maxLength, c.pushed);
        if (c.count >= 0) r.setCount(c.count);
        const int count = r.count();
        std::vector<BufferLinePtr> lines = r.takeLines();
        std::string taken;
        for (const auto& line : lines) taken += static_cast<char>((*line)[0].code());
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(r.count(), count);

        // Calling front() on an empty vector is undefined, so the zero-length ring is checked
        // apart: assigning nothing must leave its count at 0.
        if (lines.empty()) {
            r.assign({});
            EXPECT_EQ(r.count(), 0);
            continue;
        }
        const BufferLinePtr first = lines.front();
        lines.erase(lines.begin());
        std::reverse(lines.begin(), lines.end());
        r.assign(std::move(lines));
        // The first line was kept out and the rest reversed, so CDEF comes back as FED. Stopping
        // at rend() - 1 leaves out that first letter.
        EXPECT_EQ(text(r), std::string(c.taken.rbegin(), c.taken.rend() - 1));
        EXPECT_EQ(r.startIndex(), 0);
        // slot() has to look without making a line, or this check would fill the slots it expects
        // to be empty.
        for (int i = r.count(); i < r.arrayLength(); ++i) EXPECT_EQ(r.slot(i), nullptr);
        EXPECT_EQ(first.use_count(), 1);
    }
}

TEST_F(RingFixture, CountIsNeverRaisedAboveMaxLength) {
    LogCapture log;
    auto r = ring(3, "AB");
    r.setCount(9);
    EXPECT_EQ(r.count(), 3);
    EXPECT_EQ(log.lines.size(), 1u);
    r.setCount(1);
    EXPECT_EQ(text(r), "A");
}

TEST(CircularList, ValuesAreMadeFromMakeEmptyAndWrap) {
    CircularList<int> list(3);
    list.makeEmpty = [](int) { return 0; };
    list.setCount(2);
    EXPECT_EQ(list[0], 0);
    list[1] = 7;
    // The list holds 0 and 7 and has room for one more: 1 fills it, then 2, 3 and 4 push out 0, 7
    // and 1.
    for (int v : {1, 2, 3, 4}) list.push(v);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 3);
    EXPECT_EQ(list[2], 4);
}
