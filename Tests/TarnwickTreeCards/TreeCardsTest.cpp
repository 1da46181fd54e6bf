// The record card builders: what each record puts on its card.
#include <QDateTime>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeCards.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "TreeTheme.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Time = AgentTreeRecords::Time;
using M = AgentTreeModel;
// Hand-built records go through the card builders with a context whose now is t0 + 100 s, and the
// resulting keys, texts, icons, chips and flags are compared with literal values. The expected
// texts are English, so the fixture sets the shared language before each test, and the test that
// walks through the languages puts English back itself. A running record's time is measured to the
// context's now and an ended one's to its own end. Inks that depend on the theme are checked
// inside a ThemeScope.
const Time t0{std::chrono::seconds(1'765'000'000)};
// The UTF-8 bytes of a middle dot with a space on each side, the separator between the parts of a
// kicker or meta line.
const std::string dot = " \xC2\xB7 ";

class TreeCardsTest : public ::testing::Test {
protected:
    // The language is shared by the whole process, so whatever an earlier test left there would
    // change the expected texts.
    void SetUp() override { L10n::shared().apply("en", false); }
    // A record started at t0 and still running shows 100 seconds, which is 1:40. The agent kind
    // here decides the icon of a record that does not bring its own kind, such as the reviewer
    // below.
    CardContext context() const { return {.agentKind = AgentKind::claude, .now = t0 + 100s}; }
};

// Counts below 1000 are printed whole and larger ones in thousands with one decimal, so 15500
// gives 15.5k. The 1050 row pins the rounding: 1.05 thousand has to read 1.1k, not 1.0k.
TEST_F(TreeCardsTest, TokenTexts) {
    struct Case {
        std::int64_t tokens;
        // Empty for zero and negative counts: there is then no text at all, not "out 0 tok".
        std::optional<std::string> text;
    } cases[] = {{0, std::nullopt},      {812, "out 812 tok"},     {999, "out 999 tok"}, {1000, "out 1.0k tok"},
                 {1234, "out 1.2k tok"}, {15500, "out 15.5k tok"}, {-3, std::nullopt},   {1050, "out 1.1k tok"}};
    for (const auto& c : cases) {
        // The rows share one EXPECT line, so the trace tells which count failed.
        SCOPED_TRACE(c.tokens);
        EXPECT_EQ(tokenText(c.tokens), c.text);
    }
}

TEST_F(TreeCardsTest, SubagentCards) {
    // The description is empty and running is left unset, which exercises the fallback title and
    // the done state.
    M::Subagent reviewer{
        .id = "a1", .name = "reviewer", .desc = "", .model = "sonnet", .tokensOut = 2048, .endedAt = t0};
    auto card = subagentCard(reviewer, context());
    EXPECT_EQ(card.key, "sub-a1");
    // With an empty description the name becomes the title, and it still leads the meta line.
    EXPECT_EQ(card.face.title, "reviewer");
    // 2048 / 1000 is 2.048, shown as 2.0k: the divisor is 1000, not 1024.
    EXPECT_EQ(card.face.meta, "reviewer" + dot + "sonnet" + dot + "out 2.0k tok");
    EXPECT_EQ(card.face.kicker, "SUBAGENT");
    EXPECT_EQ(card.face.icon.reportName(), "agent:claude:done");
    // The icon's state dates from the end of the run, not from the context's now.
    EXPECT_EQ(card.face.icon.state.since, t0);
    EXPECT_EQ(card.face.chip.text, "Done");
    EXPECT_EQ(card.face.chip.kind, ChipKind::check);
    EXPECT_TRUE(card.face.dismissible);
    EXPECT_TRUE(card.ring);
    EXPECT_FALSE(card.face.selected);

    M::Subagent workflow{
        .id = "w1", .name = "planner", .desc = "Plan", .agentType = "workflow", .running = true, .rolloutFormat = true};
    CardContext selected = context();
    // The log target is compared with the record's id, "w1", not with the card key, which carries
    // the "sub-" prefix.
    selected.logTarget = "w1";
    card = subagentCard(workflow, selected);
    EXPECT_EQ(card.face.kicker, "SUBAGENT / WORKFLOW");
    EXPECT_EQ(card.face.title, "Plan");
    // Without a model or tokens the name stands alone, with no separator after it.
    EXPECT_EQ(card.face.meta, "planner");
    // A rollout's sub-agent is Codex's even under a Claude pane.
    EXPECT_EQ(card.face.icon.reportName(), "agent:codex:running");
    EXPECT_EQ(card.face.chip.text, "Running");
    EXPECT_FALSE(card.face.dismissible);
    EXPECT_TRUE(card.face.selected);

    // The sub-agent is still running, but a phase replaces the plain running state in both the
    // chip and the icon.
    workflow.phase = "thinking";
    // A type that is set but empty still adds the slash to the kicker, whereas the reviewer, given
    // no type, has the bare "SUBAGENT".
    workflow.agentType = "";
    card = subagentCard(workflow, context());
    EXPECT_EQ(card.face.chip.text, "Thinking");
    EXPECT_EQ(card.face.kicker, "SUBAGENT / ");
    EXPECT_EQ(card.face.icon.reportName(), "agent:codex:thinking");
}

TEST_F(TreeCardsTest, ExternalCallCards) {
    M::ExternalAgentCall codex{.id = "e1",
                               .agent = "codex",
                               .title = "Review",
                               .model = "gpt-5",
                               .startedAt = t0,
                               .via = M::ExternalAgentCall::Via::cli,
                               .activity = "reading"};
    auto card = externalCard(codex, context());
    EXPECT_EQ(card.key, "ext-e1");
    EXPECT_EQ(card.face.kicker, "CODEX" + dot + "CLI");
    EXPECT_EQ(card.face.tileBackground, TreeStyle::withAlpha(TreeStyle::green(), 0.16));
    EXPECT_EQ(card.face.icon.reportName(), "agent:codex:running");
    // The activity sits between the model and the elapsed time, which is 100 seconds here.
    EXPECT_EQ(card.face.meta, "gpt-5" + dot + "reading" + dot + "1:40");
    EXPECT_EQ(card.face.chip.text, "Running");
    EXPECT_EQ(card.face.chip.color, TreeStyle::blue());
    EXPECT_EQ(card.face.chip.kind, ChipKind::dot);
    EXPECT_FALSE(card.face.dismissible);
    EXPECT_FALSE(card.ring);

    // Ended: the activity leaves, the time stops at the end, Done with a check.
    codex.endedAt = t0 + 65s;
    card = externalCard(codex, context());
    // From t0 to t0 + 65 s is 1:05, although the context's now is already 100 seconds on.
    EXPECT_EQ(card.face.meta, "gpt-5" + dot + "1:05");
    EXPECT_EQ(card.face.icon.reportName(), "agent:codex:done");
    EXPECT_EQ(card.face.chip.text, "Done");
    EXPECT_EQ(card.face.chip.color, TreeStyle::green());
    EXPECT_EQ(card.face.chip.kind, ChipKind::check);
    EXPECT_TRUE(card.face.dismissible);

    for (auto via : {M::ExternalAgentCall::Via::mcp, M::ExternalAgentCall::Via::cli}) {
        // The expected ink depends on the theme, so it has to be computed while the same scope is
        // alive. The scope ends with each pass of the loop.
        ThemeScope light(true);
        // The capital matters: "Claude" gets the generic bot glyph, while the kicker upper-cases
        // the name either way.
        M::ExternalAgentCall capital{.id = "e2", .agent = "Claude", .title = "Ask", .via = via};
        card = externalCard(capital, context());
        EXPECT_EQ(card.face.icon.reportName(), "glyph:bot");
        EXPECT_EQ(card.face.icon.color, TreeStyle::ink(0.55, 0.62));
        EXPECT_EQ(card.face.kicker,
                  via == M::ExternalAgentCall::Via::mcp ? "CLAUDE" + dot + "MCP" : "CLAUDE" + dot + "CLI");
        // With no model, activity or start time the meta line is empty, without a stray separator
        // or a 0:00.
        EXPECT_EQ(card.face.meta, "");
    }
    EXPECT_EQ(externalTint("gemini"), TreeStyle::cyan());
    EXPECT_EQ(externalTint("claude"), TreeStyle::orange());
}

// The meta line previews the later message: an arrow for its direction, then the first line that
// is not blank, cut at 48 characters. Lines are split at lone line feeds, so a CRLF pair stays
// inside the preview. A text of nothing but line feeds leaves only the arrow and its space.
TEST_F(TreeCardsTest, PeerCards) {
    struct Case {
        const char* name;
        bool outgoing;
        std::string text;
        std::string meta;
    } cases[] = {
        {"incoming, blank lines first", false, "\n\nHello there\nsecond line", "\xE2\x86\x90 Hello there"},
        {"outgoing, 60 characters", true, std::string(60, 'a'), "\xE2\x86\x92 " + std::string(48, 'a')},
        {"48 accented characters", true,
         [] {
             // Each of the 50 characters is two code points and three UTF-8 bytes. A cut that
             // counted code points would stop after 24 letters instead of 48, and one that counted
             // bytes after 16.
             std::string s;
             for (int i = 0; i < 50; ++i) s += "e\xCC\x81";  // e + combining acute: one character each
             return s;
         }(),
         [] {
             std::string s = "\xE2\x86\x92 ";
             for (int i = 0; i < 48; ++i) s += "e\xCC\x81";
             return s;
         }()},
        {"CRLF joins lines", false, "one\r\ntwo\nthree", "\xE2\x86\x90 one\r\ntwo"},
        {"only line feeds", false, "\n\n", "\xE2\x86\x90 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first message has its own text, so a preview taken from the wrong end of the list
        // would show "first".
        M::PeerSession peer{.id = "p1", .messages = {{true, "first", t0}, {c.outgoing, c.text, t0 + 1s}}};
        EXPECT_EQ(peerCard(peer, context()).face.meta, c.meta);
    }
    // With no messages there is no arrow either, and with no title given the id takes its place.
    M::PeerSession peer{.id = "p1", .activity = "thinking", .sprite = "thinking"};
    auto card = peerCard(peer, context());
    EXPECT_EQ(card.face.meta, "");
    EXPECT_EQ(card.face.kicker, "CLAUDE" + dot + "SESSION");
    EXPECT_EQ(card.face.title, "p1");
    EXPECT_EQ(card.face.chip.text, "Thinking");
    EXPECT_TRUE(card.face.dismissible);  // even while live
    EXPECT_EQ(card.face.icon.reportName(), "agent:claude:thinking");
    // The activity is still "thinking" at this point, so the end has to outrank it in the chip and
    // the icon.
    peer.endedAt = t0;
    card = peerCard(peer, context());
    EXPECT_EQ(card.face.chip.text, "Done");
    EXPECT_EQ(card.face.icon.reportName(), "agent:claude:done");
    peer.endedAt.reset();
    // A peer with neither an end nor an activity is waiting.
    peer.activity.reset();
    EXPECT_EQ(peerCard(peer, context()).face.chip.text, "Waiting");
}

TEST_F(TreeCardsTest, PeerTimes) {
    // Built as local time and then converted, so the expected text follows the machine's own time
    // zone, as the formatter does.
    const QDateTime local(QDate(2026, 3, 4), QTime(21, 5, 3));
    const Time at{std::chrono::milliseconds(local.toMSecsSinceEpoch())};
    EXPECT_EQ(peerTimeFmt(at), "21:05:03");
    // Three hours and a second after 21:05:03 is past midnight: the hour wraps to a padded 00 and
    // no date is shown.
    EXPECT_EQ(peerTimeFmt(at + 3h + 1s), "00:05:04");
}

TEST_F(TreeCardsTest, ProcessCards) {
    using Kind = AgentTreeRecords::ProcKind;
    // A process that carries an agent takes its icon and kicker from that agent instead of from
    // its kind, and the model and "high" lead the meta line.
    const M::ProcessAgent codexAgent{AgentKind::codex, "gpt-5", "high"};
    struct Case {
        const char* name;
        M::ChildProc proc;
        const char* icon;
        const char* kicker;
        const char* meta;
        const char* chip;
        ChipKind chipKind;
        bool dismiss;
        // What procStopOffered gives while its second argument is false. It needs a pid, a process
        // that has not ended, and a kind other than MCP or LSP; a process already stopping still
        // gets the offer.
        bool stop;
    } cases[] = {
        {"codex running",
         {.id = "1", .pid = 41, .kind = Kind::other, .title = "codex exec", .startedAt = t0, .agent = codexAgent},
         "agent:codex:running",
         "CODEX \xC2\xB7 CLI",
         "gpt-5 \xC2\xB7 high \xC2\xB7 PID 41 \xC2\xB7 1:40",
         "Running",
         ChipKind::dot,
         false,
         true},
        {"codex ended",
         {.id = "1",
          .pid = 41,
          .kind = Kind::other,
          .title = "codex exec",
          .startedAt = t0,
          .ended = true,
          .endedAt = t0 + 7s,
          .agent = codexAgent},
         "agent:codex:done",
         "CODEX \xC2\xB7 CLI",
         "gpt-5 \xC2\xB7 high \xC2\xB7 PID 41 \xC2\xB7 0:07",
         "Done",
         ChipKind::check,
         true,
         false},
        {"mcp",
         {.id = "2", .pid = 42, .kind = Kind::mcp, .title = "context7"},
         "glyph:plug",
         "MCP SERVER",
         "PID 42",
         "Serving",
         ChipKind::dot,
         false,
         false},
        {"lsp",
         {.id = "3", .pid = 43, .kind = Kind::lsp, .title = "clangd"},
         "glyph:code",
         "LSP",
         "PID 43",
         "Serving",
         ChipKind::dot,
         false,
         false},
        {"shell",
         {.id = "4", .pid = 44, .kind = Kind::shell, .title = "npm test"},
         "glyph:terminal",
         "SHELL",
         "PID 44",
         "Running",
         ChipKind::dot,
         false,
         true},
        {"bare",
         {.id = "5", .kind = Kind::other, .title = "x"},
         "glyph:box",
         "PROCESS",
         "",
         "Running",
         ChipKind::dot,
         false,
         false},
        {"stopping",
         {.id = "6", .pid = 46, .kind = Kind::shell, .title = "y", .stopping = true},
         "glyph:terminal",
         "SHELL",
         "PID 46",
         "Stopping\xE2\x80\xA6",
         ChipKind::plain,
         false,
         true},
        {"stopping and ended",
         {.id = "7", .pid = 47, .kind = Kind::shell, .title = "z", .stopping = true, .ended = true},
         "glyph:terminal",
         "SHELL",
         "PID 47",
         "Done",
         ChipKind::check,
         true,
         false},
        {"mcp stopping",
         {.id = "8", .pid = 48, .kind = Kind::mcp, .title = "m", .stopping = true},
         "glyph:plug",
         "MCP SERVER",
         "PID 48",
         "Stopping\xE2\x80\xA6",
         ChipKind::plain,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = procCard(c.proc, context());
        EXPECT_EQ(card.key, "proc-" + c.proc.id);
        EXPECT_EQ(card.face.icon.reportName(), c.icon);
        EXPECT_EQ(card.face.kicker, c.kicker);
        EXPECT_EQ(card.face.meta, c.meta);
        // Ended outranks stopping, and stopping outranks the kind's usual word: a shell that is
        // both shows Done, and a stopping MCP server no longer shows Serving.
        EXPECT_EQ(card.face.chip.text, c.chip);
        EXPECT_EQ(card.face.chip.kind, c.chipKind);
        EXPECT_EQ(card.face.dismissible, c.dismiss);
        EXPECT_TRUE(card.face.titleMono);
        EXPECT_EQ(card.face.title, c.proc.title);
        EXPECT_EQ(procStopOffered(c.proc, false), c.stop);
        // True as the second argument withdraws the stop for each row, including those that offer
        // it otherwise.
        EXPECT_FALSE(procStopOffered(c.proc, true));
    }
    // These checks pick rows by position (0 codex running, 1 codex ended, 4 shell, 5 bare), so a
    // row inserted above them shifts what they test.
    EXPECT_EQ(procCard(cases[0].proc, context()).face.icon.state.since, std::nullopt);
    EXPECT_EQ(procCard(cases[1].proc, context()).face.icon.state.since, t0 + 7s);
    EXPECT_EQ(procCard(cases[0].proc, context()).face.tileBackground, TreeStyle::withAlpha(TreeStyle::green(), 0.16));
    // The footer keeps only the pid and the time; the model and effort stay on the card.
    EXPECT_EQ(procFooter(cases[0].proc, t0 + 100s), "PID 41 \xC2\xB7 1:40");
    EXPECT_EQ(procFooter(cases[5].proc, t0), "");
    // The warning belongs to the shell row; the codex process, of kind other, gets the short
    // label.
    EXPECT_EQ(procStopLabel(cases[4].proc), "Stop (interrupts work)");
    EXPECT_EQ(procStopLabel(cases[0].proc), "Stop");
}

TEST_F(TreeCardsTest, LspKickerInEveryLanguage) {
    const M::ChildProc lsp{.id = "3", .kind = AgentTreeRecords::ProcKind::lsp, .title = "clangd"};
    for (AppLanguage language : allLanguages) {
        // Changes the shared language on each pass; the kicker is built afresh afterwards, so it
        // would show a translation if there were one.
        L10n::shared().apply(std::string(languageCode(language)), false);
        SCOPED_TRACE(std::string(languageCode(language)));
        EXPECT_EQ(procCard(lsp, context()).face.kicker, "LSP");
    }
    // The fixture sets English only before its own tests, so tests that do not use it rely on this
    // line.
    L10n::shared().apply("en", false);
}

TEST_F(TreeCardsTest, ProcessGlyphInks) {
    const M::ChildProc shell{.id = "4", .pid = 44, .kind = AgentTreeRecords::ProcKind::shell, .title = "t"};
    {
        ThemeScope light(true);
        const auto f = procCard(shell, context()).face;
        // Black at 0.55 opacity: 0.55 * 255 is 140.25, stored as 140. Comparing rgba() keeps the
        // check to 8 bits a channel, because QColor itself holds alpha more finely.
        EXPECT_EQ(f.icon.color.rgba(), QColor(0, 0, 0, 140).rgba());
        EXPECT_EQ(f.tileBackground.rgba(), QColor(0, 0, 0, 27).rgba());
    }
    {
        ThemeScope dark(false);
        const auto f = procCard(shell, context()).face;
        // The dark theme turns the ink white and uses 0.62: 0.62 * 255 is 158.1, so 158.
        EXPECT_EQ(f.icon.color.rgba(), QColor(255, 255, 255, 158).rgba());
        EXPECT_EQ(f.tileBackground.rgba(), QColor(255, 255, 255, 20).rgba());
    }
}

}  // namespace
}  // namespace tarnwick
