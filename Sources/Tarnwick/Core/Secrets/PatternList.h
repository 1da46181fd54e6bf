#pragma once
// Fixed regular-expression lists shared by the secret, safety and failure
// rules, and the text helpers they agree on. Lists are compiled once per
// process by their owners (function-local statics); a pattern that does not
// compile is left out. Any thread.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <QRegularExpression>
#include <QString>

namespace tarnwick {

// Unicode properties on, so "\s", "\b" and "(?i)" cover Unicode text and
// line breaks; nothing else is set (matching stays case-sensitive).
QRegularExpression compilePattern(const QString& source);
std::vector<QRegularExpression> compilePatterns(std::initializer_list<const char*> sources);

// The first match of `pattern` anywhere in `text` has a match (an invalid
// pattern never matches).
bool searchAny(const std::vector<QRegularExpression>& patterns, const QString& text);

// Spaces and tabs (the Unicode space separators and U+0009) removed from both
// ends; line breaks stay.
QString trimHorizontal(const QString& text);
std::string trimHorizontal(std::string_view text);

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string utf8(const QString& text) { return text.toStdString(); }

// The user's home folder as redaction replaces it: trailing slashes dropped;
// empty (nothing replaced) when it is "/" or unknown, which would otherwise
// turn every slash into "~".
std::string redactableHome(std::string_view home);

}  // namespace tarnwick
