/*
 * Masks secrets in two passes: regular-expression rules first, then a scan that asks `SecretGuard`
 * about each remaining token. The plain form writes fixed placeholders, while the indexed form
 * numbers them and keeps the masked values in a map. Placeholder brackets are not ASCII and so lie
 * outside the key alphabet, which keeps the second pass from masking a placeholder again. Both
 * rule tables are built on first use, and a row that does not compile is left out.
 */
#include "Tarnwick/Core/Secrets/Redactor.h"

#include <functional>

#include "Tarnwick/Core/Secrets/PatternList.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/Secrets/SecretPatterns.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

namespace sp = secretpatterns;

// Order matters, since each rule runs on the text the earlier ones left: "secret=⟨jwt⟩" still
// matches the name-and-value rule and ends as "secret=⟨redacted⟩". The groups put back the words
// around a secret, so "password = hunter2" becomes "password = ⟨redacted⟩".
const std::vector<std::pair<QRegularExpression, QString>>& Redactor::replacements() {
    static const auto list = [] {
        const std::pair<const char*, const char*> rows[] = {
            {sp::openAIKey, "⟨token⟩"},
            {sp::githubClassic, "⟨token⟩"},
            {sp::githubFineGrained, "⟨token⟩"},
            {sp::awsAccessKey, "⟨token⟩"},
            {sp::slackToken, "⟨token⟩"},
            {sp::jwt, "⟨jwt⟩"},
            {sp::pemBlock, "⟨key⟩"},
            {sp::pemBegin, "⟨key⟩"},
            {"(?i)(bearer)\\s+[A-Za-z0-9._-]{24,}", "\\1 ⟨token⟩"},
            {"(?i)(password|passwd|token|secret|api[_-]?key)(\\s*[=:]\\s*)\\S+", "\\1\\2⟨redacted⟩"},
            {sp::hexRun, "⟨hex⟩"},
        };
        std::vector<std::pair<QRegularExpression, QString>> out;
        for (const auto& [source, replacement] : rows)
            if (auto re = compilePattern(QString::fromUtf8(source)); re.isValid())
                out.emplace_back(std::move(re), QString::fromUtf8(replacement));
        return out;
    }();
    return list;
}

// Group 0 masks the whole match. Group 1 masks only the value, so the "bearer" or "password="
// before it stays readable and out of the secret map.
const std::vector<std::pair<QRegularExpression, int>>& Redactor::indexedPatterns() {
    static const auto list = [] {
        const std::pair<const char*, int> rows[] = {
            {sp::openAIKey, 0},
            {sp::githubClassic, 0},
            {sp::githubFineGrained, 0},
            {sp::awsAccessKey, 0},
            {sp::slackToken, 0},
            {sp::jwt, 0},
            {"(?i)bearer\\s+([A-Za-z0-9._-]{24,})", 1},
            {"(?i)(?:password|passwd|token|secret|api[_-]?key)\\s*[=:]\\s*(\\S+)", 1},
            {sp::hexRun, 0},
        };
        std::vector<std::pair<QRegularExpression, int>> out;
        for (const auto& [source, group] : rows)
            if (auto re = compilePattern(QString::fromUtf8(source)); re.isValid())
                out.emplace_back(std::move(re), group);
        return out;
    }();
    return list;
}

namespace {

// Random-looking tokens no listed rule knows (a key of no known shape) are
// what the guard flags by entropy; leaving them would send exactly what the
// guard refuses. Line breaks split tokens here too, so a key at the start of
// a line is masked even though the guard does not judge it.
bool isTokenSeparator(char c) { return c == ' ' || c == '\t' || c == '\'' || c == '"' || c == '\n' || c == '\r'; }

// Separators are copied through unchanged, so spacing, quotes and line breaks survive. `mask` is
// called once per flagged token, from left to right, which the indexed form relies on for its
// numbering.
std::string maskRandomTokens(const std::string& text, const std::function<std::string(std::string_view)>& mask) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (isTokenSeparator(text[at])) {
            out.push_back(text[at++]);
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isTokenSeparator(text[end])) ++end;
        const std::string_view token(text.data() + at, end - at);
        if (SecretGuard::isHighEntropyToken(token))
            out += mask(token);
        else
            out.append(token);
        at = end;
    }
    return out;
}

std::string homeToTilde(std::string text, std::string_view rawHome) {
    const std::string home = redactableHome(rawHome);
    // An empty `home` would be found at every position without moving `at`, and the loop below
    // would never end.
    if (home.empty()) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(home, at)) != std::string::npos; at = hit + home.size()) {
        out.append(text, at, hit - at);
        out.push_back('~');
    }
    out.append(text, at);
    return out;
}

}  // namespace

std::string Redactor::redact(std::string_view text) { return redact(text, base::homeFolder()); }
Redactor::Indexed Redactor::redactIndexed(std::string_view text) { return redactIndexed(text, base::homeFolder()); }

std::string Redactor::redact(std::string_view text, std::string_view home) {
    QString current = qs(text);
    for (const auto& [re, replacement] : replacements()) current.replace(re, replacement);
    // The home folder first: a long path under a home with a random-looking
    // name would otherwise be judged a key as a whole and vanish.
    return maskRandomTokens(homeToTilde(utf8(current), home), [](std::string_view) { return std::string("⟨token⟩"); });
}

Redactor::Indexed Redactor::redactIndexed(std::string_view text, std::string_view home) {
    Indexed result;
    QString current = qs(text);
    int counter = 0;
    const QChar open(0x27E8), close(0x27E9);
    for (const auto& [re, group] : indexedPatterns()) {
        qsizetype from = 0;
        while (!current.isEmpty() && from <= current.size()) {
            const auto match = re.match(current, from);
            if (!match.hasMatch()) break;
            const QStringView whole = match.capturedView(0);
            // After a replacement the same rule matches its own result, and this check stops it
            // from looping. In "password=hunter2" the value at 9, length 7, becomes "⟨token:1⟩";
            // the next search matches all 18 characters, sees the brackets, moves `from` to 18 and
            // leaves the loop.
            if (whole.contains(open) || whole.contains(close)) {
                // Touches an earlier placeholder: look past it.
                from = match.capturedEnd(0);
                if (from >= current.size()) break;
                continue;
            }
            const qsizetype start = match.capturedStart(group);
            const qsizetype length = match.capturedLength(group);
            // An unmatched or empty group leaves nothing to replace, and searching again from the
            // same place would find the same match, so the rule ends here.
            if (start < 0 || length <= 0) break;
            const std::string placeholder = numberedPlaceholder(++counter);
            // Every hit gets its own number, so a value found twice has two entries. Numbers
            // follow the order of the rules, then the position in the text, so "⟨token:2⟩" can
            // stand before "⟨token:1⟩".
            result.secrets[placeholder] = utf8(current.mid(start, length));
            current.replace(start, length, qs(placeholder));
            // The replacement changed the length of the text, so the search starts over instead of
            // using old offsets.
            from = 0;
        }
    }
    // The counter carries on from the rules above, so no key in `secrets` is used twice.
    std::string masked = maskRandomTokens(utf8(current), [&](std::string_view token) {
        const std::string placeholder = numberedPlaceholder(++counter);
        result.secrets[placeholder] = std::string(token);
        return placeholder;
    });
    // Only the text is rewritten; the values already in `secrets` keep any home path in full.
    result.text = replaceHome(std::move(masked), home);
    return result;
}

std::string Redactor::replaceHome(std::string text, std::string_view home) {
    return homeToTilde(std::move(text), home);
}

}  // namespace tarnwick
