// The quota panel's rules without widgets: percentages, colours, bar fills,
// window names, reset times, chips and their lines, the presentations, the
// tiles column for each account state, the menus, and the height rule.
#include <cmath>
#include <ctime>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Quota/QuotaPanelModel.h"

namespace tarnwick {
namespace {

using namespace quotapanel;

// The language is pinned to English, so the wording that the tests compare does not follow the
// application's language setting.
const Texts english = [](std::string_view key) { return L10n::lookup(AppLanguage::en, key); };

Env env() {
    return Env{english, [](QuotaDate d) { return "exp@" + std::to_string(static_cast<long long>(d)); }};
}

// Local dates in UTC for the whole binary: "today" and "3/14" must not
// depend on the machine's zone.
class UtcZone : public ::testing::Environment {
public:
    // setenv only changes the environment; tzset makes the C library read TZ again, so that later
    // local time conversions use UTC.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// The variable exists for its initializer, which registers the environment before the tests run.
// GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* utc = ::testing::AddGlobalTestEnvironment(new UtcZone);

// 2026-12-15 10:00:00 UTC
constexpr QuotaDate now = 1797328800;

// With only a fraction given, the result is a session window without a length or a reset time. A
// used tile made from it has no reset lines at all, which the line counts further down rely on.
QuotaLimit limit(double used, std::string kind = "session", std::optional<int> minutes = std::nullopt,
                 std::optional<QuotaDate> resetsAt = std::nullopt) {
    return QuotaLimit{.kind = std::move(kind), .used = used, .resetsAt = resetsAt, .windowMinutes = minutes};
}

// By default the values are one minute old. That is well below the 900 seconds after which a row
// gets its stale mark, so only tests that pass an older fetchedAt see one.
AgentQuota quota(std::string agent, std::optional<std::string> account, std::vector<QuotaLimit> limits,
                 QuotaDate fetchedAt = now - 60) {
    return AgentQuota{
        .agent = std::move(agent), .account = std::move(account), .limits = std::move(limits), .fetchedAt = fetchedAt};
}

// Without an identity the row falls back to the account's own name, so extra("b", true) shows as
// "b". The folder is always a .claude- one, so a Codex test has to overwrite account.dir.
Inputs::Account extra(const std::string& name, bool loggedIn, std::optional<std::string> identity = std::nullopt) {
    Inputs::Account a;
    a.account = AgentAccount{.name = name, .dir = "/home/u/.claude-" + name};
    a.loggedIn = loggedIn;
    if (identity) a.identity = AgentAccountReader::Info{.name = identity, .plan = std::nullopt};
    return a;
}

// The bare inputs describe a machine with nothing on it: no agent found, no identity, no quota.
// build() turns them into Presentation::empty, so each test adds just what it is about.
Inputs base() {
    Inputs in;
    in.home = "/home/u";
    in.codexDefaultDir = "/home/u/.codex";
    in.now = now;
    return in;
}

// The pointers point into the column that was passed in. They are valid only while that vector
// lives and is not reassigned, so the column has to be a named variable and the result must be
// fetched again after each new tilesColumn call.
std::vector<const Item*> ofKind(const std::vector<Item>& column, Item::Kind kind) {
    std::vector<const Item*> out;
    for (const auto& item : column)
        if (item.kind == kind) out.push_back(&item);
    return out;
}

// Text and action are joined so that a single vector comparison checks the wording, the selector
// and the order of the entries together.
std::vector<std::string> menuTexts(const std::vector<MenuEntry>& menu) {
    std::vector<std::string> out;
    for (const auto& m : menu) out.push_back(m.text + " -> " + m.action);
    return out;
}

TEST(QuotaPanelRules, PercentAndColour) {
    // The text truncates and never rounds up: 0.899 gives 89% and stays amber, while 0.9 gives 90%
    // and turns red. Values above 1 keep their real percentage, up to a cap of 1000000%, which
    // 1e300 reaches. NaN counts as 0 for the text and the colour alike. The plain ink differs by
    // theme: 0.88 × 255 is 224 on dark, and 0.9 × 255 rounds to 230 on light.
    struct Case {
        double used;
        const char* text;
        Color dark;
        Color light;
    } cases[] = {
        {0.899, "89%", {255, 167, 38, 255}, {255, 167, 38, 255}},
        {0.9, "90%", {255, 107, 96, 255}, {255, 107, 96, 255}},
        {0.7999, "79%", {255, 255, 255, 224}, {0, 0, 0, 230}},  // ink 0.88; light: min(1.144, 0.9)
        {0.29, "28%", {255, 255, 255, 224}, {0, 0, 0, 230}},    // 28.999… truncated
        {1.3, "130%", {255, 107, 96, 255}, {255, 107, 96, 255}},
        {0, "0%", {255, 255, 255, 224}, {0, 0, 0, 230}},
        {std::nan(""), "0%", {255, 255, 255, 224}, {0, 0, 0, 230}},
        {1e300, "1000000%", {255, 107, 96, 255}, {255, 107, 96, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentText(c.used), c.text);
        EXPECT_EQ(usedColor(c.used, false), c.dark);
        EXPECT_EQ(usedColor(c.used, true), c.light);
    }
    // On a light background the opacity is multiplied by 1.3: 0.08 becomes 0.104, and 0.104 × 255
    // = 26.52 rounds to 27, which is 1b. The alpha stands last in the hex form.
    EXPECT_EQ(ink(0.08, true).hex(), "#0000001b");  // black at 0.104
    EXPECT_EQ(Color({255, 167, 38, 255}).hex(), "#ffa726ff");
}

TEST(QuotaPanelRules, BarFillAt200By3) {
    // The fill is the width times the fraction, held between 0 and the full width. A fill of 0.5
    // (200 × 0.0025) draws nothing, while a fill of 2 (200 × 0.01) is widened to 3 so that it
    // stays visible. Overuse stops at 200; negative fractions and NaN give an empty bar.
    struct Case {
        double used, fill;
    } cases[] = {{0.002, 0}, {0.0025, 0}, {0.01, 3}, {0.5, 100}, {1.3, 200}, {1, 200}, {-0.4, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(barFillWidth(200, 3, c.used), c.fill) << c.used;
}

TEST(QuotaPanelRules, WindowNames) {
    // limit() has no parameter for the scope name, so this helper sets it afterwards. Both an
    // empty string and a missing value can be passed, since the rules treat them alike.
    auto scoped = [](std::optional<std::string> scope, std::string kind, std::optional<int> minutes) {
        QuotaLimit l = limit(0, std::move(kind), minutes);
        l.scopeName = std::move(scope);
        return l;
    };
    // A "primary" window is named by its length. Up to 360 minutes it is a session and 10080 is
    // the week; the other lengths are shown in whole hours, rounded down, so 361 gives 6h and 1439
    // gives 23h. Without a length the kind itself is the name. Kinds with a fixed name ignore the
    // length, as weekly_all does with its 10 minutes, and a scope name that is not empty goes
    // before everything else, so "Opus" wins over "week".
    struct Case {
        QuotaLimit limit;
        const char* name;
    } cases[] = {
        {limit(0, "primary", 300), "session"},
        {limit(0, "primary", 10080), "week"},
        {limit(0, "primary", 1440), "24h"},
        {limit(0, "primary"), "primary"},
        {limit(0, "primary", 360), "session"},
        {limit(0, "primary", 361), "6h"},
        {limit(0, "primary", 720), "12h"},
        {limit(0, "primary", 1439), "23h"},
        {limit(0, "weekly_all", 10), "all models"},
        {limit(0, "daily"), "today"},
        {limit(0, "monthly"), "this month"},
        {scoped("", "session", std::nullopt), "session"},  // an empty scope name does not count
        {scoped("Opus", "weekly_opus", 10080), "Opus"},
    };
    for (const auto& c : cases) EXPECT_EQ(limitName(c.limit, english), c.name) << c.name;
}

TEST(QuotaPanelRules, ResetTimes) {
    const QuotaDate today0905 = now - 3300;                // 09:05 today
    const QuotaDate march14 = 1805045400;                  // 2027-03-14 17:30
    // Only about 14 hours ahead, but already on the next calendar day. The label must compare
    // dates and not the distance in time, or this reset would be shown without its date.
    const QuotaDate tomorrow0005 = now + 14 * 3600 + 300;  // 00:05 tomorrow
    // single is the one-line form, while first and second are the two lines of a tile. For today
    // the one-line form drops the date, whereas the two-line form writes "today" in its place.
    // Hours have no leading zero and minutes always have two digits, as in 0:05. A time already
    // past, like 9:05, is formatted like any other.
    struct Case {
        QuotaDate date;
        const char* single;
        const char* first;
        const char* second;
    } cases[] = {
        {today0905, "9:05", "today", "9:05"},
        {march14, "3/14 17:30", "3/14", "17:30"},
        {tomorrow0005, "12/16 0:05", "12/16", "0:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.single);
        EXPECT_EQ(timeLabel(c.date, now), c.single);
        EXPECT_EQ(dateLine(c.date, now, english), c.first);
        EXPECT_EQ(hourMinute(c.date), c.second);
    }
}

TEST(QuotaPanelChips, MostUsedWindowAndLines) {
    // Of two equally used limits the first one wins, hence index 1 and not 2. An empty list has no
    // index to return, so the result is empty and not 0.
    EXPECT_EQ(mostUsedLimit({limit(0.5), limit(0.9), limit(0.9)}), 1u);
    EXPECT_EQ(mostUsedLimit({}), std::nullopt);
    // A line holds three chips at most. A single line gets no fillers, so one chip may take the
    // whole width. From the second line on, the last line is filled up to three places: 7 chips
    // give lines of 3, 3 and 1, and the last one gets 2 fillers, which keeps the chips equally
    // wide.
    struct Case {
        int count;
        std::vector<std::vector<int>> lines;
        std::vector<int> fillers;
    } cases[] = {
        {1, {{0}}, {0}},
        {3, {{0, 1, 2}}, {0}},
        {4, {{0, 1, 2}, {3}}, {0, 2}},
        {6, {{0, 1, 2}, {3, 4, 5}}, {0, 0}},
        {7, {{0, 1, 2}, {3, 4, 5}, {6}}, {0, 0, 2}},
    };
    for (const auto& c : cases) {
        const auto lines = chipLines(c.count);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.count;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].chips, c.lines[i]) << c.count;
            EXPECT_EQ(lines[i].fillers, c.fillers[i]) << c.count;
        }
    }
}

TEST(QuotaPanelChips, OrderTextsAndOutage) {
    Inputs in = base();
    // The quotas arrive out of order on purpose. The chips come out grouped by agent, while the
    // two Claude quotas keep their given order, so "a" with 89% stays before the default with 90%.
    // The default has limits of 0.9 and 0, and its chip must show the most used one.
    in.quotas = {quota("codex", std::nullopt, {limit(0.7999, "primary", 300, now + 600)}),
                 quota("claude", "a", {limit(0.899)}), quota("claude", std::nullopt, {limit(0.9), limit(0)}),
                 quota("tarnwick", std::nullopt, {limit(0, "daily")}), quota("gemini", std::nullopt, {limit(0.1)})};
    in.outage = {"codex"};
    const Panel panel = build(in, env());
    // This has to be an ASSERT, because the loop below indexes five chips and would read past the
    // end of a shorter vector.
    ASSERT_EQ(panel.chips.size(), 5u);
    // The reset text has three forms: the time when one is known (now + 600 seconds is 10:10),
    // "unused" when nothing has been used, and no value when there is usage but no reset time. An
    // agent without a display name, like gemini, shows its identifier in the tooltip.
    struct Expect {
        const char* agent;
        const char* percent;
        std::optional<std::string> reset;
        const char* tooltip;
        bool blinking;
    } expect[] = {
        {"claude", "89%", std::nullopt, "Claude", false},
        {"claude", "90%", std::nullopt, "Claude", false},
        {"codex", "79%", "10:10", "Codex \u2014 Service disruption", true},
        {"gemini", "10%", std::nullopt, "gemini", false},
        {"tarnwick", "0%", "unused", "tarnwick Cloud AI", false},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(panel.chips[i].agent, expect[i].agent);
        EXPECT_EQ(panel.chips[i].percent, expect[i].percent);
        EXPECT_EQ(panel.chips[i].reset, expect[i].reset);
        EXPECT_EQ(panel.chips[i].tooltip, expect[i].tooltip);
        EXPECT_EQ(panel.chips[i].blinking, expect[i].blinking);
    }
    // With outage "off" nothing blinks; the tiles never show an outage.
    in.outage.clear();
    // The tiles are opened so that the description searched below contains the column as well as
    // the chips.
    in.tilesOpen = true;
    const Panel calm = build(in, env());
    for (const auto& c : calm.chips) EXPECT_FALSE(c.blinking);
    EXPECT_EQ(calm.chips[2].tooltip, "Codex");
    EXPECT_EQ(describe(calm).dump().find("disruption"), std::string::npos);
}

TEST(QuotaPanelPresentation, ContentAndToggle) {
    // Each setup changes the bare inputs, so a case shows what is enough on its own to give the
    // panel content. Without limits there is nothing to make chips from, and the panel goes
    // straight to its tiles. With limits, tilesOpen decides between collapsed and expanded. A
    // quota without limits counts for nothing here.
    struct Case {
        const char* name;
        std::function<void(Inputs&)> setup;
        bool hasContent;
        Presentation presentation;
    } cases[] = {
        {"nothing", [](Inputs&) {}, false, Presentation::empty},
        {"codex found only", [](Inputs& in) { in.codexFound = true; }, true, Presentation::tilesOnly},
        {"claude found only (an API key: no identity, no quota)", [](Inputs& in) { in.claudeFound = true; }, true,
         Presentation::tilesOnly},
        {"default identity",
         [](Inputs& in) { in.claudeIdentity = AgentAccountReader::Info{.name = "Ann", .plan = std::nullopt}; }, true,
         Presentation::tilesOnly},
        {"hidden duplicate extra only", [](Inputs& in) { in.anyClaudeExtras = true; }, true, Presentation::tilesOnly},
        {"limits closed",
         [](Inputs& in) {
             in.quotas = {quota("claude", std::nullopt, {limit(0.2)}), quota("codex", std::nullopt, {limit(0.4)})};
         },
         true, Presentation::collapsed},
        {"limits open",
         [](Inputs& in) {
             in.quotas = {quota("claude", std::nullopt, {limit(0.2)})};
             in.tilesOpen = true;
         },
         true, Presentation::expanded},
        {"limitless quota is no content", [](Inputs& in) { in.quotas = {quota("claude", std::nullopt, {})}; }, false,
         Presentation::empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = base();
        c.setup(in);
        const Panel panel = build(in, env());
        EXPECT_EQ(panel.hasContent, c.hasContent);
        EXPECT_EQ(panel.presentation, c.presentation);
        // The column is filled only when the tiles are on show, and the chips only when there is a
        // collapsed row to hold them. Expanded is the one presentation that has both.
        EXPECT_EQ(panel.column.empty(),
                  c.presentation == Presentation::empty || c.presentation == Presentation::collapsed);
        EXPECT_EQ(panel.chips.empty(),
                  c.presentation != Presentation::collapsed && c.presentation != Presentation::expanded);
    }
}

TEST(QuotaPanelTiles, DefaultClaudeAloneAndWithAnExtra) {
    Inputs in = base();
    in.claudeIdentity = AgentAccountReader::Info{.name = "Ann", .plan = "Max"};
    // At 5000 seconds these values are far past the 900-second limit. The mark sits on an account
    // row, and a lone default account has none, so it can only appear in the second half of this
    // test.
    in.quotas = {quota("claude", std::nullopt, {limit(0.3, "session", 300, now + 3600)}, now - 5000)};
    auto column = tilesColumn(sortedByAgent(in.quotas), in, env());
    // The three items are the hairline, the section header and the tiles. With a single account
    // the identity stands in the header's subtitle and needs no row of its own.
    ASSERT_EQ(column.size(), 3u);
    EXPECT_EQ(column[0].kind, Item::Kind::hairline);
    EXPECT_EQ(column[0].spacingAfter, 8);
    EXPECT_EQ(column[1].title, "CLAUDE");
    EXPECT_EQ(column[1].subtitle, "Ann \u00b7 Max");
    ASSERT_TRUE(column[1].addButton);
    EXPECT_EQ(column[1].addButton->action, "addAccountTapped");
    EXPECT_EQ(column[1].addButton->tooltip, "Add Claude account");
    // No row, so no stale mark however old the values.
    EXPECT_EQ(column[2].kind, Item::Kind::tiles);
    EXPECT_EQ(column[2].tiles.rows[0][0].lines, (std::vector<std::string>{"today", "11:00"}));

    in.claudeExtras = {extra("b", true, "bob@example.com")};
    // This flag is an input separate from the list, because an extra account can exist without
    // being listed. A test that lists extras therefore sets both.
    in.anyClaudeExtras = true;
    column = tilesColumn(sortedByAgent(in.quotas), in, env());
    // With a second account the identity moves from the header to the default's own row, so that
    // it is not shown twice. The default's row has no menu, since it cannot be removed from the
    // list.
    EXPECT_EQ(column[1].subtitle, std::nullopt);
    const auto rows = ofKind(column, Item::Kind::accountRow);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->name, "Ann \u00b7 Max");
    EXPECT_EQ(rows[0]->tooltip, "/home/u/.claude");
    EXPECT_TRUE(rows[0]->menu.empty());
    ASSERT_EQ(rows[0]->trailing.size(), 1u);  // the default's old values are marked now
    EXPECT_EQ(rows[0]->trailing[0].kind, Trailing::Kind::staleMark);
    EXPECT_EQ(rows[1]->name, "bob@example.com");
    EXPECT_EQ(menuTexts(rows[1]->menu), (std::vector<std::string>{"Remove from list\u2026 -> removeAccount:"}));
    // Header 10 below the default's tiles, rows 8 below what precedes them, 4 above what follows.
    EXPECT_EQ(column[1].spacingAfter, 8);
    EXPECT_EQ(rows[0]->spacingAfter, 4);
    // B signed in without a quota: its note.
    EXPECT_EQ(ofKind(column, Item::Kind::note).back()->text, "Not fetched yet");
}

// One extra account, "b", is taken through its states. The signed-in flag, the last fetch result
// and the age of the quota together decide the row's name, its symbols, its menu and what stands
// below it.
TEST(QuotaPanelTiles, ExtraClaudeAccountStates) {
    // An account that is not signed in shows its progress in place of its name and carries the "x"
    // that cancels the login. A signed-out account gets a note and a button, and its tiles, if
    // there are any, are dimmed. An unauthorized one gets the refresh symbol before the clock. An
    // empty status means that there is no fetch result at all. The ages of 900 and 901 seconds fix
    // the limit: a value is stale only when it is older than 900.
    struct Case {
        const char* name;
        bool loggedIn;
        std::optional<Fetch> status;
        bool hasQuota;
        double age;
        std::string rowName;
        std::vector<std::string> trailing;  // symbols
        std::vector<std::string> menu;
        std::vector<std::string> notes;
        bool relogin;
        bool dimmed;
        std::optional<std::string> loginFailure = std::nullopt;
    } cases[] = {
        {"pending",
         false,
         std::nullopt,
         false,
         0,
         "Waiting for sign-in\u2026",
         {"x"},
         {"Sign in -> loginAccount:", "Remove from list\u2026 -> removeAccount:"},
         {},
         false,
         false},
        {"its login program ended without a login",
         false,
         std::nullopt,
         false,
         0,
         "Sign-in failed",
         {"x"},
         {"Sign in -> loginAccount:", "Remove from list\u2026 -> removeAccount:"},
         {"OAuth error: Invalid code"},
         false,
         false,
         "OAuth error: Invalid code"},
        {"signed out with a quota",
         true,
         Fetch::signedOut,
         true,
         60,
         "b",
         {},
         {"Sign in again -> relogin:", "Remove from list\u2026 -> removeAccount:"},
         {"Signed out"},
         true,
         true},
        {"unauthorized, 20 minutes old",
         true,
         Fetch::unauthorized,
         true,
         1200,
         "b",
         {"rotate-cw", "clock"},
         {"Refresh sign-in -> refreshLogin:", "Remove from list\u2026 -> removeAccount:"},
         {},
         false,
         false},
        {"900 s old",
         true,
         Fetch::ok,
         true,
         900,
         "b",
         {},
         {"Remove from list\u2026 -> removeAccount:"},
         {},
         false,
         false},
        {"901 s old",
         true,
         Fetch::ok,
         true,
         901,
         "b",
         {"clock"},
         {"Remove from list\u2026 -> removeAccount:"},
         {},
         false,
         false},
        {"rate limited, no quota",
         true,
         Fetch::rateLimited,
         false,
         0,
         "b",
         {},
         {"Remove from list\u2026 -> removeAccount:"},
         {"Usage API is rate-limiting (will retry shortly)"},
         false,
         false},
        {"signed out, no quota",
         true,
         Fetch::signedOut,
         false,
         0,
         "b",
         {},
         {"Sign in again -> relogin:", "Remove from list\u2026 -> removeAccount:"},
         {"Signed out"},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = base();
        in.claudeExtras = {extra("b", c.loggedIn)};
        in.claudeExtras[0].loginFailure = c.loginFailure;
        in.anyClaudeExtras = true;
        // Results are keyed by agent and account name. Nothing is written for an empty status, so
        // those cases test a missing entry and not some default value.
        if (c.status) in.fetchStatus["claude/b"] = *c.status;
        if (c.hasQuota) in.quotas = {quota("claude", "b", {limit(0.5)}, now - c.age)};
        const auto column = tilesColumn(sortedByAgent(in.quotas), in, env());
        const auto rows = ofKind(column, Item::Kind::accountRow);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->name, c.rowName);
        // The symbols are compared as a list, so their order counts too: the refresh symbol comes
        // before the clock.
        std::vector<std::string> symbols;
        for (const auto& t : rows[0]->trailing) symbols.push_back(t.symbol);
        EXPECT_EQ(symbols, c.trailing);
        EXPECT_EQ(menuTexts(rows[0]->menu), c.menu);
        std::vector<std::string> notes;
        for (const auto* n : ofKind(column, Item::Kind::note)) notes.push_back(n->text);
        EXPECT_EQ(notes, c.notes);
        const auto relogin = ofKind(column, Item::Kind::reloginButton);
        EXPECT_EQ(relogin.size(), c.relogin ? 1u : 0u);
        const auto tiles = ofKind(column, Item::Kind::tiles);
        EXPECT_EQ(tiles.size(), c.hasQuota ? 1u : 0u);
        // The guard is needed because a state without a quota has no tiles item, and tiles[0]
        // would then read from an empty vector.
        if (!tiles.empty()) {
            EXPECT_EQ(tiles[0]->tiles.dimmed, c.dimmed);
        }
        if (c.relogin && c.hasQuota) {
            // Note, 6, button, 8, tiles.
            EXPECT_EQ(ofKind(column, Item::Kind::note)[0]->spacingAfter, 6);
            EXPECT_EQ(relogin[0]->spacingAfter, 8);
            EXPECT_EQ(relogin[0]->account, "b");
        }
        // Until the login is done, the tooltip also gives the command that signs this folder in by
        // hand. The "x" carries the account name as its identifier, which is how the action later
        // knows whose login to cancel.
        if (!c.loggedIn) {
            EXPECT_EQ(rows[0]->tooltip, "/home/u/.claude-b\nCLAUDE_CONFIG_DIR='/home/u/.claude-b' claude auth login");
            EXPECT_EQ(rows[0]->trailing[0].action, "cancelLogin:");
            EXPECT_EQ(rows[0]->trailing[0].identifier, "b");
        }
        // An empty status compares unequal to any value, so the pending cases skip this block. The
        // values are 1200 seconds old, and 10:00 minus 20 minutes gives the 9:40 in the text.
        // Index 1 is the clock, since the refresh symbol comes first.
        if (c.status == Fetch::unauthorized && c.hasQuota) {
            EXPECT_EQ(rows[0]->trailing[0].action, "refreshLogin:");
            EXPECT_EQ(rows[0]->trailing[1].tooltip,
                      "Values as of 9:40 (nothing fetched since)\nLogin expired \u2014 automatic refresh failed. Press "
                      "\u21bb to open claude with this account and refresh it");
        }
    }
}

TEST(QuotaPanelTiles, QuotingKeepsAFolderWithAQuoteInOneWord) {
    Inputs in = base();
    Inputs::Account a = extra("b", false);
    // A quote inside a single-quoted shell word has to close the word, add an escaped quote and
    // open the word again, so it's becomes 'it'\''s'. Without that, a shell would end the word at
    // the quote and the pasted command would break.
    a.account.dir = "/home/u/it's";
    in.claudeExtras = {a};
    // The same account serves both agents. The Claude section comes first, so row 0 has the Claude
    // command and row 1 the Codex one, with its own variable, its option for storing credentials
    // in a file and its own selectors.
    in.codexExtras = {a};
    const auto column = tilesColumn({}, in, env());
    const auto rows = ofKind(column, Item::Kind::accountRow);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->tooltip, "/home/u/it's\nCLAUDE_CONFIG_DIR='/home/u/it'\\''s' claude auth login");
    EXPECT_EQ(rows[1]->tooltip,
              "/home/u/it's\nCODEX_HOME='/home/u/it'\\''s' codex -c 'cli_auth_credentials_store=\"file\"' login");
    EXPECT_EQ(menuTexts(rows[1]->menu), (std::vector<std::string>{"Sign in -> loginCodexAccount:",
                                                                  "Remove from list\u2026 -> removeCodexAccount:"}));
}

TEST(QuotaPanelTiles, GridsCodexCreditsAndCloudPlan) {
    // Tiles are laid out three to a row, and only a grid of several rows is padded, so five limits
    // give a filler after "e" while a lone tile gets none. The line counts show how the tiles of a
    // row agree: next to a reset-credits card, which has two lines, the Codex limits use two lines
    // for their dates as well; without the card they use one. The cloud plan uses one line too.
    // The Claude limits have no reset time here, hence 0.
    struct Case {
        const char* name;
        std::vector<AgentQuota> quotas;
        const char* section;
        std::vector<std::vector<std::string>> rows;  // tile names per row, "" for a filler
        std::vector<std::size_t> lineCounts;         // reset lines of the first row's tiles
    } cases[] = {
        {"five Claude limits make a 3 + 2 grid",
         {quota("claude", std::nullopt,
                {limit(0.1, "a"), limit(0.1, "b"), limit(0.1, "c"), limit(0.1, "d"), limit(0.1, "e")})},
         "CLAUDE",
         {{"a", "b", "c"}, {"d", "e", ""}},
         {0, 0, 0}},
        {"codex with two limits and two credits",
         {[] {
             // quota() has no parameters for the credits, so a lambda called on the spot builds
             // the value inside the table. The credits sit on the quota itself and not among its
             // limits, which is why the next case can have a card without any limit.
             AgentQuota q = quota("codex", std::nullopt,
                                  {limit(0.2, "primary", 300, now + 600), limit(0.4, "secondary", 10080, now + 86400)});
             q.resetCredits = 2;
             q.resetCreditExpirations = std::vector<QuotaDate>{now + 86400, now + 2 * 86400};
             return q;
         }()},
         "CODEX",
         {{"session", "week", "resets"}},
         {2, 2, 2}},
        {"codex with one credit and no limits",
         {[] {
             AgentQuota q = quota("codex", std::nullopt, {});
             q.resetCredits = 1;
             return q;
         }()},
         "CODEX",
         {{"resets"}},
         {2}},
        {"codex without credits has one-line dates",
         {quota("codex", std::nullopt, {limit(0.2, "primary", 300, now + 600)})},
         "CODEX",
         {{"session"}},
         {1}},
        {"cloud plan",
         {quota("tarnwick", std::nullopt,
                {limit(0.1, "daily", std::nullopt, now + 600), limit(0.2, "monthly", std::nullopt, now + 30 * 86400)})},
         "TARNWICK",
         {{"today", "this month"}},
         {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = base();
        in.quotas = c.quotas;
        const auto column = tilesColumn(sortedByAgent(in.quotas), in, env());
        const auto headers = ofKind(column, Item::Kind::header);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0]->title, c.section);
        const auto tiles = ofKind(column, Item::Kind::tiles);
        ASSERT_EQ(tiles.size(), 1u);
        std::vector<std::vector<std::string>> names;
        for (const auto& row : tiles[0]->tiles.rows) {
            names.emplace_back();
            // A filler is written as an empty name, so the comparison checks where the padding
            // stands and not just how many tiles there are.
            for (const auto& t : row) names.back().push_back(t.kind == Tile::Kind::filler ? "" : t.name);
        }
        EXPECT_EQ(names, c.rows);
        std::vector<std::size_t> lines;
        for (const auto& t : tiles[0]->tiles.rows[0]) lines.push_back(t.lines.size());
        EXPECT_EQ(lines, c.lineCounts);
    }
}

TEST(QuotaPanelTiles, ResetCreditCard) {
    Inputs in = base();
    AgentQuota q = quota("codex", std::nullopt, {});
    q.resetCredits = 2;
    // There are two credits but only one expiry date. The card's number comes from resetCredits
    // and not from the length of this list, so it must still read 2.
    q.resetCreditExpirations = std::vector<QuotaDate>{now + 86400};
    in.quotas = {q};
    auto column = tilesColumn(sortedByAgent(in.quotas), in, env());
    // card refers into the column, so everything about it has to be checked before the column is
    // built again below.
    const Tile& card = ofKind(column, Item::Kind::tiles)[0]->tiles.rows[0][0];
    EXPECT_EQ(card.kind, Tile::Kind::resetCredits);
    EXPECT_EQ(card.value, "2");
    EXPECT_EQ(card.lines, (std::vector<std::string>{"12/16", "10:00"}));
    EXPECT_EQ(card.tooltip,
              "Usage-limit resets: 2\nNext expiry: exp@" + std::to_string(static_cast<long long>(now + 86400)));
    // Without dates the card keeps its two lines, a dash and a blank, so that its height does not
    // change. The tooltip leaves out the line about the next expiry.
    in.quotas[0].resetCreditExpirations.reset();
    column = tilesColumn(sortedByAgent(in.quotas), in, env());
    const Tile& undated = ofKind(column, Item::Kind::tiles)[0]->tiles.rows[0][0];
    EXPECT_EQ(undated.lines, (std::vector<std::string>{"\u2013", " "}));
    EXPECT_EQ(undated.tooltip, "Usage-limit resets: 2");
}

// A Claude tile with nothing used fills its second line with a space and so stays as high as one
// showing a date and a time. The cloud plan's tiles use one line, so "unused" stands alone there.
TEST(QuotaPanelTiles, UnusedTileKeepsTwoLines) {
    Inputs in = base();
    in.quotas = {quota("claude", std::nullopt, {limit(0), limit(0.4)}),
                 quota("tarnwick", std::nullopt, {limit(0, "daily")})};
    const auto column = tilesColumn(sortedByAgent(in.quotas), in, env());
    const auto tiles = ofKind(column, Item::Kind::tiles);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0]->tiles.rows[0][0].lines, (std::vector<std::string>{"unused", " "}));
    EXPECT_TRUE(tiles[0]->tiles.rows[0][1].lines.empty());  // used, no reset time
    EXPECT_EQ(tiles[1]->tiles.rows[0][0].lines, (std::vector<std::string>{"unused"}));
}

// Claude Code on an API key has no identity and no quota: its section is
// the header with the "+" that adds an account.
TEST(QuotaPanelTiles, ClaudeSectionOfAnInstalledClaudeAlone) {
    // The result points into the column that was passed in, and is null when the section is
    // missing.
    const auto claudeHeader = [](const std::vector<Item>& column) -> const Item* {
        for (const auto& item : column)
            if (item.title == "CLAUDE") return &item;
        return nullptr;
    };
    Inputs in = base();
    // The column is a temporary here, so the pointer is only tested for null within the same
    // expression. The call below keeps its column in a variable because the header is read
    // afterwards.
    EXPECT_FALSE(claudeHeader(tilesColumn({}, in, env())));
    in.claudeFound = true;
    const auto column = tilesColumn({}, in, env());
    const Item* header = claudeHeader(column);
    ASSERT_TRUE(header);
    ASSERT_TRUE(header->addButton);
    EXPECT_EQ(header->addButton->action, "addAccountTapped");
    EXPECT_TRUE(ofKind(column, Item::Kind::tiles).empty());
}

TEST(QuotaPanelTiles, CodexSectionShapes) {
    Inputs in = base();
    in.codexFound = true;
    auto column = tilesColumn({}, in, env());
    // A found Codex without any account gives just the hairline and the header with its "+".
    ASSERT_EQ(column.size(), 2u);
    EXPECT_EQ(column[1].title, "CODEX");
    EXPECT_EQ(column[1].subtitle, std::nullopt);
    EXPECT_EQ(column[1].addButton->action, "addCodexAccountTapped");

    Inputs::Account c = extra("w", true);
    c.account.dir = "/home/u/.codex-w";
    in.codexExtras = {c};
    // A failed fetch without earlier values gets the same note as an account that was never
    // fetched, and so does the default, which has no status at all. That is why the list below
    // holds the note twice.
    in.fetchStatus["codex/w"] = Fetch::failed;
    in.codexIdentity = AgentAccountReader::Info{.name = "cat@example.com", .plan = std::nullopt};
    column = tilesColumn({}, in, env());
    const auto rows = ofKind(column, Item::Kind::accountRow);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->name, "cat@example.com");  // the default, named by its identity
    EXPECT_EQ(rows[0]->tooltip, "/home/u/.codex");
    EXPECT_EQ(rows[1]->name, "w");
    std::vector<std::string> notes;
    for (const auto* n : ofKind(column, Item::Kind::note)) notes.push_back(n->text);
    EXPECT_EQ(notes, (std::vector<std::string>{"Not fetched yet", "Not fetched yet"}));
}

TEST(QuotaPanelHeight, CapOverMinimumOverFit) {
    // The inputs are the presentation, the chip row's height, the tiles' height and the sidebar's
    // height. The fixed parts are 1 + 8 above, 7 between row and tiles, and 9 below. The cap is
    // four fifths of the sidebar, 640 of 800, and it wins over the minimum. With a sidebar of 100
    // the content would want 421 and the minimum is 142.5, but the cap is 80; the result stops at
    // 121, where the chip row still fits whole. A sidebar of 0 means no cap.
    struct Case {
        const char* name;
        HeightInputs in;
        double height;
    } cases[] = {
        {"empty", {Presentation::empty, 44, 0, 800}, 0},
        {"collapsed", {Presentation::collapsed, 44, 0, 800}, 1 + 8 + 44 + 9},
        {"tiles only fit", {Presentation::tilesOnly, 0, 120, 800}, 1 + 8 + 120 + 9},
        {"tiles only capped", {Presentation::tilesOnly, 0, 1200, 800}, 640},
        {"expanded fit", {Presentation::expanded, 44, 200, 800}, 1 + 8 + 44 + 7 + 200 + 9},
        // 1.25 × 44 + 22.5 = 77.5 beats 1 + 8 + 44 + 7 + 5 + 9 = 74.
        {"expanded minimum", {Presentation::expanded, 44, 5, 800}, 77.5},
        {"expanded capped", {Presentation::expanded, 44, 2000, 800}, 640},
        {"cap never squeezes the row", {Presentation::expanded, 96, 300, 100}, 1 + 8 + 96 + 7 + 9},
        {"no sidebar, no cap", {Presentation::tilesOnly, 0, 2000, 0}, 2018},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(panelHeight(c.in), c.height) << c.name;
}

TEST(QuotaPanelHeight, ScrollRestoreClamps) {
    // The arguments are the old position, the content's height and the visible height. The
    // furthest position is 240 - 200 = 40, so 120 falls back to 40 and 30 stays. Content of 100 in
    // a view of 200 would give -100, and the lower bound of 0 has to win there.
    EXPECT_DOUBLE_EQ(restoredScroll(120, 240, 200), 40);
    EXPECT_DOUBLE_EQ(restoredScroll(30, 240, 200), 30);
    EXPECT_DOUBLE_EQ(restoredScroll(-5, 240, 200), 0);
    EXPECT_DOUBLE_EQ(restoredScroll(50, 100, 200), 0);
}

}  // namespace
}  // namespace tarnwick
