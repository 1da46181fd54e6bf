/*
 * Reads the bottom rows of a terminal screen to tell whether a Codex turn is running or its
 * composer is waiting for input. Both answers start from the lowest row that begins with "›";
 * without one, neither is true. isRunning looks at the row above it, while isIdle looks for signs
 * of a turn or question in all the rows. IdleTracker keeps the rows between calls and has to be
 * fed repeatedly, since it reports idle only after they have stopped changing.
 */
#include "Tarnwick/Core/Codex/CodexWorkingFooter.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>

#include "Tarnwick/Core/Codex/CodexQuestionScreen.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"

namespace tarnwick::CodexWorkingFooter {
namespace {

// Only the bottom rows can hold the status row, composer and footer.
constexpr int kBottomRows = 12;
constexpr auto kIdleFor = std::chrono::milliseconds(2000);

bool isSpaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

std::string trim(const QString& t) {
    qsizetype b = 0, e = t.size();
    while (b < e && isSpaceOrTab(t[b])) ++b;
    while (e > b && isSpaceOrTab(t[e - 1])) --e;
    return t.mid(b, e - b).toStdString();
}

// Spinner glyphs are Braille patterns: dropped, or (for the tracker) blanked
// so a frame change keeps the row's length.
std::vector<std::string> bottomRows(const ScreenLines& lines, bool blankSpinner) {
    std::vector<std::string> out;
    // The size test keeps the unsigned subtraction from wrapping on short screens. With 40 lines
    // the scan starts at index 28; with 5 it starts at 0.
    const std::size_t from = lines.size() > kBottomRows ? lines.size() - kBottomRows : 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (!blankSpinner) {
            out.push_back(trim(QString::fromStdString(PromptBoxDetector::stripCodexSparkles(lines[i]))));
            continue;
        }
        QString s;
        for (char32_t c : QString::fromStdString(lines[i]).toUcs4()) {
            if (c >= 0x2800 && c <= 0x28FF) c = U' ';
            s += QString::fromUcs4(&c, 1);
        }
        out.push_back(trim(s));
    }
    return out;
}

bool isComposer(const std::string& row) { return row.rfind("›", 0) == 0; }

std::optional<std::size_t> lastComposer(const std::vector<std::string>& rows) {
    for (std::size_t i = rows.size(); i-- > 0;)
        if (isComposer(rows[i])) return i;
    return std::nullopt;
}

bool idleRows(const std::vector<std::string>& rows) {
    if (!lastComposer(rows)) return false;
    // A question's notes row starts with "›" too, and its footer no longer
    // names Esc: the turn is still waiting on the question.
    if (CodexQuestionScreen::questionFooterShown(rows, static_cast<int>(rows.size()))) return false;
    return std::none_of(rows.begin(), rows.end(),
                        [](const std::string& r) { return r.find("esc to interrupt") != std::string::npos; });
}

}  // namespace

// Matches rows such as "• Working (1m 5s • esc to interrupt)", with or without the leading glyph,
// and allows more text after a further "·". The anchors keep output that merely quotes the phrase
// within a longer line from matching.
const QRegularExpression& pattern() {
    static const QRegularExpression re(QStringLiteral(
        "^[•·∙◦●\u2801-\u28FF]?\\s*Working \\(\\d+[hms](?: \\d+[hms])* [•·] esc to interrupt\\)(?:\\s*·.*)?$"));
    return re;
}

bool isRunning(const ScreenLines& lines) {
    const auto rows = bottomRows(lines, false);
    const auto composer = lastComposer(rows);
    if (!composer) return false;
    // Only the nearest non-empty row above the composer decides; a status row further up, with
    // other text in between, does not count as running.
    for (std::size_t i = *composer; i-- > 0;) {
        if (rows[i].empty()) continue;
        return pattern().match(QString::fromStdString(rows[i])).hasMatch();
    }
    return false;
}

bool isIdle(const ScreenLines& lines) { return idleRows(bottomRows(lines, false)); }

bool IdleTracker::observe(const ScreenLines& lines, Clock::time_point now) {
    auto reset = [this] {
        previous.clear();
        since.reset();
        return false;
    };
    auto rows = bottomRows(lines, true);
    if (!idleRows(rows)) return reset();
    const std::size_t composer = *lastComposer(rows);
    if (composer + 1 == rows.size()) return reset();
    std::optional<std::size_t> footer;
    for (std::size_t i = rows.size(); i-- > composer + 1;)
        if (!rows[i].empty()) {
            footer = i;
            break;
        }
    if (!footer || !PromptBoxDetector::codexLooksFooter(rows[*footer])) return reset();
    // A changed row restarts the wait. Rows first seen at 0 ms give false at 1999 ms and true at
    // 2000 ms, so the first call after a change is false.
    if (!(rows == previous && since)) {
        previous = std::move(rows);
        since = now;
    }
    return now - *since >= kIdleFor;
}

}  // namespace tarnwick::CodexWorkingFooter
