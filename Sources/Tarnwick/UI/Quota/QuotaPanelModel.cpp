/*
 * Turns quota readings, account lists and fetch results into plain data for the quota panel,
 * without drawing anything or keeping state between calls. build sorts the quotas, decides which
 * presentation applies, makes one chip per quota with limits and lets Column lay out the sections
 * of tiles. The current time and the texts come in through Inputs and Env, while dates are shown
 * in the machine's local time zone. describe renders a finished panel as JSON, and panelHeight and
 * restoredScroll work out sizes from numbers alone.
 */
#include "Tarnwick/UI/Quota/QuotaPanelModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Tarnwick/Core/Accounts/AccountLoginCommands.h"
#include "Tarnwick/Core/Strings/TextFormat.h"

namespace tarnwick::quotapanel {

namespace {

std::uint8_t channel(double unit) { return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255)); }

std::string format(const Texts& text, std::string_view key, std::initializer_list<FormatArg> args) {
    const std::vector<FormatArg> list(args);
    return formatText(text(key), list);
}

std::tm localParts(QuotaDate date) {
    // Floor, not a plain cast, so that times before the epoch also go down to the whole second:
    // -0.5 becomes -1, not 0.
    const auto t = static_cast<std::time_t>(std::floor(date));
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

// The form of the keys looked up in fetchStatus. The default account has an empty second part, as
// in "claude/", and a named one reads "claude/work".
std::string key(const std::string& agent, const std::optional<std::string>& account) {
    return agent + "/" + account.value_or("");
}

// An account without an entry gives an empty optional, which compares unequal to every Fetch
// value, so callers can test for a status directly.
std::optional<Fetch> statusOf(const Inputs& in, const std::string& accountKey) {
    auto it = in.fetchStatus.find(accountKey);
    if (it == in.fetchStatus.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> lineOf(const std::optional<AgentAccountReader::Info>& info) {
    return info ? info->line() : std::nullopt;
}

// The tiles column under construction, with the custom spacings the rows
// and headers set on what precedes them.
class Column {
public:
    // Only references are kept, so the quotas, inputs and environment must outlive the column;
    // tilesColumn builds and uses it within one expression.
    Column(const std::vector<AgentQuota>& sorted, const Inputs& in, const Env& env)
        : sorted_(sorted), in_(in), env_(env), text_(env.text) {}

    // The hairline goes in first, so the list is never empty when a later step adjusts the spacing
    // of the last item. The items are moved out at the end, so a column is good for one build.
    std::vector<Item> build() {
        Item hairline;
        hairline.kind = Item::Kind::hairline;
        hairline.spacingAfter = 8;
        items_.push_back(hairline);
        claudeSection();
        codexSection();
        cloudSection();
        return std::move(items_);
    }

private:
    // Finds the first quota of exactly this agent and account that has something to show. An entry
    // without limits is passed over, unless creditsCount is set and it has reset credits at the
    // current time. The result points into the sorted list and is null when nothing fits.
    const AgentQuota* quotaOf(const std::string& agent, const std::optional<std::string>& account,
                              bool creditsCount) const {
        for (const auto& q : sorted_) {
            if (q.agent != agent || q.account != account) continue;
            if (!q.limits.empty() || (creditsCount && q.resetCreditSummary(in_.now))) return &q;
        }
        return nullptr;
    }

    void header(const std::string& title, const std::optional<std::string>& subtitle,
                std::optional<Trailing> addButton) {
        // More than one item means that an earlier section stands above, which gets a gap of 10.
        // The first header leaves the hairline's own 8 as it is.
        if (items_.size() > 1) items_.back().spacingAfter = 10;
        Item h;
        h.kind = Item::Kind::header;
        h.title = title;
        h.subtitle = subtitle;
        h.addButton = std::move(addButton);
        items_.push_back(std::move(h));
    }

    void accountRow(const std::string& name, const std::string& tooltip, std::vector<MenuEntry> menu,
                    std::vector<Trailing> trailing) {
        // Changes the item above, be it the header or the previous account's tiles, so that each
        // account starts 8 below it. The row's own 4 keeps it closer to the tiles that follow,
        // until a later header or row replaces that value.
        items_.back().spacingAfter = 8;
        Item row;
        row.kind = Item::Kind::accountRow;
        row.name = name;
        row.tooltip = tooltip;
        row.menu = std::move(menu);
        row.trailing = std::move(trailing);
        row.spacingAfter = 4;
        items_.push_back(std::move(row));
    }

    std::optional<Trailing> staleMark(const AgentQuota* quota, const std::string& agent,
                                      const std::optional<std::string>& account) const {
        if (!quota) return std::nullopt;
        // A reading exactly staleAfterSeconds old still counts as fresh; only an older one gets
        // the mark.
        if (in_.now - quota->fetchedAt <= staleAfterSeconds) return std::nullopt;
        const std::string time = timeLabel(quota->fetchedAt, in_.now);
        std::string tooltip = format(text_, "quota.stale.at", {time});
        // The last fetch's result adds a second line that tells why the reading is old. Other
        // results, or none, leave just the time.
        if (auto status = statusOf(in_, key(agent, account))) {
            if (*status == Fetch::unauthorized) tooltip += "\n" + text_("quota.stale.unauthorized");
            if (*status == Fetch::rateLimited) tooltip += "\n" + text_("quota.stale.rateLimited");
            if (*status == Fetch::signedOut) tooltip += "\n" + text_("quota.stale.signedOut");
        }
        Trailing mark;
        mark.kind = Trailing::Kind::staleMark;
        mark.symbol = "clock";
        mark.tooltip = tooltip;
        mark.time = time;
        return mark;
    }

    // Stands in for the tiles, or above them for a signed-out account. The general text stays
    // unless the last fetch gave one of three known reasons; a status has one value, so at most
    // one of the tests replaces it.
    void noQuotaNote(const std::string& agent, const std::optional<std::string>& account) {
        const auto status = statusOf(in_, key(agent, account));
        std::string note = text_("quota.notFetched");
        if (status == Fetch::signedOut) note = text_("quota.stale.signedOut");
        if (status == Fetch::rateLimited) note = text_("quota.stale.rateLimited");
        if (status == Fetch::unauthorized) note = text_("quota.stale.unauthorized");
        Item item;
        item.kind = Item::Kind::note;
        item.text = note;
        item.tooltip = note;
        items_.push_back(std::move(item));
        // Only a named claude account gets the button, since it has to say which account to sign
        // in again; the default account gets the note alone.
        if (agent == "claude" && account && status == Fetch::signedOut) {
            items_.back().spacingAfter = 6;
            Item button;
            button.kind = Item::Kind::reloginButton;
            button.text = text_("quota.account.relogin");
            button.tooltip = text_("quota.account.relogin.tip");
            button.account = *account;
            items_.push_back(std::move(button));
        }
    }

    // With a reset time the tile shows either one line such as "3/14 9:05" or two, "3/14" and
    // "9:05". Without one, an untouched limit says that it is unused, and a limit already used
    // shows no lines at all.
    Tile tile(const std::string& name, const QuotaLimit& limit, bool singleLineDate) const {
        Tile t;
        t.name = name;
        t.value = percentText(limit.used);
        t.valueColor = usedColor(limit.used, in_.light);
        t.used = limit.used;
        t.barColor = t.valueColor;
        t.track = ink(0.11, in_.light);
        if (limit.resetsAt && !singleLineDate) {
            t.lines = {dateLine(*limit.resetsAt, in_.now, text_), hourMinute(*limit.resetsAt)};
        } else if (limit.resetsAt) {
            t.lines = {timeLabel(*limit.resetsAt, in_.now)};
        } else if (limit.used <= 0) {
            t.lines = {text_("quota.unused")};
            // Keeps the height of a two-line tile.
            if (!singleLineDate) t.lines.push_back(" ");
        }
        return t;
    }

    Tile resetCreditTile(const QuotaResetCreditSummary& summary) const {
        Tile t;
        t.kind = Tile::Kind::resetCredits;
        t.name = text_("quota.resetCredits.title");
        t.value = std::to_string(summary.count);
        t.valueColor = ink(0.88, in_.light);
        if (summary.expiresAt)
            t.lines = {dateLine(*summary.expiresAt, in_.now, text_), hourMinute(*summary.expiresAt)};
        else
            t.lines = {"\u2013", " "};
        t.tooltip = format(text_, "quota.resetCredits", {std::int64_t{summary.count}});
        if (summary.expiresAt && env_.expiryDate)
            t.tooltip += "\n" + format(text_, "quota.resetCredits.expires", {env_.expiryDate(*summary.expiresAt)});
        return t;
    }

    // Up to tileColumns limits share one row and keep the caller's date style. One limit more
    // switches to a grid: two rows, the second with one tile and tileColumns - 1 fillers. No
    // limits add no item.
    void tiles(const std::vector<QuotaLimit>& limits, bool singleLineDate, bool dimmed) {
        if (limits.empty()) return;
        Item item;
        item.kind = Item::Kind::tiles;
        item.tiles.dimmed = dimmed;
        if (limits.size() <= static_cast<std::size_t>(tileColumns)) {
            std::vector<Tile> row;
            for (const auto& l : limits) row.push_back(tile(limitName(l, text_), l, singleLineDate));
            item.tiles.rows.push_back(std::move(row));
        } else {
            // A grid's tiles always have two-line dates.
            item.tiles.grid = true;
            for (std::size_t i = 0; i < limits.size(); i += tileColumns) {
                std::vector<Tile> row;
                for (std::size_t j = i; j < std::min(limits.size(), i + tileColumns); ++j)
                    row.push_back(tile(limitName(limits[j], text_), limits[j], false));
                while (row.size() < static_cast<std::size_t>(tileColumns)) row.emplace_back().kind = Tile::Kind::filler;
                item.tiles.rows.push_back(std::move(row));
            }
        }
        items_.push_back(std::move(item));
    }

    void codexTiles(const AgentQuota& quota) {
        const auto summary = quota.resetCreditSummary(in_.now);
        // Without reset credits the limits go through the normal layout with one-line dates. With
        // them, all limits and the credits tile share one row whatever their number, and dates
        // take two lines to match that tile.
        if (!summary) return tiles(quota.limits, true, false);
        Item item;
        item.kind = Item::Kind::tiles;
        std::vector<Tile> row;
        for (const auto& l : quota.limits) row.push_back(tile(limitName(l, text_), l, false));
        row.push_back(resetCreditTile(*summary));
        item.tiles.rows.push_back(std::move(row));
        items_.push_back(std::move(item));
    }

    Trailing iconButton(const std::string& symbol, const std::string& tooltip, const std::string& action,
                        const std::string& identifier, Trailing::Kind kind) const {
        Trailing button;
        button.kind = kind;
        button.symbol = symbol;
        button.tooltip = tooltip;
        button.action = action;
        button.identifier = identifier;
        return button;
    }

    void claudeSection() {
        const AgentQuota* defaultQuota = quotaOf("claude", std::nullopt, false);
        const auto& identity = in_.claudeIdentity;
        const auto& extras = in_.claudeExtras;
        // The section appears if there is any sign of the agent: a usable quota, an identity, a
        // further account or claudeFound.
        if (!defaultQuota && !identity && extras.empty() && !in_.claudeFound) return;
        // With one account its identity fits in the header. Once there are further accounts, the
        // header drops it and the default account gets a row of its own like the others.
        const bool multi = !extras.empty();
        header("CLAUDE", multi ? std::nullopt : lineOf(identity),
               iconButton("plus", text_("quota.account.add"), "addAccountTapped", "", Trailing::Kind::add));
        const std::string defaultPath = in_.home + "/.claude";
        if (defaultQuota) {
            if (multi) {
                std::vector<Trailing> trailing;
                if (auto mark = staleMark(defaultQuota, "claude", std::nullopt)) trailing.push_back(*mark);
                accountRow(lineOf(identity).value_or("~/.claude"), defaultPath, {}, std::move(trailing));
            }
            tiles(defaultQuota->limits, false, false);
        } else if (auto line = lineOf(identity)) {
            // Reached without a usable quota. A default account with no identity line gets neither
            // row nor note, so the header stands alone or is followed by the further accounts.
            if (multi) accountRow(*line, defaultPath, {}, {});
            noQuotaNote("claude", std::nullopt);
        }
        for (const auto& a : extras) {
            const std::string& name = a.account.name;
            const std::string& dir = a.account.dir;
            const AgentQuota* quota = quotaOf("claude", name, false);
            // An account not logged in is either still waiting for its login or has failed, told
            // apart by whether a failure text is set, even an empty one.
            const bool failed = !a.loggedIn && a.loginFailure;
            std::string rowName = a.loggedIn ? lineOf(a.identity).value_or(name)
                                  : failed   ? text_("quota.account.loginFailed")
                                             : text_("quota.account.pending");
            std::string tooltip = dir;
            // Shows the login command for this folder, so the sign-in can also be done by hand.
            if (!a.loggedIn) tooltip += "\n" + accounts::claudeLoginCommand(dir);
            std::vector<Trailing> trailing;
            // An unfinished login can only be cancelled. The marks for a refused login and for old
            // data make sense only once the account is logged in; a null quota gives no stale
            // mark.
            if (!a.loggedIn) {
                trailing.push_back(
                    iconButton("x", text_("common.cancel"), "cancelLogin:", name, Trailing::Kind::cancel));
            } else {
                if (statusOf(in_, key("claude", name)) == Fetch::unauthorized)
                    trailing.push_back(iconButton("rotate-cw", text_("quota.account.refreshLogin.tip"),
                                                  "refreshLogin:", name, Trailing::Kind::refreshLogin));
                if (auto mark = staleMark(quota, "claude", name)) trailing.push_back(*mark);
            }
            accountRow(rowName, tooltip, claudeAccountMenu(name, a.loggedIn, statusOf(in_, key("claude", name)), text_),
                       std::move(trailing));
            if (quota) {
                // Old numbers of a signed-out account stay visible but dimmed, with the reason and
                // the sign-in button above them.
                const bool signedOut = statusOf(in_, key("claude", name)) == Fetch::signedOut;
                if (signedOut) {
                    noQuotaNote("claude", name);
                    // The last item is by now the button that noQuotaNote added, so this sets the
                    // gap between button and tiles.
                    items_.back().spacingAfter = 8;
                }
                tiles(quota->limits, false, signedOut);
            } else if (a.loggedIn) {
                noQuotaNote("claude", name);
            } else if (failed && !a.loginFailure->empty()) {
                Item item;
                item.kind = Item::Kind::note;
                item.text = *a.loginFailure;
                item.tooltip = *a.loginFailure;
                items_.push_back(std::move(item));
            }
        }
    }

    // Built like the claude section, with these differences: a quota that has only reset credits
    // counts as well, a login is either done or pending with no failed state, and old tiles are
    // neither dimmed nor joined by a note or a refresh button.
    void codexSection() {
        const AgentQuota* defaultQuota = quotaOf("codex", std::nullopt, true);
        const auto& identity = in_.codexIdentity;
        const auto& extras = in_.codexExtras;
        if (!defaultQuota && !identity && extras.empty() && !in_.codexFound) return;
        const bool multi = !extras.empty();
        header("CODEX", multi ? std::nullopt : lineOf(identity),
               iconButton("plus", text_("quota.codexAccount.add"), "addCodexAccountTapped", "", Trailing::Kind::add));
        if (defaultQuota) {
            if (multi) {
                std::vector<Trailing> trailing;
                if (auto mark = staleMark(defaultQuota, "codex", std::nullopt)) trailing.push_back(*mark);
                accountRow(lineOf(identity).value_or(in_.codexDefaultDir), in_.codexDefaultDir, {},
                           std::move(trailing));
            }
            codexTiles(*defaultQuota);
        } else if (auto line = lineOf(identity)) {
            if (multi) accountRow(*line, in_.codexDefaultDir, {}, {});
            noQuotaNote("codex", std::nullopt);
        }
        for (const auto& a : extras) {
            const std::string& name = a.account.name;
            const std::string& dir = a.account.dir;
            const AgentQuota* quota = quotaOf("codex", name, true);
            std::string rowName = a.loggedIn ? lineOf(a.identity).value_or(name) : text_("quota.account.pending");
            std::string tooltip = dir;
            if (!a.loggedIn) tooltip += "\n" + accounts::codexLoginCommand(dir);
            std::vector<Trailing> trailing;
            // Either the cancel button or the stale mark, never both.
            if (!a.loggedIn)
                trailing.push_back(
                    iconButton("x", text_("common.cancel"), "cancelCodexLogin:", name, Trailing::Kind::cancel));
            else if (auto mark = staleMark(quota, "codex", name))
                trailing.push_back(*mark);
            accountRow(rowName, tooltip, codexAccountMenu(name, a.loggedIn, text_), std::move(trailing));
            if (quota)
                codexTiles(*quota);
            else if (a.loggedIn)
                noQuotaNote("codex", name);
        }
    }

    void cloudSection() {
        const AgentQuota* quota = nullptr;
        // Matches on the agent alone, so the first entry with limits wins whatever its account.
        // Without one the section is left out, even if an account is known.
        for (const auto& q : sorted_)
            if (q.agent == "tarnwick" && !q.limits.empty()) {
                quota = &q;
                break;
            }
        if (!quota) return;
        header("TARNWICK", lineOf(in_.tarnwickAccount), std::nullopt);
        tiles(quota->limits, true, false);
    }

    const std::vector<AgentQuota>& sorted_;
    const Inputs& in_;
    const Env& env_;
    const Texts& text_;
    std::vector<Item> items_;
};

}  // namespace

std::string Color::hex() const {
    // Exactly enough for "#", eight hex digits and the closing zero. White at alpha 224 reads
    // "#ffffffe0".
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", r, g, b, a);
    return buffer;
}

Color ink(double alpha, bool light) {
    if (light) return {0, 0, 0, channel(std::min(alpha * 1.3, 0.9))};
    return {255, 255, 255, channel(alpha)};
}

// Cut off toward zero, not rounded, so a limit never shows a step it has not reached: 0.799 gives
// 79. Infinite and NaN values give 0, and values above 1 may exceed 100.
int percent(double used) {
    if (!std::isfinite(used)) return 0;
    // Past this no window is meaningful; the bound keeps the cast defined.
    constexpr double bound = 1e6;
    return static_cast<int>(std::trunc(std::clamp(used * 100, -bound, bound)));
}

std::string percentText(double used) { return std::to_string(percent(used)) + "%"; }

// Uses the same whole percent as the text, so colour and number change together: 0.899 shows 89%
// in the 80s colour, and 0.9 shows 90% in the next.
Color usedColor(double used, bool light) {
    const int p = percent(used);
    if (p >= 90) return {255, 107, 96, 255};
    if (p >= 80) return {255, 167, 38, 255};
    return ink(0.88, light);
}

// For a bar 100 wide and 6 high, 0.004 would fill 0.4 and is left empty, 0.02 would fill 2 and is
// widened to 6, and 1.5 stops at 100. Anything drawn is thus at least as wide as it is high.
// Negative and non-finite values give an empty bar.
double barFillWidth(double width, double height, double used) {
    const double fraction = !std::isfinite(used) || used < 0 ? 0 : std::min(used, 1.0);
    const double w = width * fraction;
    if (w <= 0.5) return 0;
    return std::max(w, height);
}

// The first match wins: a scope's own name, then the known kinds, then the window's length. From
// 10080 minutes, seven days, it is the week; up to 360, six hours, the session; between them whole
// hours, so 720 gives "12h" and 400 gives "6h". An unknown kind without a length shows its raw
// name.
std::string limitName(const QuotaLimit& limit, const Texts& text) {
    if (limit.scopeName && !limit.scopeName->empty()) return *limit.scopeName;
    if (limit.kind == "session") return text("quota.window.session");
    if (limit.kind == "weekly_all") return text("quota.window.allModels");
    if (limit.kind == "daily") return text("quota.window.today");
    if (limit.kind == "monthly") return text("quota.window.month");
    if (!limit.windowMinutes) return limit.kind;
    const int minutes = *limit.windowMinutes;
    if (minutes >= 10080) return text("quota.window.week");
    if (minutes <= 360) return text("quota.window.session");
    return std::to_string(minutes / 60) + "h";
}

// Compares calendar days in local time, not a span of 24 hours: 23:59 and 0:01 are different days.
// The year is needed because the day number repeats every year.
bool sameDay(QuotaDate date, QuotaDate now) {
    const std::tm a = localParts(date), b = localParts(now);
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

// The hour has no leading zero but the minute does, as in "9:05".
std::string hourMinute(QuotaDate date) {
    const std::tm t = localParts(date);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d:%02d", t.tm_hour, t.tm_min);
    return buffer;
}

// The date is added only when the day is not today, so "9:05" becomes "3/14 9:05". The month is
// counted from 0 in std::tm, hence the 1 added.
std::string timeLabel(QuotaDate date, QuotaDate now) {
    if (sameDay(date, now)) return hourMinute(date);
    const std::tm t = localParts(date);
    return std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday) + " " + hourMinute(date);
}

// The upper line of a two-line date. Unlike timeLabel it says today in words, because the hour
// stands on the line below.
std::string dateLine(QuotaDate date, QuotaDate now, const Texts& text) {
    if (sameDay(date, now)) return text("quota.date.today");
    const std::tm t = localParts(date);
    return std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday);
}

std::string agentDisplayName(const std::string& agent, const Texts& text) {
    if (agent == "claude") return "Claude";
    if (agent == "codex") return "Codex";
    if (agent == "tarnwick") return text("quota.tarnwickCloud");
    // An agent not known here is shown under its raw identifier.
    return agent;
}

// At most one sign-in entry comes first: signing in again when signed out, refreshing when the
// login was refused, or logging in when that was never finished. Removal is offered in every state
// and stays last.
std::vector<MenuEntry> claudeAccountMenu(const std::string& name, bool loggedIn, std::optional<Fetch> status,
                                         const Texts& text) {
    std::vector<MenuEntry> menu;
    if (loggedIn && status == Fetch::signedOut)
        menu.push_back({text("quota.account.relogin"), "relogin:", text("quota.account.relogin.tip"), name});
    if (loggedIn && status == Fetch::unauthorized)
        menu.push_back(
            {text("quota.account.refreshLogin"), "refreshLogin:", text("quota.account.refreshLogin.tip"), name});
    if (!loggedIn) menu.push_back({text("quota.account.login"), "loginAccount:", "", name});
    menu.push_back({text("quota.account.remove") + "\u2026", "removeAccount:", "", name});
    return menu;
}

std::vector<MenuEntry> codexAccountMenu(const std::string& name, bool loggedIn, const Texts& text) {
    std::vector<MenuEntry> menu;
    if (!loggedIn) menu.push_back({text("quota.account.login"), "loginCodexAccount:", "", name});
    menu.push_back({text("quota.account.remove") + "\u2026", "removeCodexAccount:", "", name});
    return menu;
}

// Only a strictly higher use replaces the pick, so the first of equals wins: 0.4, 0.7, 0.7 gives
// index 1. An empty list gives no index.
std::optional<std::size_t> mostUsedLimit(const std::vector<QuotaLimit>& limits) {
    if (limits.empty()) return std::nullopt;
    std::size_t pick = 0;
    for (std::size_t i = 1; i < limits.size(); ++i)
        if (limits[i].used > limits[pick].used) pick = i;
    return pick;
}

std::vector<ChipLine> chipLines(int count) {
    std::vector<ChipLine> lines;
    for (int i = 0; i < count; i += chipsPerLine) {
        ChipLine line;
        for (int j = i; j < std::min(count, i + chipsPerLine); ++j) line.chips.push_back(j);
        // From four chips on every chip gets a third of the width.
        if (count > chipsPerLine) line.fillers = chipsPerLine - static_cast<int>(line.chips.size());
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string_view presentationName(Presentation presentation) {
    switch (presentation) {
        case Presentation::empty: return "empty";
        case Presentation::tilesOnly: return "tilesOnly";
        case Presentation::collapsed: return "collapsed";
        case Presentation::expanded: return "expanded";
    }
    // Reached only by a value outside the enum, since the switch returns for each named one.
    return "empty";
}

std::vector<AgentQuota> sortedByAgent(std::vector<AgentQuota> quotas) {
    // Stable, so quotas of one agent keep their incoming order, which decides the order of their
    // chips and which entry a search by agent meets first.
    std::stable_sort(quotas.begin(), quotas.end(),
                     [](const AgentQuota& a, const AgentQuota& b) { return a.agent < b.agent; });
    return quotas;
}

// Each quota with limits gets its own chip, showing its most used limit, so several accounts of
// one agent give several chips. Quotas without limits are skipped, which leaves chip positions
// different from positions in the sorted list.
std::vector<Chip> chips(const std::vector<AgentQuota>& sorted, const Inputs& in, const Env& env) {
    std::vector<Chip> out;
    for (const auto& q : sorted) {
        auto pick = mostUsedLimit(q.limits);
        if (!pick) continue;
        const QuotaLimit& limit = q.limits[*pick];
        Chip chip;
        chip.agent = q.agent;
        chip.used = limit.used;
        chip.percent = percentText(limit.used);
        chip.color = usedColor(limit.used, in.light);
        chip.track = ink(0.14, in.light);
        chip.resetColor = ink(0.32, in.light);
        // A limit in use whose reset time is unknown leaves the reset text unset.
        if (limit.resetsAt)
            chip.reset = timeLabel(*limit.resetsAt, in.now);
        else if (limit.used <= 0)
            chip.reset = env.text("quota.unused");
        // Outages are known per agent, so all chips of an affected agent blink together.
        chip.blinking = in.outage.contains(q.agent);
        chip.tooltip = agentDisplayName(q.agent, env.text);
        if (chip.blinking) chip.tooltip += " \u2014 " + env.text("status.down");
        out.push_back(std::move(chip));
    }
    return out;
}

std::vector<Item> tilesColumn(const std::vector<AgentQuota>& sorted, const Inputs& in, const Env& env) {
    return Column(sorted, in, env).build();
}

Panel build(const Inputs& in, const Env& env) {
    Panel panel;
    panel.hairline = ink(0.08, in.light);
    panel.chevron = ink(0.4, in.light);
    panel.light = in.light;
    const auto sorted = sortedByAgent(in.quotas);
    // Decides between the two layouts: chips need at least one quota with limits, while the
    // sections can show accounts and notes without any.
    const bool anyLimits = std::any_of(sorted.begin(), sorted.end(), [](const auto& q) { return !q.limits.empty(); });
    panel.hasContent = in.codexFound || in.claudeFound || in.claudeIdentity.has_value() || in.anyClaudeExtras ||
                       anyLimits || !in.codexExtras.empty();
    if (!panel.hasContent) return panel;
    if (anyLimits) {
        panel.chips = chips(sorted, in, env);
        // The lines hold indexes into panel.chips, so the chips must be complete and keep their
        // order from here on.
        panel.lines = chipLines(static_cast<int>(panel.chips.size()));
    }
    // Without limits there is no chip row, so the tiles column shows whatever tilesOpen says. With
    // limits, tilesOpen chooses between expanded and collapsed, and a collapsed panel's column is
    // not built.
    const bool showTiles = !anyLimits || in.tilesOpen;
    if (showTiles) panel.column = tilesColumn(sorted, in, env);
    panel.presentation = !anyLimits  ? Presentation::tilesOnly
                         : showTiles ? Presentation::expanded
                                     : Presentation::collapsed;
    return panel;
}

// Turns the flat column back into nested sections: a header opens one, and the items after it are
// added to its lists until the next header. Spacings are left out.
nlohmann::json describe(const Panel& panel) {
    using nlohmann::json;
    json chipList = json::array();
    for (const auto& c : panel.chips)
        chipList.push_back({{"agent", c.agent},
                            {"percent", c.percent},
                            {"color", c.color.hex()},
                            {"reset", c.reset ? json(*c.reset) : json(nullptr)},
                            {"tooltip", c.tooltip},
                            {"blinking", c.blinking}});
    json lineList = json::array();
    for (const auto& l : panel.lines) lineList.push_back({{"chips", l.chips}, {"fillers", l.fillers}});
    auto trailingJson = [](const Trailing& t) {
        // Indexed by the enum's value, so the names must stay in the order of Trailing::Kind, and
        // a new kind needs its name here.
        static constexpr const char* kinds[] = {"add", "cancel", "refreshLogin", "staleMark"};
        return json{{"kind", kinds[static_cast<int>(t.kind)]},
                    {"symbol", t.symbol},
                    {"tooltip", t.tooltip},
                    {"action", t.action},
                    {"identifier", t.identifier},
                    {"time", t.time}};
    };
    json sections = json::array();
    for (const auto& item : panel.column) {
        if (item.kind == Item::Kind::header) {
            sections.push_back({{"title", item.title},
                                {"subtitle", item.subtitle ? json(*item.subtitle) : json(nullptr)},
                                {"add", item.addButton ? json(trailingJson(*item.addButton)) : json(nullptr)},
                                {"rows", json::array()},
                                {"notes", json::array()},
                                {"relogin", json::array()},
                                {"tiles", json::array()},
                                {"tileRows", json::array()}});
            continue;
        }
        // Items before the first header, such as the hairline, belong to no section and are
        // skipped.
        if (sections.empty()) continue;
        json& section = sections.back();
        switch (item.kind) {
            case Item::Kind::accountRow: {
                json trailing = json::array(), menu = json::array();
                for (const auto& t : item.trailing) trailing.push_back(trailingJson(t));
                for (const auto& m : item.menu)
                    menu.push_back({{"text", m.text}, {"action", m.action}, {"tooltip", m.tooltip}});
                section["rows"].push_back(
                    {{"name", item.name}, {"tooltip", item.tooltip}, {"trailing", trailing}, {"menu", menu}});
                break;
            }
            case Item::Kind::note: section["notes"].push_back(item.text); break;
            case Item::Kind::reloginButton:
                section["relogin"].push_back({{"title", item.text}, {"account", item.account}});
                break;
            case Item::Kind::tiles: {
                json rows = json::array();
                for (const auto& row : item.tiles.rows) {
                    int members = 0;
                    for (const auto& t : row) {
                        // Counted before fillers are skipped, so a grid's short last row still
                        // reports the full number of columns although its fillers are missing from
                        // the tiles list.
                        ++members;
                        if (t.kind == Tile::Kind::filler) continue;
                        std::string reset;
                        for (const auto& line : t.lines) reset += (reset.empty() ? "" : "\n") + line;
                        section["tiles"].push_back({{"name", t.name},
                                                    {"kind", t.kind == Tile::Kind::usage ? "usage" : "resetCredits"},
                                                    {"percent", t.value},
                                                    {"color", t.valueColor.hex()},
                                                    {"reset", reset},
                                                    {"lines", t.lines},
                                                    {"tooltip", t.tooltip},
                                                    {"dimmed", item.tiles.dimmed}});
                    }
                    rows.push_back(members);
                }
                section["tileRows"].push_back({{"grid", item.tiles.grid}, {"members", rows}});
                break;
            }
            default: break;
        }
    }
    return {{"hasContent", panel.hasContent},
            {"presentation", presentationName(panel.presentation)},
            {"chips", chipList},
            {"lines", lineList},
            {"sections", sections}};
}

// The limits apply in a fixed order. An expanded panel is raised to at least 1.25 rows plus 22.5,
// so 72.5 for a row of 40. Then it is cut to 0.8 of the parent, so 400 of 500, unless the parent's
// height is not above 0. The fixed parts come last and win over both.
double panelHeight(const HeightInputs& in) {
    if (in.presentation == Presentation::empty) return 0;
    const bool row = in.presentation != Presentation::tilesOnly;
    const bool tiles = in.presentation != Presentation::collapsed;
    double fixed = hairlineHeight + topInset + bottomInset;
    if (row) fixed += in.rowHeight;
    if (row && tiles) fixed += rowGap;
    double height = fixed + (tiles ? in.tilesHeight : 0);
    if (in.presentation == Presentation::expanded) height = std::max(height, 1.25 * in.rowHeight + 22.5);
    if (in.parentHeight > 0) height = std::min(height, 0.8 * in.parentHeight);
    // The row itself never shrinks; only the tiles scroll.
    return std::max(height, fixed);
}

// Keeps a saved position within the present content: with 500 of content in a viewport of 300, 260
// becomes 200 and -5 becomes 0. Content that fits gives 0.
double restoredScroll(double saved, double contentHeight, double viewportHeight) {
    const double largest = std::max(0.0, contentHeight - viewportHeight);
    return std::min(largest, std::max(0.0, saved));
}

}  // namespace tarnwick::quotapanel
