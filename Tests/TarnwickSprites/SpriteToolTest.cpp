// The sprite tool from outside: its sheets read back pixel by pixel, and
// its watch lines show phase-locked views, a finished one-shot and a ticker
// that stops with the window.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Tarnwick/UI/Sprites/AgentIconSprites.h"

namespace tarnwick {
namespace {

using nlohmann::json;

// Starts the built sprite tool as a separate process and judges it by its JSON lines and the PNG
// sheets it writes. The run helper waits for the exit, so each test sees the complete output. In
// watch mode the last line is a summary at exit and those before it are ticks, which is why the
// loops and checks treat it apart.
const QString tool = QStringLiteral(TARNWICK_BINARY_DIR "/Tools/tarnwick-sprites/tarnwick-sprites");

// Runs the tool; its JSON lines.
std::vector<json> run(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the tool open its windows without a display; the rest of the
    // environment is inherited.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(tool, args);
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns one.
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::vector<json> lines;
    // Splitting leaves an empty piece after the final newline, and parsing that would throw. Other
    // text on standard output throws as well, so the tool must print nothing but JSON there.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty()) lines.push_back(json::parse(line.toStdString()));
    return lines;
}

TEST(SpriteToolTest, SheetsReadBack) {
    QTemporaryDir dir;
    const QString claude = dir.filePath(QStringLiteral("claude.png"));
    auto out = run({"sheet", "--kind", "claude", "--key", "logo", "--side", "14", "--scale", "2", claude});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (json{{"cacheKey", "claude|logo|14.0|2.0|D"},
                            {"frames", 1},
                            {"pixels", 28},
                            {"fps", 1.0},
                            {"loops", false},
                            {"still", 0}}));
    QImage logo(claude);
    // An image that failed to load is null with size 0 × 0, so this also catches a missing or
    // unreadable sheet.
    ASSERT_EQ(logo.size(), QSize(28, 28));
    const auto& rows = AgentIconSprites::claude().at("logo").frames[0];
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx) {
                    // 28 pixels over 7 cells give 4 × 4 blocks, and at side 14 there is no gap
                    // between dots, so the whole block must have one colour.
                    const QColor px = logo.pixelColor(c * 4 + dx, r * 4 + dy);
                    if (rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '.')
                        ASSERT_EQ(px.alpha(), 0) << r << "," << c;
                    else
                        ASSERT_EQ(px, QColor(255, 138, 92)) << r << "," << c;
                }

    const QString gemini = dir.filePath(QStringLiteral("gemini.png"));
    out = run({"sheet", "--kind", "gemini", "--key", "done", "--side", "14", "--scale", "2", gemini});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["frames"], 6);
    QImage done(gemini);
    // Frames lie side by side, 28 pixels each, so frame 2 starts at x = 56.
    ASSERT_EQ(done.size(), QSize(6 * 28, 28));
    // Frame 2: the ring at phase 0 (top, right, bottom, left, centre).
    struct Dot {
        int x, y;
        QColor colour;
    } dots[] = {{3, 0, QColor(0x7a, 0xb6, 0xff)},
                {6, 3, QColor(0xc9, 0x86, 0xea)},
                {3, 6, QColor(0xff, 0xa7, 0x26)},
                {0, 3, QColor(0xff, 0xd6, 0x33)},
                {3, 3, QColor(0xff, 0x7a, 0x96)}};
    // The added 1 samples inside the block, off its edge. The right dot, 6,3, is read at x = 56 +
    // 24 + 1 = 81 and y = 13.
    for (const auto& d : dots) EXPECT_EQ(done.pixelColor(2 * 28 + d.x * 4 + 1, d.y * 4 + 1), d.colour);
}

TEST(SpriteToolTest, WatchedViewsArePhaseLockedAndStopWhenDone) {
    // The stagger is not a whole number of 125 ms frames, so views that counted from their own
    // start would drift apart.
    auto lines =
        run({"watch", "--kind", "claude", "--key", "running", "--views", "2", "--stagger", "370", "--for", "1200"});
    ASSERT_GE(lines.size(), 6u);
    int both = 0;
    double lastClock = 0;
    int lastFrame = -1;
    // Every line but the exit line is a tick.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto& l = lines[i];
        const auto& frames = l["frames"];
        // Until the second view exists a line carries one frame and there is nothing to compare.
        if (frames.size() < 2) continue;
        ++both;
        EXPECT_EQ(frames[0], frames[1]);
        // 8 fps: the frame is the clock's eighth of a second.
        const double clock = l["clock"].get<double>();
        // Eight frames at 8 fps repeat each second, so only the fraction counts: a clock of 12.61
        // gives 4.88, frame 4.
        const int expected = static_cast<int>(std::fmod(clock, 1.0) * 8);
        EXPECT_EQ(frames[0].get<int>(), expected) << clock;
        // Ticks close together must show different frames. After a longer gap, such as a full
        // second, the loop may rightly be back on the same one.
        if (lastFrame >= 0 && clock - lastClock < 0.2) {
            EXPECT_NE(frames[0].get<int>(), lastFrame);
        }
        lastClock = clock;
        lastFrame = frames[0].get<int>();
    }
    // Without this the loop could skip every line and still pass.
    EXPECT_GE(both, 4);
    EXPECT_EQ(lines.back()["frames"][0], lines.back()["frames"][1]);

    // A done that began a second ago: its last frame at once, no ticks.
    lines = run({"watch", "--kind", "codex", "--key", "done", "--since-age", "1", "--for", "400"});
    // "done" lasts 0.75 s, so at an age of one second it is already over and only the exit line is
    // printed.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["frames"], json::array({5}));
    EXPECT_EQ(lines[0]["ticks"], 0);
    EXPECT_EQ(lines[0]["sprites"][0]["animating"], false);

    // Hiding the window stops the ticker.
    lines = run({"watch", "--kind", "gemini", "--key", "thinking", "--hide-after", "300", "--for", "1000"});
    ASSERT_GE(lines.size(), 2u);
    const int ticksAtEnd = lines.back()["ticks"].get<int>();
    // At 4 fps a boundary comes every 250 ms, so 300 ms crosses at most two; the limit leaves one
    // to spare.
    EXPECT_LE(ticksAtEnd, 3) << "4 fps for 0.3 s";
    // Hidden views leave the registry, so the exit line lists none.
    EXPECT_TRUE(lines.back()["sprites"].empty());
}

}  // namespace
}  // namespace tarnwick
