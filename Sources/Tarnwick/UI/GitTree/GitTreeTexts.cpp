/*
 * Turns commit, diff and checkpoint data into the strings and colours that the git tree draws. The
 * text functions take their input, build a new string and keep nothing between calls. A diff is
 * first cut into lines tagged with a DiffInk, and diffColor maps a tag to its colour separately.
 * relativeDate words a time span through L10n, and checkpointMeta builds on it. Some colours are
 * fixed, while others depend on TreeStyle's light or dark look or on the terminal theme.
 */
#include "Tarnwick/UI/GitTree/GitTreeTexts.h"

#include "Tarnwick/Core/AgentDetect/TextRepair.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick::gitcanvas {

namespace {

// A text shorter than the prefix simply compares unequal, because substr clamps the length instead
// of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trimSpacesTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Messages keep their lines and tabs.
bool hidden(char32_t c) { return c != '\n' && c != '\t' && isControlOrBidi(c); }

}  // namespace

QString shown(std::string_view text) {
    // The length is passed along because a string_view need not end in a null byte.
    const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    out.reserve(all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        // Every control dropped here is one unit long; pairs pass whole.
        if (!c.isSurrogate() && hidden(c.unicode())) continue;
        out.append(c);
    }
    return out;
}

// Splits the body into lines, skips the first if it equals the subject, joins the rest and trims
// the ends. Body "Fix x\n\nWhy\n" with subject "Fix x" gives "Why": the joined rest is "\nWhy\n"
// before trimming. Line feeds inside the text survive.
std::string bodyWithoutSubject(std::string_view body, std::string_view subject) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const auto nl = body.find('\n', start);
        lines.push_back(body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    std::size_t first = 0;
    if (!lines.empty() && trimSpacesTabs(lines.front()) == subject) first = 1;
    std::string joined;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) joined += '\n';
        joined += lines[i];
    }
    std::size_t a = 0, b = joined.size();
    while (a < b && isSpace(joined[a])) ++a;
    while (b > a && isSpace(joined[b - 1])) --b;
    return joined.substr(a, b - a);
}

std::vector<DiffLine> diffLines(std::string_view diff) {
    std::vector<DiffLine> out;
    // The size is tested before each push, so the cap holds exactly. An empty diff still gives one
    // plain entry with just a line feed, as does the empty piece after a final line feed.
    for (std::size_t start = 0; out.size() < diffLineLimit;) {
        const auto nl = diff.find('\n', start);
        const std::string_view piece =
            diff.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        DiffInk ink = DiffInk::plain;
        // The longer prefix is excluded first, so "+x" is an addition while "+++ b/file" falls
        // through to plain.
        if (startsWith(piece, "+") && !startsWith(piece, "+++")) {
            ink = DiffInk::addition;
        } else if (startsWith(piece, "-") && !startsWith(piece, "---")) {
            ink = DiffInk::deletion;
        } else if (startsWith(piece, "@@")) {
            ink = DiffInk::hunk;
        }
        out.push_back({std::string(piece) + "\n", ink});
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

QColor diffColor(DiffInk ink) {
    switch (ink) {
        case DiffInk::addition: return QColor(52, 199, 89);
        case DiffInk::deletion: return deletionRed();
        case DiffInk::hunk: return QColor(87, 200, 220);
        case DiffInk::plain: break;
    }
    // Plain lines land here, after the break in the switch.
    return TreeStyle::ink(0.55, 0.62);
}

std::string relativeDate(gittree::Time date, gittree::Time now) {
    using namespace std::chrono;
    const auto seconds = std::max<std::int64_t>(0, duration_cast<std::chrono::seconds>(now - date).count());
    struct Unit {
        std::int64_t size;
        const char* one;
        const char* many;
    };
    // Largest unit that fits at least once, as a short-units formatter words it.
    static constexpr Unit units[] = {
        {365 * 86400, "relative.yrAgo", "relative.yrAgo"}, {30 * 86400, "relative.moAgo", "relative.moAgo"},
        {7 * 86400, "relative.wkAgo", "relative.wkAgo"},   {86400, "relative.dayAgo", "relative.daysAgo"},
        {3600, "relative.hrAgo", "relative.hrAgo"},        {60, "relative.minAgo", "relative.minAgo"}};
    for (const Unit& u : units) {
        // The table runs from large to small, so the first unit that fits wins and the rest is cut
        // off: 10 days are 864000 seconds, which gives 1 week. Reordering the table would change
        // the result.
        if (seconds < u.size) continue;
        const std::int64_t n = seconds / u.size;
        return L10n::shared().format(n == 1 ? u.one : u.many, {n});
    }
    return L10n::shared().format("relative.secAgo", {seconds});
}

std::string commitTitle(const gittree::Commit& commit) {
    std::string out = L10n::shared().string(commit.isMerge ? "git.mergeCommit" : "git.commit");
    out += " / " + commit.shortSha;
    if (!commit.tags.empty()) {
        out += " \xC2\xB7 tag: ";
        for (std::size_t i = 0; i < commit.tags.size(); ++i) out += (i ? ", " : "") + commit.tags[i];
    }
    return out;
}

std::string wipCounts(std::size_t files, std::int64_t add, std::int64_t del) {
    return std::to_string(files) + " files \xC2\xB7 +" + std::to_string(add) + " \xE2\x88\x92" + std::to_string(del);
}

std::string checkpointMeta(const gittree::Checkpoint& cp, gittree::Time now) {
    // An id shorter than eight characters is used whole.
    return relativeDate(cp.date, now) + " \xC2\xB7 " + cp.id.substr(0, 8);
}

const QColor& tagYellow() {
    static const QColor c(255, 214, 10);
    return c;
}

const QColor& deletionRed() {
    static const QColor c(255, 105, 97);
    return c;
}

QColor cardFill() { return TreeStyle::light() ? QColor(255, 255, 255) : QColor(36, 36, 40); }

QColor canvasBackground() {
    if (TreeStyle::light()) return QColor(245, 245, 247);
    // Only the dark look takes the terminal's own background; the light one is fixed above.
    return QColor::fromRgb(ThemeStore::shared().current().background);
}

}  // namespace tarnwick::gitcanvas
