#include "Tarnwick/Core/Codex/CodexQuestionScreen.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <mutex>

namespace tarnwick::CodexQuestionScreen {
namespace {

// How far above the footer a question may start.
constexpr int kQuestionSearchRows = 40;

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string u(const QString& s) { return s.toStdString(); }

bool isSpaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

std::string trim(std::string_view s) {
    QString t = q(s);
    qsizetype b = 0, e = t.size();
    while (b < e && isSpaceOrTab(t[b])) ++b;
    while (e > b && isSpaceOrTab(t[e - 1])) --e;
    return u(t.mid(b, e - b));
}

std::string lower(std::string_view s) { return u(q(s).toLower()); }
bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

constexpr std::string_view kMark = "› ";

bool dropMark(std::string& row) {
    if (!startsWith(row, kMark)) return false;
    row.erase(0, kMark.size());
    return true;
}

// Older footer: "enter submit … skip"; 0.172-style footer: "enter to submit".
bool isEditorFooter(std::string_view line) {
    const std::string l = lower(line);
    if ((contains(l, "enter submit") || contains(l, "↵ submit")) && contains(l, "skip")) return true;
    return contains(l, "enter to submit");
}

bool isNavigationFooter(std::string_view line) {
    if (contains(line, " submit") && contains(line, "skip")) return true;
    return contains(line, "enter to submit");
}

// "k. label" optionally followed by a description column (two or more spaces).
bool optionRowMatches(const std::string& row, int number, const std::string& option) {
    const std::string head = std::to_string(number) + ". " + option;
    if (compact(row) == compact(head)) return true;
    return startsWith(row, head) && row.size() >= head.size() + 2 && row.compare(head.size(), 2, "  ") == 0;
}

bool isNoneOfTheAboveRow(const std::string& row, int number) {
    return startsWith(row, std::to_string(number) + ". None of the above");
}

// Placeholders of the free-text and notes rows.
bool isPlaceholder(std::string_view t) {
    return t == "Other" || t == "Other (write an answer)" || t == "Type your answer" ||
           t == "Type your answer (optional)" || t == "Add notes" || t == "Add notes (optional)";
}

}  // namespace

const std::vector<ArrowLabel>& arrowLabels() {
    static std::once_flag once;
    static std::vector<ArrowLabel> table;
    std::call_once(once, [] {
        const std::pair<const char*, int> mods[] = {{"⌥+", 3},     {"⌥", 3},  {"alt+", 3}, {"option+", 3},
                                                   {"shift+", 2}, {"⇧+", 2}, {"⇧", 2}};
        const std::pair<const char*, char> arrows[] = {{"↑", 'A'}, {"up", 'A'},    {"↓", 'B'}, {"down", 'B'},
                                                       {"→", 'C'}, {"right", 'C'}, {"←", 'D'}, {"left", 'D'}};
        for (const auto& [m, n] : mods)
            for (const auto& [a, f] : arrows)
                table.push_back({std::string(m) + a, std::string("\x1b[1;") + std::to_string(n) + f});
        std::stable_sort(table.begin(), table.end(), [](const ArrowLabel& a, const ArrowLabel& b) {
            return q(a.label).toUcs4().size() > q(b.label).toUcs4().size();
        });
    });
    return table;
}

std::string compact(std::string_view text) {
    const QString s = q(text);
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (!c.isSpace()) out += c;
    return u(out);
}

std::optional<Editor> editor(const ScreenLines& lines, std::string_view question,
                             const std::vector<std::string>& options) {
    int f = -1;
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
        if (isEditorFooter(lines[i])) {
            f = i;
            break;
        }
    if (f < 0) return std::nullopt;
    const std::string cq = compact(question);
    if (cq.empty()) return std::nullopt;
    int e = -1;
    for (int s = std::max(0, f - kQuestionSearchRows); s < f; ++s) {
        std::string acc;
        for (int r = s; r < f; ++r) {
            acc += compact(lines[r]);
            if (acc == cq) {
                e = r;
                break;
            }
            if (acc.size() >= cq.size()) break;
        }
    }
    if (e < 0) return std::nullopt;
    std::vector<std::string> rows;
    for (int r = e + 1; r < f; ++r) {
        std::string t = trim(lines[r]);
        if (!t.empty()) rows.push_back(std::move(t));
    }
    Editor ed;
    const int n = static_cast<int>(options.size());
    if (n == 0) {
        if (rows.size() != 1) return std::nullopt;
        std::string rest = rows[0];
        dropMark(rest);
        ed.textOnly = true;
        ed.typedText = isPlaceholder(rest) ? std::string() : rest;
        return ed;
    }
    if (static_cast<int>(rows.size()) < n) return std::nullopt;
    std::optional<int> marked;
    for (int k = 0; k < n; ++k) {
        std::string row = rows[k];
        if (dropMark(row)) marked = k;
        if (!optionRowMatches(row, k + 1, options[k])) return std::nullopt;
    }
    const std::string number = std::to_string(n + 1) + ". ";
    if (static_cast<int>(rows.size()) == n) {
        // Newer screen, no free answer allowed.
        if (!marked) return std::nullopt;
        ed.highlighted = *marked;
        ed.hasFreeRow = false;
        ed.notesLayout = true;
        return ed;
    }
    std::string freeRow = rows[n];
    const bool freeMarked = dropMark(freeRow);
    if (!startsWith(freeRow, number) || (!freeMarked && !marked)) return std::nullopt;
    ed.highlighted = freeMarked ? n : *marked;
    if (isNoneOfTheAboveRow(freeRow, n + 1)) {
        // Notes are typed on a row below it, if any.
        ed.notesLayout = true;
        if (rows.size() > static_cast<std::size_t>(n) + 2) return std::nullopt;
        if (rows.size() == static_cast<std::size_t>(n) + 2) {
            std::string notes = rows[n + 1];
            dropMark(notes);
            if (!isPlaceholder(notes)) ed.typedText = notes;
        }
        return ed;
    }
    if (rows.size() != static_cast<std::size_t>(n) + 1) return std::nullopt;
    const std::string rest = freeRow.substr(number.size());
    ed.typedText = (rest == "Other" || rest == "Other (write an answer)") ? std::string() : rest;
    return ed;
}

std::optional<std::string> key(std::string_view labeled, std::string_view in) {
    for (const ArrowLabel& a : arrowLabels())
        if (contains(in, a.label + std::string(labeled))) return a.bytes;
    return std::nullopt;
}

std::optional<std::string> navigation(const ScreenLines& lines, bool backward) {
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
        if (!isNavigationFooter(lines[i])) continue;
        std::string joined;
        for (int r = i; r < std::min<int>(i + 4, static_cast<int>(lines.size())); ++r) joined += lines[r];
        const std::string text = lower(compact(joined));
        if (auto k = key(backward ? "prevquestion" : "nextquestion", text)) return k;
        // Newer footers: "←/→ to navigate questions", "^p / ^n change question".
        if (contains(text, "←/→tonavigatequestions")) return std::string(backward ? "\x1b[D" : "\x1b[C");
        if (contains(text, "^p/^nchangequestion")) return std::string(backward ? "\x10" : "\x0e");
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<long long> pendingCount(const ScreenLines& lines) {
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
        if (!contains(lines[i], "Queued follow-up inputs")) continue;
        for (int r = i + 1; r <= i + 3 && r < static_cast<int>(lines.size()); ++r) {
            const QStringList words = q(lines[r]).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (words.size() < 3 || words[0] != QStringLiteral("?")) continue;
            if (words[2] != QStringLiteral("question") && words[2] != QStringLiteral("questions")) continue;
            bool ok = false;
            const QString& w = words[1];
            // Digits only after an optional sign (toLongLong also takes spaces).
            const qsizetype digitsFrom = (w.startsWith(u'+') || w.startsWith(u'-')) ? 1 : 0;
            if (w.size() <= digitsFrom) continue;
            if (!std::all_of(w.begin() + digitsFrom, w.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                continue;
            const long long v = w.toLongLong(&ok);
            if (ok) return v;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> openKey(const ScreenLines& lines) {
    if (!pendingCount(lines)) return std::nullopt;
    const int n = static_cast<int>(lines.size());
    for (int i = n - 1; i >= std::max(0, n - 12); --i) {
        const std::string t = lower(compact(lines[i]));
        if (t.size() >= 8 && t.compare(t.size() - 8, 8, "toanswer") == 0)
            if (auto k = key("toanswer", t)) return k;
    }
    return std::nullopt;
}

bool questionFooterShown(const ScreenLines& lines, int depth) {
    const int n = static_cast<int>(lines.size());
    for (int i = std::max(0, n - depth); i < n; ++i)
        if (isNavigationFooter(lines[i])) return true;
    return false;
}

}  // namespace tarnwick::CodexQuestionScreen
