// The layout fuzzer offscreen with a fixed seed, the tree checked after every
// step, and its log file.
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "Support/ScopedEnv.h"
#include "Tarnwick/Driver/LayoutFuzzer.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the Part's anchoring check leaves out: `panes` is the tree's leaves in
// layout order, every split holds two children, no card is lost, hidden or
// left over in the tree.
std::optional<std::string> treeViolation(const TerminalWindowController& c) {
    for (std::size_t i = 0; i < c.sessions().size(); ++i) {
        const Session& tab = *c.sessions()[i];
        const std::string where = "s" + std::to_string(i) + ": ";
        CanvasView* canvas = tab.canvas();
        std::vector<QWidget*> leaves;
        for (QWidget* root : canvas->treeChildren())
            for (QWidget* leaf : layoutOrder(root)) leaves.push_back(leaf);
        std::vector<QWidget*> cards;
        for (const auto& p : tab.panes) {
            if (p->session().data() != &tab) return where + "a pane names another tab";
            cards.push_back(p->container());
        }
        if (cards != leaves) return where + "panes are not the leaves in layout order";
        for (QWidget* card : cards)
            if (card->isHidden()) return where + "a hidden card";
        for (PaneSplitView* split : canvas->findChildren<PaneSplitView*>())
            if (split->count() != 2) return where + "a split with " + std::to_string(split->count()) + " children";
    }
    return std::nullopt;
}

struct Window {
    Window() {
        controller.window()->show();
        QTest::qWait(1);
    }
    ~Window() { controller.shutdownAll(); }
    TerminalWindowController controller;
};

TEST(LayoutFuzzerTest, FixedSeedRunKeepsTheTreeWhole) {
    QTemporaryDir dir;
    const std::string log = dir.filePath("tw-fuzz.log").toStdString();
    Window w;
    LayoutFuzzer fuzzer(w.controller, 20261214, log);
    for (int i = 0; i < LayoutFuzzer::stepCount; ++i) {
        fuzzer.step();
        const std::string line = fuzzer.lines().back();
        SCOPED_TRACE(line);
        // The turns the app would take in the 0.45 s between step and check.
        QTest::qWait(5);
        ASSERT_EQ(fuzzer.check(), std::nullopt);
        ASSERT_EQ(treeViolation(w.controller), std::nullopt);
    }
    fuzzer.step();
    ASSERT_TRUE(fuzzer.finished());
    EXPECT_EQ(fuzzer.lines().size(), 81u);
    EXPECT_EQ(fuzzer.lines().back(), "PASS 80 ops");
    EXPECT_EQ(fuzzer.lines().front().rfind("step1: ", 0), 0u);
    const std::string text = readFile(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 80) << "81 lines, no line feed after the last";
    EXPECT_TRUE(text.ends_with("PASS 80 ops"));
    // Varied enough to mean something: splits, closes and moves all ran.
    for (const char* op : {"split(", "close pane", "move s", "toggleZoom", "resize "})
        EXPECT_NE(text.find(op), std::string::npos) << op;
}

TEST(LayoutFuzzerTest, OneSeedReplaysTheSameOperations) {
    // Fewer steps than a run: enough to go through every kind of operation.
    constexpr int replayed = 30;
    std::vector<std::string> runs[2];
    for (auto& lines : runs) {
        Window w;
        LayoutFuzzer fuzzer(w.controller, 99, "");
        for (int i = 0; i < replayed; ++i) {
            fuzzer.step();
            QTest::qWait(5);
            ASSERT_EQ(fuzzer.check(), std::nullopt);
        }
        lines = fuzzer.lines();
    }
    // The first line that differs, rather than two long lists.
    const auto [a, b] = std::mismatch(runs[0].begin(), runs[0].end(), runs[1].begin(), runs[1].end());
    EXPECT_TRUE(a == runs[0].end() && b == runs[1].end())
        << "first: " << (a == runs[0].end() ? "(end)" : *a) << "\nsecond: " << (b == runs[1].end() ? "(end)" : *b);
}

TEST(LayoutFuzzerTest, AnchoringIsMeasuredAgainstTheCanvasLayout) {
    Window w;
    Session& tab = *w.controller.sessions().front();
    QWidget* root = tab.canvas()->treeChildren().front();
    // The canvas insets its child, so the root never fills its bounds: a
    // check against the bounds would fail every run at its first step.
    EXPECT_NE(root->geometry(), tab.canvas()->rect());
    EXPECT_EQ(LayoutFuzzer::anchoringViolation(w.controller), std::nullopt);

    root->setGeometry(root->geometry().adjusted(0, 0, -3, 0));
    auto off = LayoutFuzzer::anchoringViolation(w.controller);
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->rfind("s0 root frame=(3.0, 4.0, ", 0), 0u) << *off;
    EXPECT_NE(off->find(" vs cv=(3.0, 4.0, "), std::string::npos) << *off;
    tab.canvas()->layoutNow();

    auto* leftover = new QWidget(tab.canvas());
    EXPECT_EQ(LayoutFuzzer::anchoringViolation(w.controller), std::optional<std::string>("s0 roots=2"));
    QTemporaryDir dir;
    LayoutFuzzer fuzzer(w.controller, 1, dir.filePath("tw-fuzz.log").toStdString());
    fuzzer.step();
    EXPECT_EQ(fuzzer.check(), std::optional<std::string>("s0 roots=2"));
    EXPECT_TRUE(fuzzer.finished());
    EXPECT_EQ(fuzzer.lines().back().rfind("VIOLATION after step 1: s0 roots=2", 0), 0u);
    delete leftover;
}

TEST(LayoutFuzzerTest, SkippedOperations) {
    struct Case {
        const char* name;
        int tabs;
        int r;
        const char* text;
    };
    const Case cases[] = {
        {"one pane: nothing to close", 1, 4, "skip-close"},
        {"one pane: nothing to move", 1, 7, "skip-move"},
        {"two tabs of one pane each: nothing to close although the total is 2", 2, 4, "skip-close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        for (int i = 1; i < c.tabs; ++i) w.controller.addSession();
        LayoutFuzzer fuzzer(w.controller, 7, "");
        EXPECT_EQ(fuzzer.operate(c.r), c.text);
    }
}

TEST(LayoutFuzzerTest, LogLivesInThePrivateLogFolderAndReplacesALink) {
    QTemporaryDir state;
    const std::string stateHome = state.path().toStdString();
    const std::string path = [&] {
        test::ScopedEnv env("XDG_STATE_HOME", stateHome);
        return LayoutFuzzer::defaultLogPath();
    }();
    ASSERT_EQ(path, stateHome + "/tarnwick/tw-fuzz.log");

    // A link planted where the log goes must not redirect the write.
    const std::string victim = stateHome + "/victim";
    { std::ofstream(victim) << "keep"; }
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    Window w;
    LayoutFuzzer fuzzer(w.controller, 3, path);
    fuzzer.step();
    fuzzer.writeLog();
    EXPECT_EQ(readFile(victim), "keep");
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path), fuzzer.lines().front());
}

}  // namespace
}  // namespace tarnwick
