/*
 * Judges whether the agent's last message asks something by narrowing the screen in steps:
 * messageRegion takes the rows above the input line, messageTail the last few of those with text,
 * and endsWithQuestion tests how each one ends. One match is enough, so a question followed by a
 * short closing line still counts.
 */
#include "Tarnwick/Core/Suggest/QuestionDetector.h"

#include <algorithm>

#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/Grid/LineText.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"

namespace tarnwick {

namespace {

// Without an input line the bottom rows are the agent's status area.
constexpr int statusRowsWithoutInput = 4;
constexpr std::size_t tailLines = 3;

constexpr std::u32string_view marks = U"?\uFF1F";
// Trimmed off before the last character is judged, so a quoted or bracketed question still shows
// its mark: "(Ready?)" is tested as "(Ready?".
constexpr std::u32string_view closers = U" \u300D\u300F\u201D\"')\uFF09]\u3011";
constexpr std::u32string_view borders =
    U"\u2500\u2501\u2502\u2503\u256D\u256E\u2570\u256F\u250C\u2510\u2514\u2518\u251C\u2524\u2581\u2594"
    U"\u2550\u2551\u2554\u2557\u255A\u255D";

constexpr std::string_view questionEndings[] = {"ますか",       "ましょうか", "でしょうか", "ですか",
                                                "いかがですか", "까요",       "나요",       "습니까",
                                                "吗",           "呢",         "嗎"};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool QuestionDetector::isBorderOrEmpty(std::string_view line) {
    const std::u32string scalars = ansiloom::utf8ToScalars(linetext::trimWhite(line));
    // all_of is true for no characters, which is how an empty line passes. Spaces between two
    // borders are not in the set, so an empty box row with both sides drawn does not.
    return std::all_of(scalars.begin(), scalars.end(),
                       [](char32_t c) { return borders.find(c) != std::u32string_view::npos; });
}

ScreenLines QuestionDetector::messageRegion(const ScreenLines& lines, AgentKind kind) {
    const int count = static_cast<int>(lines.size());
    // On a 24-row screen without an input line the region is the first 20 rows; with 4 rows or
    // fewer, max holds the index at 0 and the region is empty.
    const int input =
        PromptBoxDetector::inputLineIndex(lines, kind).value_or(std::max(0, count - statusRowsWithoutInput));
    ScreenLines region(lines.begin(), lines.begin() + input);
    while (!region.empty() && isBorderOrEmpty(region.back())) region.pop_back();
    return region;
}

ScreenLines QuestionDetector::messageTail(const ScreenLines& lines, AgentKind kind) {
    ScreenLines kept;
    for (const std::string& line : messageRegion(lines, kind)) {
        const std::string_view trimmed = linetext::trimWhite(line);
        // Copied, because trimmed points into a temporary region that is gone after the loop.
        if (!trimmed.empty()) kept.emplace_back(trimmed);
    }
    if (kept.size() > tailLines) kept.erase(kept.begin(), kept.end() - tailLines);
    return kept;
}

bool QuestionDetector::endsWithQuestion(const ScreenLines& lines, AgentKind kind) {
    for (const std::string& line : messageTail(lines, kind)) {
        std::string_view text = linetext::trimSet(line, closers);
        if (text.empty()) continue;
        if (marks.find(linetext::lastScalar(text)) != std::u32string_view::npos) return true;
        // A full stop may follow a question ending, and "ですか。" would not match "ですか" with it in
        // place.
        if (endsWith(text, "。")) text.remove_suffix(std::string_view("。").size());
        for (std::string_view ending : questionEndings)
            if (endsWith(text, ending)) return true;
    }
    return false;
}

}  // namespace tarnwick
