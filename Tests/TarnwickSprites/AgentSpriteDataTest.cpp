// The sprite tables, alphabets, state value and frame clock as plain data.
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Sprites/AgentIconSprites.h"
#include "Tarnwick/UI/Sprites/AgentSpriteData.h"

namespace tarnwick {
namespace {

// Checks the plain data under the sprite views: how a clock or an elapsed time becomes a frame
// index, when two states compare equal, and what the agents' tables and alphabets hold. The helper
// here builds sprites with blank rows, so the clock cases depend on fps and frame count alone. The
// one-shot cases use the real "done" sprite instead, so they also rest on the timings that the
// table test pins.
DotSprite sprite(double fps, std::size_t frames, bool loops = true) {
    return DotSprite{fps, loops, 0, 0, std::vector<std::vector<std::string>>(frames, std::vector<std::string>(7))};
}

// The frame is the time into the period times fps, rounded down. Eight frames at 8 fps make a
// period of one second, so 0.999 gives 7.992 and frame 7; rounding to nearest would give 8, one
// past the end. Unusable input, such as fps of zero or below or a clock that is not finite, gives
// 0. So does a sprite without frames, where 0 is not a valid index either.
TEST(AgentSpriteClockTest, LoopFrame) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        DotSprite sprite;
        double clock;
        int expected;
    } cases[] = {
        {"12.3 mod 1.0 is 0.3, times 8", sprite(8, 8), 12.3, 2},
        {"start of a period", sprite(8, 8), 3.0, 0},
        {"last frame of a period", sprite(8, 8), 0.999, 7},
        {"fps 0", sprite(0, 8), 12.3, 0},
        {"negative fps", sprite(-4, 8), 12.3, 0},
        {"no frames", sprite(8, 0), 12.3, 0},
        {"NaN clock", sprite(8, 8), nan, 0},
        {"infinite clock", sprite(8, 8), inf, 0},
        {"NaN fps", sprite(nan, 8), 1.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentSpriteClock::loopFrame(c.sprite, c.clock), c.expected);
    }
    // A negative clock still lands inside the sprite, phase-locked with the
    // positive side: -0.3 is 0.7 into the period.
    EXPECT_EQ(AgentSpriteClock::loopFrame(sprite(8, 8), -0.3), 5);
    // A plain fmod keeps the sign of the clock and would give a negative index here. The step of
    // 0.37 does not divide the one second period, so the samples land at shifting phases.
    for (double clock = -50; clock < 0; clock += 0.37) {
        const int frame = AgentSpriteClock::loopFrame(sprite(8, 8), clock);
        EXPECT_GE(frame, 0);
        EXPECT_LE(frame, 7);
    }
}

// "done" has 6 frames at 8 fps, so it runs for 0.75 s. At 0.3 s the product is 2.4, frame 2; at
// 0.75 s it is 6, which is held at the last index, 5. A negative elapsed time, as when since lies
// in the future, stays on frame 0. Infinity also gives 0, not the last frame.
TEST(AgentSpriteClockTest, OnceFrameOfDone) {
    const DotSprite& done = AgentIconSprites::claude().at("done");
    struct Case {
        double elapsed;
        int expected;
    } cases[] = {{0.3, 2},
                 {10, 5},
                 {0.75, 5},
                 {0.0, 0},
                 {-1, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(AgentSpriteClock::onceFrame(done, c.elapsed), c.expected);
    }
    // The guards hold for one-shots too. With no frames, a last index taken as size minus one
    // would not exist, so the answer must be 0.
    EXPECT_EQ(AgentSpriteClock::onceFrame(sprite(0, 6, false), 1), 0);
    EXPECT_EQ(AgentSpriteClock::onceFrame(sprite(8, 0, false), 1), 0);
}

TEST(AgentSpriteStateTest, LiteralHasNoSinceAndDiffersFromTimedState) {
    // Copy-initialising from a literal allows just one user-defined conversion, so a constructor
    // taking only std::string would not compile here.
    const AgentSpriteState literal = "done";
    EXPECT_EQ(literal.key, "done");
    EXPECT_FALSE(literal.since);
    // One reading is kept and reused, because two calls to now() may differ and would break the
    // equality below.
    const auto now = std::chrono::system_clock::now();
    EXPECT_NE(literal, AgentSpriteState("done", now));
    EXPECT_EQ(AgentSpriteState("done", now), AgentSpriteState("done", now));
    EXPECT_NE(AgentSpriteState("done", now), AgentSpriteState("done", now + std::chrono::seconds(1)));
    EXPECT_EQ(AgentSpriteState().key, "logo");
    EXPECT_FALSE(AgentSpriteState().since);
}

// The timings every agent shares: fps, loops, still frame, frame count.
TEST(AgentIconSpritesTest, TablesFollowTheSharedTimings) {
    struct Row {
        const char* key;
        double fps;
        bool loops;
        int still;
        std::size_t frames;
    } rows[] = {
        {"running", 8, true, 0, 8},  {"thinking", 4, true, 3, 8},  {"background", 3, true, 0, 8},
        {"waiting", 4, true, 3, 12}, {"approval", 6, true, 0, 12}, {"input", 4, true, 0, 12},
        {"stalled", 4, true, 2, 12}, {"peerwait", 3, true, 0, 8},  {"done", 8, false, 5, 6},
        {"failed", 6, false, 4, 5},  {"logo", 1, false, 0, 1},
    };
    const auto& alphabet = AgentIconSprites::opacity();
    for (const auto* table : {&AgentIconSprites::claude(), &AgentIconSprites::codex(), &AgentIconSprites::gemini()}) {
        // Together with the lookup of eleven distinct keys below, this size pins the key set: an
        // extra state fails here, a missing one at its row.
        EXPECT_EQ(table->size(), 11u);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.key);
            ASSERT_TRUE(table->count(row.key));
            const DotSprite& s = table->at(row.key);
            EXPECT_EQ(s.fps, row.fps);
            EXPECT_EQ(s.loops, row.loops);
            // The still frame is a zero-based index, shown under reduced motion. For the one-shots
            // "done" and "failed" it is the last frame, 5 of 6 and 4 of 5.
            EXPECT_EQ(s.still, row.still);
            EXPECT_EQ(s.hueStep, 0);
            ASSERT_EQ(s.frames.size(), row.frames);
            for (const auto& frame : s.frames) {
                ASSERT_EQ(frame.size(), 7u);
                for (const auto& line : frame) {
                    ASSERT_EQ(line.size(), 7u);
                    // The dot marks an unlit cell and is not in the alphabet, so it is allowed
                    // separately. A mistyped character would not fail when rendered: it would draw
                    // at full opacity.
                    for (char ch : line) EXPECT_TRUE(ch == '.' || alphabet.count(ch)) << ch;
                }
            }
        }
        // The logo keeps the mark inside the inner 5 × 5.
        const auto& logo = table->at("logo").frames.front();
        // One pass walks the four edges at once: top and bottom rows, then left and right columns.
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(logo[0][static_cast<std::size_t>(i)], '.');
            EXPECT_EQ(logo[6][static_cast<std::size_t>(i)], '.');
            EXPECT_EQ(logo[static_cast<std::size_t>(i)][0], '.');
            EXPECT_EQ(logo[static_cast<std::size_t>(i)][6], '.');
        }
    }
    // Each agent has its own mark.
    const std::set<std::vector<std::string>> marks = {AgentIconSprites::claude().at("logo").frames[0],
                                                      AgentIconSprites::codex().at("logo").frames[0],
                                                      AgentIconSprites::gemini().at("logo").frames[0]};
    // The set drops duplicates, so two agents sharing a mark would leave fewer than three.
    EXPECT_EQ(marks.size(), 3u);
}

TEST(AgentIconSpritesTest, QuotedFrames) {
    const std::vector<std::string> claudeLogo = {".......", ".J.J.J.", "...J...", ".JJJJJ.",
                                                 "...J...", ".J.J.J.", "......."};
    EXPECT_EQ(AgentIconSprites::claude().at("logo").frames[0], claudeLogo);
    // This is the frame whose ring and centre dots the sprite tool's test samples by colour.
    const std::vector<std::string> geminiDone2 = {"J..J..J", "...J...", "..J.J..", "JJ.J.JJ",
                                                  "..J.J..", "...J...", "J..J..J"};
    EXPECT_EQ(AgentIconSprites::gemini().at("done").frames[2], geminiDone2);
}

TEST(AgentIconSpritesTest, Alphabets) {
    const std::map<char, double> agent = {{'A', 0.25},  {'B', 0.30},  {'C', 0.35}, {'D', 0.45},
                                          {'E', 0.455}, {'F', 0.595}, {'G', 0.65}, {'H', 0.70},
                                          {'I', 0.85},  {'J', 1.0},   {'o', 1.0}};
    EXPECT_EQ(AgentIconSprites::opacity(), agent);
    // The application's own sprites use a separate alphabet. Both contain "o", but with different
    // opacity: 1.0 for agents and 0.92 here.
    const std::map<char, double> own = {{'#', 1.0}, {'+', 0.52}, {'-', 0.22}, {'o', 0.92}};
    EXPECT_EQ(AgentSprite::opacity(), own);
}

}  // namespace
}  // namespace tarnwick
