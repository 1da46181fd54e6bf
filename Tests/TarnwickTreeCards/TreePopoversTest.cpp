// The popovers' contents: captions, the reply or running row, scroll caps,
// peer entries by position, the log's rows, and agent text kept plain.
#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeCards.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using M = AgentTreeModel;
// Popover widgets are built from hand-made records, never shown, and then searched for their
// labels, scroll areas, progress bar and button. findChildren returns children in tree order, so
// the expected lists and indexes such as shown[2] depend on the order in which a popover adds its
// labels. A unique_ptr owns each popover, since it has no parent to delete it. Captions are
// translated, so the fixture sets English first.
const AgentTreeRecords::Time t0{std::chrono::seconds(1'765'000'000)};

// Collects the text of each label, empty ones included, so an extra or missing label changes the
// list.
std::vector<std::string> texts(QWidget* w) {
    std::vector<std::string> out;
    for (auto* l : w->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
    return out;
}

// The widgets are never shown, so the heights have to be settled while the popover is being built.
std::vector<int> scrollHeights(QWidget* w) {
    std::vector<int> out;
    for (auto* a : w->findChildren<QScrollArea*>()) out.push_back(a->height());
    return out;
}

class TreePopoversTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::shared().apply("en", false); }
};

TEST_F(TreePopoversTest, ExternalCall) {
    struct Case {
        const char* name;
        M::ExternalAgentCall call;
        std::vector<std::string> texts;
        // A call counts as running when it has no end and its reply is empty or unset. Once ended
        // without a reply it shows neither a Reply caption nor the Running row.
        bool spinner;
    } cases[] = {
        {"no model, running, empty reply",
         {.id = "e", .agent = "gemini", .prompt = "Hi", .reply = ""},
         {"GEMINI", "Request", "Hi", "Running"},
         true},
        {"ended without reply",
         {.id = "e", .agent = "gemini", .prompt = "Hi", .endedAt = t0},
         {"GEMINI", "Request", "Hi"},
         false},
        {"reply",
         {.id = "e", .agent = "codex", .model = "gpt-5", .prompt = "Hi", .reply = "Yes", .endedAt = t0},
         {"CODEX \xC2\xB7 gpt-5", "Request", "Hi", "Reply", "Yes"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> w(externalPopover(c.call));
        EXPECT_EQ(texts(w.get()), c.texts);
        // The progress bar comes and goes with the Running row.
        EXPECT_EQ(w->findChild<QProgressBar*>() != nullptr, c.spinner);
        EXPECT_EQ(w->width(), 460);
    }
}

TEST_F(TreePopoversTest, ScrollAreasStopGrowing) {
    // 200 lines are far taller than the caps checked below, so each area has to stop at its limit.
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\n";
    M::ExternalAgentCall call{.id = "e", .agent = "codex", .prompt = lines, .reply = lines, .endedAt = t0};
    std::unique_ptr<QWidget> w(externalPopover(call));
    // In tree order: the request stops at 140 and the reply at 260.
    EXPECT_EQ(scrollHeights(w.get()), (std::vector<int>{140, 260}));
    M::ExternalAgentCall shortCall{.id = "e", .agent = "codex", .prompt = "one line", .reply = "one", .endedAt = t0};
    std::unique_ptr<QWidget> small(externalPopover(shortCall));
    // Short text must shrink the area well below its cap. The bound is loose because the height of
    // a line depends on the font.
    for (int h : scrollHeights(small.get())) EXPECT_LT(h, 60);

    M::ChildProc proc{.id = "1", .pid = 4, .kind = AgentTreeRecords::ProcKind::shell, .title = "t", .command = lines};
    std::unique_ptr<QWidget> p(procPopover(proc, false, t0, {}));
    EXPECT_EQ(scrollHeights(p.get()), (std::vector<int>{300}));
    EXPECT_EQ(p->width(), 420);
    M::PeerSession peer{.id = "p"};
    for (int i = 0; i < 40; ++i) peer.messages.push_back({i % 2 == 0, "message " + std::to_string(i), t0});
    std::unique_ptr<QWidget> pp(peerPopover(peer));
    EXPECT_EQ(scrollHeights(pp.get()), (std::vector<int>{360}));
    std::vector<M::LogRow> rows;
    for (int i = 0; i < 60; ++i) rows.push_back({i, "9:00:00", "row", false, false});
    std::unique_ptr<QWidget> log(logPopover("Title", rows));
    EXPECT_EQ(scrollHeights(log.get()), (std::vector<int>{300}));
}

TEST_F(TreePopoversTest, PeerEntries) {
    M::PeerSession empty{.id = "p9"};
    std::unique_ptr<QWidget> w(peerPopover(empty));
    // The caption ends with the message count, 0 here, and no placeholder row follows, unlike the
    // empty log.
    EXPECT_EQ(texts(w.get()), (std::vector<std::string>{"CLAUDE \xC2\xB7 SESSION \xC2\xB7 p9 \xC2\xB7 0"}));

    // The first two messages agree in direction, text and time, so entries told apart by content
    // would merge into one.
    M::PeerSession twins{.id = "p1", .messages = {{false, "same", t0}, {false, "same", t0}, {true, "reply", t0 + 1s}}};
    std::unique_ptr<QWidget> t(peerPopover(twins));
    const auto shown = texts(t.get());
    // One caption, then a time line and a text for each of the three messages: 1 + 3 * 2 = 7.
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0], "CLAUDE \xC2\xB7 SESSION \xC2\xB7 p1 \xC2\xB7 3");
    // The expected time comes from peerTimeFmt, since the written hour depends on the local time
    // zone.
    EXPECT_EQ(shown[1], "\xE2\x86\x90 " + peerTimeFmt(t0));
    EXPECT_EQ(shown[2], "same");
    EXPECT_EQ(shown[4], "same");
    // The arrow takes three bytes in UTF-8 and the space one, and substr counts bytes.
    EXPECT_EQ(shown[5].substr(0, 4), "\xE2\x86\x92 ");
}

TEST_F(TreePopoversTest, LogRows) {
    std::unique_ptr<QWidget> none(logPopover("Fix the build", {}));
    EXPECT_EQ(texts(none.get()), (std::vector<std::string>{"Fix the build", "No log yet"}));

    std::vector<M::LogRow> rows = {{1, "9:01:02", "Read", false, false}, {2, "", "cargo build", true, true}};
    std::unique_ptr<QWidget> w(logPopover("Fix", rows));
    auto labels = w->findChildren<QLabel*>();
    // The title, the first row's time and text, and the second row's text: a row with an empty
    // time gets no time label.
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[1]->text(), "9:01:02");
    // A fixed width for the time lets the texts of the timed rows line up.
    EXPECT_EQ(labels[1]->width(), 52);
    // A row without time starts at the leading edge.
    EXPECT_EQ(labels[3]->text(), "cargo build");
    // Positions are mapped to the popover, because labels may sit in different parents and their
    // own x values would not compare.
    EXPECT_EQ(labels[3]->mapTo(w.get(), QPoint(0, 0)).x(), labels[1]->mapTo(w.get(), QPoint(0, 0)).x());
    // QFontInfo describes the font actually in use, whereas QFont would only repeat the one asked
    // for.
    EXPECT_TRUE(QFontInfo(labels[3]->font()).fixedPitch());
    EXPECT_EQ(labels[3]->palette().color(QPalette::WindowText), TreeStyle::green());
    EXPECT_NE(labels[2]->palette().color(QPalette::WindowText), TreeStyle::green());
    // Log rows are not selectable.
    EXPECT_EQ(labels[3]->textInteractionFlags() & Qt::TextSelectableByMouse, 0);

    // A title of 300 letters has to be cut to one line that ends in an ellipsis, not wrapped.
    std::unique_ptr<QWidget> longTitle(logPopover(std::string(300, 'T'), {}));
    const auto title = longTitle->findChildren<QLabel*>().front()->text();
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));
    EXPECT_FALSE(title.contains('\n'));
}

TEST_F(TreePopoversTest, AgentTextStaysPlain) {
    M::ExternalAgentCall call{
        .id = "e", .agent = "codex", .prompt = "<b>bold</b> <img src=x>", .reply = "<a href=y>z</a>", .endedAt = t0};
    std::unique_ptr<QWidget> w(externalPopover(call));
    // A QLabel left on its default format would render these tags as rich text. text() returns the
    // source either way, so only the format check notices the difference.
    for (auto* l : w->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    const auto shown = texts(w.get());
    EXPECT_EQ(shown[2], "<b>bold</b> <img src=x>");
    // The request can be selected for copying, unlike the log rows.
    EXPECT_TRUE(w->findChildren<QLabel*>()[2]->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(TreePopoversTest, ProcessFooterAndStop) {
    using Kind = AgentTreeRecords::ProcKind;
    struct Case {
        const char* name;
        M::ChildProc proc;
        bool modelEnded;
        const char* footer;
        // Null when no stop button is expected: for an MCP server, an ended model, a missing pid
        // and an ended process. A process already stopping keeps its button.
        const char* stop;
    } cases[] = {
        {"shell",
         {.id = "1", .pid = 9, .kind = Kind::shell, .startedAt = t0},
         false,
         "PID 9 \xC2\xB7 0:05",
         "Stop (interrupts work)"},
        {"other stopping", {.id = "1", .pid = 9, .kind = Kind::other, .stopping = true}, false, "PID 9", "Stop"},
        {"mcp", {.id = "1", .pid = 9, .kind = Kind::mcp}, false, "PID 9", nullptr},
        {"model ended", {.id = "1", .pid = 9, .kind = Kind::shell}, true, "PID 9", nullptr},
        {"no pid", {.id = "1", .kind = Kind::other}, false, "", nullptr},
        {"ended", {.id = "1", .pid = 9, .kind = Kind::other, .ended = true}, false, "PID 9", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pressed = 0;
        // t0 + 5 s is the popover's now, so the shell row, started at t0, reads 0:05. The counter
        // is local to the pass, so presses do not add up across rows.
        std::unique_ptr<QWidget> w(procPopover(c.proc, c.modelEnded, t0 + 5s, [&pressed] { ++pressed; }));
        // The footer is the last label and is there even without a pid, with an empty text.
        EXPECT_EQ(texts(w.get()).back(), c.footer);
        auto* stop = w->findChild<QPushButton*>();
        EXPECT_EQ(stop != nullptr, c.stop != nullptr);
        if (stop) {
            EXPECT_EQ(stop->text().toStdString(), c.stop);
            stop->click();
            // One click must reach the callback exactly once.
            EXPECT_EQ(pressed, 1);
        }
    }
    M::ChildProc agent{.id = "1",
                       .pid = 9,
                       .kind = Kind::other,
                       .command = "codex exec",
                       .agent = M::ProcessAgent{AgentKind::codex, "gpt-5", std::nullopt}};
    std::unique_ptr<QWidget> w(procPopover(agent, false, t0, {}));
    // An agent process is headed by its agent and model, and the missing third value leaves no
    // trailing separator.
    EXPECT_EQ(texts(w.get()).front(), "Codex CLI \xC2\xB7 gpt-5");
}

}  // namespace
}  // namespace tarnwick
