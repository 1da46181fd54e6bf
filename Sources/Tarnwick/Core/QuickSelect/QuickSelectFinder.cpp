#include "Tarnwick/Core/QuickSelect/QuickSelectFinder.h"

#include <algorithm>
#include <array>

#include <QRegularExpression>
#include <QString>

#include "Ansiloom/Unicode/Utf8.h"

namespace tarnwick::quickselect {

namespace {

enum Pattern : std::size_t { url, path, ipv4, uuid, hash };

// Earlier patterns win a character: a path inside an address and an
// address inside a path are not second tokens, nor are a UUID's groups.
// The engine bounds its own backtracking, so a screen-long run of path
// characters costs time, never the stack.
const std::vector<QRegularExpression>& patterns() {
    static const std::vector<QRegularExpression> compiled = [] {
        static constexpr std::array<const char*, 5> sources = {
            R"(https?://[^\s"'()\[\]<>]+)",
            R"((?:~|\.{1,2})?/[A-Za-z0-9._%+@=,\-/]+)",
            R"(\b\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?\b)",
            R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)",
            R"(\b[0-9a-f]{7,40}\b)",
        };
        std::vector<QRegularExpression> out;
        for (const char* source : sources) {
            QRegularExpression re(QString::fromLatin1(source));
            // A pattern that does not compile is left out; its slot stays so
            // the indexes keep their meaning.
            if (!re.isValid()) re = QRegularExpression();
            out.push_back(std::move(re));
        }
        return out;
    }();
    return compiled;
}

bool trailingPunctuation(QChar c) {
    return c == u')' || c == u'.' || c == u',' || c == u';' || c == u':' || c == u'\'' || c == u'"';
}

// A cell as one UTF-16 unit for matching, so a character's index is its
// column whatever the cell holds: its first code point, or a stand-in for
// one outside the basic plane.
QChar matchChar(const std::string& cell) {
    const std::u32string scalars = ansiloom::utf8ToScalars(cell);
    if (scalars.empty()) return u' ';
    const char32_t c = scalars.front();
    return c < 0x10000 && !(c >= 0xD800 && c < 0xE000) ? QChar(static_cast<char16_t>(c)) : QChar(0xFFFD);
}

struct Token {
    int row;
    int startCol;
    int endCol;
    std::string text;
};

// One logical line: its cells (rows joined) and its first row.
void scanLine(const std::vector<std::string>& cells, int firstRow, int cols, std::vector<Token>& out) {
    QString text;
    text.reserve(static_cast<qsizetype>(cells.size()));
    for (const std::string& cell : cells) text.append(matchChar(cell));
    std::vector<bool> claimed(cells.size(), false);
    const auto& compiled = patterns();
    for (std::size_t index = 0; index < compiled.size(); ++index) {
        if (compiled[index].pattern().isEmpty()) continue;
        for (auto it = compiled[index].globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const auto p = static_cast<std::size_t>(match.capturedStart());
            auto n = static_cast<std::size_t>(match.capturedLength());
            while (n > 0 && trailingPunctuation(text[static_cast<qsizetype>(p + n - 1)])) --n;
            if (n < 4) continue;
            const QStringView token = QStringView(text).mid(static_cast<qsizetype>(p), static_cast<qsizetype>(n));
            if (index == hash && (std::none_of(token.begin(), token.end(), [](QChar c) { return c.isDigit(); }) ||
                                  std::none_of(token.begin(), token.end(), [](QChar c) { return c.isLetter(); })))
                continue;
            if (p + n > claimed.size()) continue;
            if (std::any_of(claimed.begin() + static_cast<std::ptrdiff_t>(p),
                            claimed.begin() + static_cast<std::ptrdiff_t>(p + n), [](bool b) { return b; }))
                continue;
            std::fill(claimed.begin() + static_cast<std::ptrdiff_t>(p),
                      claimed.begin() + static_cast<std::ptrdiff_t>(p + n), true);
            std::string tokenText;
            for (std::size_t i = p; i < p + n; ++i) tokenText += cells[i];
            const int start = static_cast<int>(p) % cols;
            // A token that wraps is highlighted on its first row only.
            out.push_back({firstRow + static_cast<int>(p) / cols, start, std::min(start + static_cast<int>(n), cols),
                           std::move(tokenText)});
        }
    }
}

}  // namespace

std::vector<std::string> labelsFor(std::size_t n) {
    std::vector<std::string> out;
    out.reserve(n);
    const std::size_t k = labelChars.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (n <= k)
            out.emplace_back(1, labelChars[i]);
        else
            out.push_back(std::string{labelChars[(i / k) % k], labelChars[i % k]});
    }
    return out;
}

std::vector<Hit> findHits(std::span<const Row> rows, int cols) {
    if (cols <= 0) return {};
    std::vector<Token> tokens;
    std::size_t v = 0;
    while (v < rows.size()) {
        std::vector<std::string> cells;
        const int first = static_cast<int>(v);
        do {
            std::vector<std::string> row = rows[v].cells;
            row.resize(static_cast<std::size_t>(cols), " ");
            for (std::string& cell : row)
                if (cell.empty()) cell = " ";
            cells.insert(cells.end(), row.begin(), row.end());
            ++v;
        } while (v < rows.size() && rows[v].wrapped);
        scanLine(cells, first, cols, tokens);
    }
    std::stable_sort(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) {
        return a.row != b.row ? a.row < b.row : a.startCol < b.startCol;
    });
    if (tokens.size() > maxHits) tokens.resize(maxHits);
    const std::vector<std::string> labels = labelsFor(tokens.size());
    std::vector<Hit> hits;
    hits.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i)
        hits.push_back({labels[i], std::move(tokens[i].text), tokens[i].row, tokens[i].startCol, tokens[i].endCol});
    return hits;
}

LetterStep typeLetter(std::span<const Hit> hits, std::string_view typed, char letter) {
    const std::string candidate = std::string(typed) + letter;
    bool any = false;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (!hits[i].label.starts_with(candidate)) continue;
        if (hits[i].label == candidate) return {LetterStep::Kind::commit, {}, i};
        any = true;
    }
    if (!any) return {};
    return {LetterStep::Kind::narrowed, candidate, std::nullopt};
}

}  // namespace tarnwick::quickselect
