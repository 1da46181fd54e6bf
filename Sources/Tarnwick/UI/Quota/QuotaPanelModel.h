#pragma once
// What the quota panel at the bottom of the sidebar shows, decided without
// widgets: the chips of the collapsed row, the column of the tiles section
// (headers, account rows with their menus and marks, notes, tiles), the
// texts, colours and date lines, and the height rule. The widgets only draw
// a `Panel`; tests and the test driver read it. No Qt; any thread, though
// the panel builds it on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/AccountRegistry.h"
#include "Tarnwick/Core/Accounts/AgentAccountReader.h"
#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick::quotapanel {

// The last fetch outcome of an account, as the quota service keeps it.
enum class Fetch { ok, unauthorized, rateLimited, failed, signedOut };

// Values older than this get the stale mark.
constexpr double staleAfterSeconds = 900;
constexpr int chipsPerLine = 3;
constexpr int tileColumns = 3;
constexpr double dimmedAlpha = 0.4;

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    // "#rrggbbaa"
    std::string hex() const;
    bool operator==(const Color&) const = default;
};

// Neutral colours: white at `alpha` on a dark theme, black at
// min(alpha × 1.3, 0.9) on a light one.
Color ink(double alpha, bool light);
// The integer part of used × 100 (0 for values that are not finite,
// clamped to ±1e6 so the cast stays defined).
int percent(double used);
std::string percentText(double used);
// Red from 90 %, amber from 80 %, ink at 0.88 below.
Color usedColor(double used, bool light);
// Width of a bar's fill for a bar of `width` × `height`: 0 when nothing is
// drawn (0.5 or less), else at least the height (a dot).
double barFillWidth(double width, double height, double used);

using Texts = std::function<std::string(std::string_view key)>;

std::string limitName(const QuotaLimit& limit, const Texts& text);
// Local calendar day of `date` equals that of `now`.
bool sameDay(QuotaDate date, QuotaDate now);
// "H:mm" today, else "M/d H:mm".
std::string timeLabel(QuotaDate date, QuotaDate now);
// "today" today, else "M/d".
std::string dateLine(QuotaDate date, QuotaDate now, const Texts& text);
std::string hourMinute(QuotaDate date);
// "Claude", "Codex", the cloud plan's name, else the identifier.
std::string agentDisplayName(const std::string& agent, const Texts& text);

// Everything one rebuild reads, gathered by the panel from the services.
struct Inputs {
    struct Account {
        AgentAccount account;
        bool loggedIn = false;
        std::optional<AgentAccountReader::Info> identity;
        // Not signed in: its login program ended without a login, with this
        // last line.
        std::optional<std::string> loginFailure{};
    };
    std::vector<AgentQuota> quotas;  // as the source returned them
    std::optional<AgentAccountReader::Info> claudeIdentity;
    std::optional<AgentAccountReader::Info> codexIdentity;
    std::optional<AgentAccountReader::Info> tarnwickAccount;
    // Every registered Claude extra (the content rule) and the ones listed
    // (duplicate logins hidden).
    bool anyClaudeExtras = false;
    std::vector<Account> claudeExtras;
    std::vector<Account> codexExtras;
    bool codexFound = false;
    // Claude Code is installed: its section and "+" show even when it signs
    // in with an API key (no identity, no quota).
    bool claudeFound = false;
    std::string home;             // "~" expanded
    std::string codexDefaultDir;  // the default Codex home
    std::map<std::string, Fetch> fetchStatus;
    std::set<std::string> outage;
    QuotaDate now = 0;
    bool tilesOpen = false;
    bool light = false;
};

struct Env {
    Texts text;
    // The reset-credit tooltip's expiry in the interface language.
    std::function<std::string(QuotaDate)> expiryDate;
};

// One entry of an account's context menu.
struct MenuEntry {
    std::string text;
    std::string action;  // "relogin:", "refreshLogin:", "loginAccount:", …
    std::string tooltip;
    std::string account;
    bool operator==(const MenuEntry&) const = default;
};

std::vector<MenuEntry> claudeAccountMenu(const std::string& name, bool loggedIn, std::optional<Fetch> status,
                                         const Texts& text);
std::vector<MenuEntry> codexAccountMenu(const std::string& name, bool loggedIn, const Texts& text);

struct Chip {
    std::string agent{};
    double used = 0;
    std::string percent{};
    Color color{};
    Color track{};
    std::optional<std::string> reset{};  // the reset time, or "unused"
    Color resetColor{};
    std::string tooltip{};
    bool blinking = false;
};

// Index of the most-used limit (first on ties); none without limits.
std::optional<std::size_t> mostUsedLimit(const std::vector<QuotaLimit>& limits);
// Lines of at most three chips: the chip indices of each line and how many
// empty places fill it up (only with four chips or more).
struct ChipLine {
    std::vector<int> chips;
    int fillers = 0;
};
std::vector<ChipLine> chipLines(int count);

struct Tile {
    enum class Kind { usage, resetCredits, filler };
    Kind kind = Kind::usage;
    std::string name;
    std::string value;  // percentage, or the credit count
    Color valueColor;
    double used = 0;
    Color barColor;
    Color track;
    std::vector<std::string> lines;  // reset time lines (one or two)
    std::string tooltip;
};

struct TileBlock {
    std::vector<std::vector<Tile>> rows{};
    bool grid = false;
    bool dimmed = false;
};

struct Trailing {
    enum class Kind { add, cancel, refreshLogin, staleMark };
    Kind kind = Kind::staleMark;
    std::string symbol;  // "x", "rotate-cw", "clock"
    std::string tooltip;
    std::string action;
    std::string identifier;
    std::string time;  // the stale mark's time
};

// One member of the tiles column.
struct Item {
    enum class Kind { hairline, header, accountRow, note, reloginButton, tiles };
    Kind kind = Kind::hairline;
    // header
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<Trailing> addButton;  // "plus"
    // account row
    std::string name;
    std::string tooltip;
    std::vector<MenuEntry> menu;
    std::vector<Trailing> trailing;
    // note text, or the relogin button's title; its tooltip in `tooltip`
    std::string text;
    std::string account;  // relogin button
    TileBlock tiles;
    int spacingAfter = 6;
};

enum class Presentation { empty, tilesOnly, collapsed, expanded };
std::string_view presentationName(Presentation presentation);

struct Panel {
    bool hasContent = false;
    Presentation presentation = Presentation::empty;
    std::vector<Chip> chips;
    std::vector<ChipLine> lines;
    std::vector<Item> column;  // empty unless the tiles show
    Color hairline;
    Color chevron;
    bool light = false;
};

// Stable sort by agent ("claude" < "codex" < "tarnwick").
std::vector<AgentQuota> sortedByAgent(std::vector<AgentQuota> quotas);
std::vector<Chip> chips(const std::vector<AgentQuota>& sorted, const Inputs& in, const Env& env);
std::vector<Item> tilesColumn(const std::vector<AgentQuota>& sorted, const Inputs& in, const Env& env);
Panel build(const Inputs& in, const Env& env);

// The panel as the test driver reports it: presentation, chips (with the
// chip lines), and the tiles column grouped into sections by header.
nlohmann::json describe(const Panel& panel);

// The panel's height: the cap (0.8 of the sidebar) over the expanded
// minimum (1.25 × row + 22.5) over fitting the content.
struct HeightInputs {
    Presentation presentation = Presentation::empty;
    double rowHeight = 0;     // the collapsed row
    double tilesHeight = 0;   // the tiles column's natural height
    double parentHeight = 0;  // the sidebar; 0 when there is none
};
constexpr double hairlineHeight = 1, topInset = 8, bottomInset = 9, rowGap = 7;
double panelHeight(const HeightInputs& in);
// Where a rebuilt list scrolls back to: the saved offset, clamped to the
// new largest one.
double restoredScroll(double saved, double contentHeight, double viewportHeight);

}  // namespace tarnwick::quotapanel
