#include "Tarnwick/Core/Secrets/SecretGuard.h"

#include <array>
#include <cmath>

#include "Tarnwick/Core/Secrets/PatternList.h"
#include "Tarnwick/Core/Secrets/SecretPatterns.h"

namespace tarnwick {

const std::vector<QRegularExpression>& SecretGuard::patterns() {
    static const std::vector<QRegularExpression> list = compilePatterns(
        {secretpatterns::openAIKey, secretpatterns::githubClassic, secretpatterns::githubFineGrained,
         secretpatterns::awsAccessKey, secretpatterns::slackToken, secretpatterns::jwt, secretpatterns::pemBegin,
         "(?i)bearer\\s+[A-Za-z0-9._-]{24,}", "(?i)(password|passwd|token|secret|api[_-]?key)\\s*[=:]\\s*\\S{6,}"});
    return list;
}

namespace {

// The nine as one alternation: the history import tests every line it reads,
// and one pass over a line is cheaper than nine. Each rule keeps its own
// group, so its "(?i)" stays inside it.
const QRegularExpression& anyPattern() {
    static const QRegularExpression combined = [] {
        QString source;
        for (const auto& re : SecretGuard::patterns())
            source += (source.isEmpty() ? QString() : QStringLiteral("|")) + QStringLiteral("(?:") + re.pattern() +
                      QStringLiteral(")");
        return compilePattern(source);
    }();
    return combined;
}

bool inKeyAlphabet(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '_' || c == '-';
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\'' || c == '"'; }

}  // namespace

bool SecretGuard::isHighEntropyToken(std::string_view token) {
    // Length first, then the alphabet, then counting: long prose costs only
    // the split. Any character outside the alphabet is one byte or more, so
    // the byte length decides exactly as the character count would.
    if (token.size() < minEntropyToken || token.size() > maxEntropyToken) return false;
    std::array<int, 128> counts{};
    for (char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (!inKeyAlphabet(byte)) return false;
        ++counts[byte];
    }
    const double n = static_cast<double>(token.size());
    double entropy = 0;
    for (int k : counts)
        if (k > 0) {
            const double p = k / n;
            entropy -= p * std::log2(p);
        }
    return entropy > entropyThreshold;
}

bool SecretGuard::containsHighEntropyToken(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSeparator(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        // A token glued to a line break is not judged (the break is outside
        // the alphabet).
        if (end > at && isHighEntropyToken(text.substr(at, end - at))) return true;
        at = end;
    }
    return false;
}

bool SecretGuard::suspectsSecret(std::string_view in) {
    if (in.empty()) return false;
    if (anyPattern().match(qs(in)).hasMatch()) return true;
    return containsHighEntropyToken(in);
}

}  // namespace tarnwick
