// Which suggestion the typed line gets, and the completion list's context
// and selection, over fake pane services.
#include "Tarnwick/Core/Suggest/GhostPlanner.h"

#include <map>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Action = GhostPlan::Action;
using Candidate = Completions::Candidate;

// Stands in for the pane's services with plain data. The folder arguments are ignored, so these
// tests cover the planner's choices and not how the sources look things up.
struct FakeSources : SuggestSources {
    std::map<std::string, std::string> historyByPrefix;
    std::vector<Candidate> rows;
    bool context = false;
    bool yield = false;
    std::optional<std::string> history(std::string_view prefix, const std::optional<std::string>&) override {
        // The whole typed text must equal the key. The stored line is returned unchecked, so a
        // case can supply one that does not extend the typed text.
        for (const auto& [p, line] : historyByPrefix)
            if (p == prefix) return line;
        return std::nullopt;
    }
    std::vector<Candidate> candidates(std::string_view, const std::optional<std::string>&) override { return rows; }
    bool prefersContext(std::string_view) override { return context; }
    // A marker word replaces real detection, which keeps the planner's reaction separate from the
    // rules for recognizing secrets.
    bool suspectsSecret(std::string_view text) override { return text.find("SECRET") != std::string_view::npos; }
    bool isDestructive(std::string_view line) override { return line.starts_with("rm -rf"); }
    bool yieldInlineGhost() override { return yield; }
};

// A candidate holds the complete line as it would read after acceptance, not just the missing end.
// The planner works out the remainder from it.
Candidate row(std::string line) { return {line, line, "File", "doc", ""}; }

// The other facts keep their defaults, under which a typed line does get a ghost. Each case then
// changes only what it is about.
GhostFacts typed(std::string mirror) {
    GhostFacts f;
    f.mirror = std::move(mirror);
    return f;
}

TEST(GhostPlannerTest, TypedLineSuggestion) {
    struct Case {
        std::string_view name;
        GhostFacts facts;
        std::map<std::string, std::string> history;
        std::vector<Candidate> rows;
        bool prefersContext;
        bool yield;
        GhostPlan plan;
    };
    GhostFacts offSetting = typed("git s");
    offSetting.ghostEnabled = false;
    GhostFacts disabled = typed("git s");
    disabled.disabledForSession = true;
    GhostFacts composing = typed("git s");
    composing.composing = true;
    // Without a mirror the line's content is unknown, which is a different state from an empty
    // line, although both end in nothingTyped.
    GhostFacts untracked;
    untracked.mirror.reset();
    GhostFacts program = typed("git s");
    program.shellForeground = false;
    // Copied from `program`, so a program is still in front. The agent reply as source is what
    // turns hide into keep.
    GhostFacts reply = program;
    reply.ghostText = "yes";
    reply.source = GhostSource::agentReply;
    // An empty line normally ends in nothingTyped. This one already shows a failure fix, which
    // belongs on an empty line and therefore stays.
    GhostFacts failure = typed("");
    failure.ghostText = "npm install";
    failure.source = GhostSource::failureRule;
    GhostFacts secretInput = typed("git s");
    secretInput.secretInput = true;
    const std::map<std::string, std::string> gitStatus{{"git s", "git status"}};
    // A drawn plan holds the missing end and the full line: `git s` with `git status` gives
    // `tatus`. History wins over completions unless the context is preferred, so `mak` becomes
    // `make test` in one case and `make` in the other. A history line must really extend the typed
    // one; `git` for `git s` is hidden. Secrets are checked in the typed line itself, and
    // destructive lines are dropped even when they come from the user's history.
    const Case cases[] = {
        {"history completes the line",
         typed("git s"),
         gitStatus,
         {},
         false,
         false,
         {Action::draw, "tatus", "git status"}},
        {"setting off", offSetting, gitStatus, {}, false, false, {Action::hide}},
        {"off after five mismatches", disabled, gitStatus, {}, false, false, {Action::hide}},
        {"password prompt", secretInput, gitStatus, {}, false, false, {Action::hide}},
        {"composing", composing, gitStatus, {}, false, false, {Action::nothingTyped}},
        {"untracked line", untracked, gitStatus, {}, false, false, {Action::nothingTyped}},
        {"empty line hides a next-command ghost", typed(""), gitStatus, {}, false, false, {Action::nothingTyped}},
        {"program in front", program, gitStatus, {}, false, false, {Action::hide}},
        {"agent reply survives a program in front", reply, {}, {}, false, false, {Action::keep}},
        {"failure rule kept on an empty line", failure, {}, {}, false, false, {Action::keep}},
        {"secret-looking typed line",
         typed("export SECRET=x"),
         {{"export SECRET=x", "export SECRET=xy"}},
         {},
         false,
         false,
         {Action::hide}},
        {"destructive history line", typed("rm -r"), {{"rm -r", "rm -rf build"}}, {}, false, false, {Action::hide}},
        {"history line that does not extend the typed one",
         typed("git s"),
         {{"git s", "git"}},
         {},
         false,
         false,
         {Action::hide}},
        {"history preferred over a completion",
         typed("mak"),
         {{"mak", "make test"}},
         {row("make")},
         false,
         false,
         {Action::draw, "e test", "make test"}},
        {"completion when the context is preferred",
         typed("mak"),
         {{"mak", "make test"}},
         {row("make")},
         true,
         false,
         {Action::draw, "e", "make"}},
        {"completion when history has none",
         typed("mak"),
         {},
         {row("make")},
         false,
         false,
         {Action::draw, "e", "make"}},
        {"the shell draws its own", typed("git s"), gitStatus, {}, false, true, {Action::hide}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSources sources;
        sources.historyByPrefix = c.history;
        sources.rows = c.rows;
        sources.context = c.prefersContext;
        sources.yield = c.yield;
        // New for each case, because planGhost() writes to the menu and a selection would carry
        // over.
        CompletionMenuModel menu;
        EXPECT_EQ(planGhost(c.facts, sources, menu), c.plan);
    }
}

TEST(GhostPlannerTest, ListOpensForSeveralCompletionsOfAnArgument) {
    FakeSources sources;
    sources.rows = {row("cat alpha-one.txt"), row("cat alpha-two.txt")};
    CompletionMenuModel menu;
    GhostPlan plan = planGhost(typed("cat alp"), sources, menu);
    EXPECT_EQ(plan.action, Action::menu);
    // Row 0 is only previewed: the ghost shows its remainder, while the index of -1 says that
    // nothing has been selected yet.
    EXPECT_EQ(plan.menuRow, 0);
    EXPECT_EQ(plan.ghost, "ha-one.txt");
    EXPECT_EQ(menu.index, -1);
    EXPECT_EQ(menu.items.size(), 2u);

    // The same line keeps the picked row even when the rows change order.
    ASSERT_TRUE(menu.step(true));
    // After two steps the selection is at index 1, alpha-two. The new rows put another file first
    // and move alpha-one, and alpha-two must remain both the selected row and the source of the
    // ghost.
    ASSERT_TRUE(menu.step(true));
    sources.rows = {row("cat alpha-zero.txt"), row("cat alpha-two.txt"), row("cat alpha-one.txt")};
    plan = planGhost(typed("cat alp"), sources, menu);
    EXPECT_EQ(menu.index, 1);
    EXPECT_EQ(plan.ghost, "ha-two.txt");

    // A new character is a new context: nothing selected.
    plan = planGhost(typed("cat alph"), sources, menu);
    // The selection and the navigated flag both reset, so the ghost falls back to the first row,
    // now alpha-zero.
    EXPECT_EQ(menu.index, -1);
    EXPECT_FALSE(menu.navigated);
    EXPECT_EQ(plan.ghost, "a-zero.txt");

    // A line ending in a blank lists without an inline ghost.
    plan = planGhost(typed("cat "), sources, menu);
    EXPECT_EQ(plan.action, Action::menu);
    EXPECT_EQ(plan.menuRow, std::nullopt);
    EXPECT_EQ(plan.ghost, std::nullopt);

    // Without a blank, or with the list turned off, the inline ghost alone.
    EXPECT_EQ(planGhost(typed("ca"), sources, menu).action, Action::draw);
    GhostFacts off = typed("cat alp");
    // The typed text is the same one that opened the list above, so the setting alone accounts for
    // the different action.
    off.menuEnabled = false;
    EXPECT_EQ(planGhost(off, sources, menu).action, Action::draw);
}

TEST(GhostPlannerTest, ListNeverOffersSecretsOrDestructiveCommands) {
    FakeSources sources;
    // All three rows are destructive, so filtering leaves none, and the plan is to hide and not to
    // open an empty list.
    sources.rows = {row("rm -rf build"), row("rm -rf bin"), row("rm -rf SECRET")};
    CompletionMenuModel menu;
    EXPECT_EQ(planGhost(typed("rm -rf b"), sources, menu).action, Action::hide);
    // One of three rows is removed. The two that remain are enough for a list and keep their
    // order, so `cat b.txt` moves up to index 1.
    sources.rows = {row("cat a.txt"), row("cat SECRET.txt"), row("cat b.txt")};
    const GhostPlan plan = planGhost(typed("cat "), sources, menu);
    EXPECT_EQ(plan.action, Action::menu);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[1].completedLine, "cat b.txt");
}

TEST(GhostPlannerTest, MenuSelectionSteps) {
    CompletionMenuModel menu;
    menu.update({row("a 1"), row("a 2"), row("a 3")}, "a ", std::nullopt);
    // The steps run on one menu and build on each other, so their order matters. They go down
    // through all three rows, wrap to the first, and wrap back to the last.
    const struct {
        std::string_view name;
        bool down;
        int index;
    } steps[] = {
        {"down from none is the first row", true, 0},
        {"down", true, 1},
        {"down", true, 2},
        {"down wraps to the first", true, 0},
        {"up wraps to the last", false, 2},
        {"up", false, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(menu.step(s.down));
        EXPECT_EQ(menu.index, s.index);
        EXPECT_TRUE(menu.navigated);
        // The selected line follows the index at each step. It is what can identify the pick when
        // the rows are replaced later.
        EXPECT_EQ(menu.selectedLine, menu.items[static_cast<std::size_t>(s.index)].completedLine);
    }
    CompletionMenuModel fresh;
    fresh.update({row("a 1"), row("a 2")}, "a ", std::nullopt);
    ASSERT_TRUE(fresh.step(false));
    EXPECT_EQ(fresh.index, 1) << "up from no selection selects the last row";
    CompletionMenuModel empty;
    // With no rows there is nothing to select, and step() says so by returning false.
    EXPECT_FALSE(empty.step(true));
}

TEST(GhostPlannerTest, MenuRemainderAndContextKey) {
    CompletionMenuModel menu;
    menu.update({row("cat alpha"), row("less alpha")}, "cat al", std::string("/tmp"));
    // The key is the typed text, a zero byte and the folder: 6 + 1 + 4 = 11 bytes. The length is
    // given because a string built from the bare literal would end at the zero byte. With no
    // folder the separator remains, hence 3 bytes for `ls`.
    EXPECT_EQ(menu.sessionKey, std::string("cat al\0/tmp", 11));
    EXPECT_EQ(CompletionMenuModel::contextKey("ls", std::nullopt), std::string("ls\0", 3));
    const struct {
        std::string_view name;
        int row;
        std::optional<std::string> mirror;
        // Empty optional and empty string differ: the first means that the row does not fit the
        // line or does not exist, the second that the row is already typed in full.
        std::optional<std::string> rest;
    } cases[] = {
        {"row extending the line", 0, "cat al", "pha"},    {"row not extending the line", 1, "cat al", std::nullopt},
        {"untracked line", 0, std::nullopt, std::nullopt}, {"negative row", -1, "cat al", std::nullopt},
        {"row past the end", 2, "cat al", std::nullopt},   {"the whole row typed", 0, "cat alpha", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For row 0, `cat alpha` minus `cat al` leaves `pha`. Indexes of -1 and 2 are outside the
        // two rows and must give no value instead of reading past the list.
        EXPECT_EQ(menu.remainder(c.row, c.mirror), c.rest);
    }
    // A folder change is a new context too.
    ASSERT_TRUE(menu.step(true));
    // Rows and typed text stay the same and only the folder differs, so the reset of the selection
    // is due to the folder part of the key.
    menu.update(menu.items, "cat al", std::string("/var"));
    EXPECT_EQ(menu.index, -1);
    menu.close();
    EXPECT_TRUE(menu.items.empty());
    EXPECT_EQ(menu.sessionKey, std::nullopt);
}

// Blanks in front of a word are taken together with it, and those after it stay with the rest.
// Both parts joined give the ghost again, so repeated acceptance by word loses nothing: the rest
// of the second case is the input of the third.
TEST(GhostPlannerTest, AcceptWholeOrByWord) {
    const struct {
        std::string_view name;
        std::string ghost;
        bool word;
        GhostAccept taken;
    } cases[] = {
        {"whole", " --force origin main", false, {" --force origin main", ""}},
        {"first word", " --force origin main", true, {" --force", " origin main"}},
        {"next word", " origin main", true, {" origin", " main"}},
        {"single word leaves nothing", "main", true, {"main", ""}},
        {"a ghost ending inside a word", "ord one two", true, {"ord", " one two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitGhost(c.ghost, c.word), c.taken);
    }
    EXPECT_EQ(telemetryName(GhostSource::nextCommand), "next");
    EXPECT_EQ(telemetryName(GhostSource::failureRule), "failure");
}

}  // namespace
}  // namespace tarnwick
