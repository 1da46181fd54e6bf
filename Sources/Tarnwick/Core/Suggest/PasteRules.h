#pragma once
// What a paste or a drop types, decided from the text alone: whether a
// pasted text needs the user's word first and how it is shown then, the
// quoted paths of dropped files, and titles cut to a number of
// user-perceived characters. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace tarnwick::paste {

// Characters of the text shown in the question before it is cut.
inline constexpr int previewCharacters = 200;

// A line feed, a carriage return and line feed, or a lone carriage return:
// a shell runs the line at each of them, so each counts.
bool hasLineBreak(std::string_view text);
// The pieces of the text split at its line breaks; a final break adds an
// empty last line.
int lineCount(std::string_view text);
// The text's first `limit` grapheme clusters followed by "…" when it has
// more, else the whole text.
QString truncated(const QString& text, int limit);
// Each path in single quotes (a quote inside as '\''), joined by one space,
// nothing after the last. None when there are no paths, or when a path holds
// a control character: a line feed inside quotes still ends the line for a
// program that reads lines.
std::optional<std::string> droppedPathsText(const std::vector<std::string>& paths);

}  // namespace tarnwick::paste
