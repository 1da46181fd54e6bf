/*
 * Compiles the pattern lists, searches them, and trims text for the rules that use them. Patterns
 * and text are both handled as QString, so UTF-8 input is converted on the way in and, for
 * trimming, back again. Nothing here keeps state between calls.
 */
#include "Tarnwick/Core/Secrets/PatternList.h"

namespace tarnwick {

QRegularExpression compilePattern(const QString& source) {
    return QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption);
}

std::vector<QRegularExpression> compilePatterns(std::initializer_list<const char*> sources) {
    std::vector<QRegularExpression> out;
    for (const char* source : sources) {
        auto re = compilePattern(QString::fromUtf8(source));
        // A dropped pattern moves later ones down, so an index in the result need not match the
        // source list.
        if (re.isValid()) out.push_back(std::move(re));
    }
    return out;
}

bool searchAny(const std::vector<QRegularExpression>& patterns, const QString& text) {
    for (const auto& re : patterns)
        if (re.match(text).hasMatch()) return true;
    return false;
}

namespace {
// The category takes in U+00A0 and U+3000 but not the line separator U+2028.
bool horizontal(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }
}  // namespace

QString trimHorizontal(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && horizontal(text[begin])) ++begin;
    while (end > begin && horizontal(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

std::string trimHorizontal(std::string_view text) { return utf8(trimHorizontal(qs(text))); }

std::string redactableHome(std::string_view home) {
    std::string out(home);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace tarnwick
