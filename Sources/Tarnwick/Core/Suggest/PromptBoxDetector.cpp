/*
 * Finds an agent's input line by testing the bottom rows of the screen, lowest first, with
 * inputContent, which knows the markers. probe, content and inputLineIndex all rest on that test;
 * the Codex composer checks search a taller tail themselves, and codexComposerEmpty also reads the
 * rows below the marker. For Claude the agent panel is cut off first, since its rows would
 * otherwise use up the few that are searched.
 */
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"

#include <algorithm>

#include "Tarnwick/Core/Grid/LineText.h"

namespace tarnwick {

namespace {

// The agents keep their input area at the bottom; look no further up.
constexpr std::size_t inputTail = 8;
// The composer checks look further up than inputTail, so they can find a composer that probe and
// content do not reach.
constexpr std::size_t codexTail = 16;

// Trimmed from both ends of input-line content: space, no-break space and the
// box's right border.
constexpr std::u32string_view padding = U" \u00A0\u2502";

constexpr std::string_view agentPanelGlyphs[] = {"\u23FA", "\u25EF", "\u25CF", "\u25CB"};

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps the length, so a text shorter than the prefix compares unequal instead of
    // being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

ScreenLines tail(const ScreenLines& lines, std::size_t n) {
    // The sizes are unsigned, so a short screen must not reach the subtraction: 20 lines with n 8
    // start at 12, while 5 lines start at 0.
    const std::size_t from = lines.size() > n ? lines.size() - n : 0;
    return ScreenLines(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

ScreenLines bottom(const ScreenLines& lines, AgentKind kind) {
    return tail(kind == AgentKind::claude ? PromptBoxDetector::droppingClaudeAgentPanel(lines) : lines,
                inputTail);
}

std::optional<std::string> lastInputContent(const ScreenLines& lines, AgentKind kind) {
    const ScreenLines part = bottom(lines, kind);
    // The lowest match wins, so an older prompt still on screen further up is ignored.
    for (auto it = part.rbegin(); it != part.rend(); ++it)
        if (auto found = PromptBoxDetector::inputContent(linetext::trimWhite(*it), kind)) return found;
    return std::nullopt;
}

bool beginsWithPanelGlyph(std::string_view trimmed) {
    return std::any_of(std::begin(agentPanelGlyphs), std::end(agentPanelGlyphs),
                       [&](std::string_view glyph) { return startsWith(trimmed, glyph); });
}

}  // namespace

std::string PromptBoxDetector::stripCodexSparkles(std::string_view line) {
    // U+2800..U+28FF encode as E2 A0..A3 xx.
    auto isSparkle = [&](std::size_t i) {
        // The mask clears the two low bits, so A0 to A3 pass and A4 does not. The byte after i is
        // read unchecked; the caller first makes sure that three bytes remain.
        return static_cast<std::uint8_t>(line[i]) == 0xE2 &&
               (static_cast<std::uint8_t>(line[i + 1]) & 0xFC) == 0xA0;
    };
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        if (i + 3 <= line.size() && isSparkle(i)) {
            i += 3;
            continue;
        }
        // Copying single bytes cannot put the scan out of step: in valid UTF-8, E2 only ever
        // starts a character, so the test never matches in the middle of one.
        out += line[i++];
    }
    return out;
}

std::optional<std::string> PromptBoxDetector::inputContent(std::string_view line, AgentKind kind) {
    if (kind == AgentKind::codex) {
        // Held in a named string because text and rest are views into it; what is returned is a
        // copy.
        const std::string stripped = stripCodexSparkles(line);
        std::string_view text = linetext::trimWhite(stripped);
        for (std::string_view marker : {std::string_view("\u258C"), std::string_view("\u203A")}) {
            if (!startsWith(text, marker)) continue;
            const std::string_view rest = linetext::trimSet(text.substr(marker.size()), padding);
            if (rest == codexPlaceholder) return std::string();
            return std::string(rest);
        }
        return std::nullopt;
    }
    std::string_view rest;
    if (startsWith(line, "\u2502 >") || startsWith(line, "\u2502 \u276F")) {
        // These are byte counts in UTF-8: the border takes 3 and the space 1, then ">" takes 1
        // more (5) or "❯" 3 more (7).
        rest = line.substr(startsWith(line, "\u2502 >") ? 5 : 7);
    } else if (startsWith(line, "\u276F")) {
        rest = line.substr(3);
    } else {
        return std::nullopt;
    }
    return std::string(linetext::trimSet(rest, padding));
}

std::optional<PromptBoxDetector::Box> PromptBoxDetector::probe(const ScreenLines& lines, AgentKind kind) {
    const auto found = lastInputContent(lines, kind);
    // An input line that is found but empty gives a Box with isEmpty set; only a missing line
    // gives nothing.
    if (!found) return std::nullopt;
    return Box{.isEmpty = found->empty()};
}

std::optional<std::string> PromptBoxDetector::content(const ScreenLines& lines, AgentKind kind) {
    return lastInputContent(lines, kind);
}

std::optional<int> PromptBoxDetector::inputLineIndex(const ScreenLines& lines, AgentKind kind) {
    // Only the count comes from the shortened list. The panel is cut from the end, so an index
    // below n names the same row in the caller's full list.
    const int n =
        static_cast<int>(kind == AgentKind::claude ? droppingClaudeAgentPanel(lines).size() : lines.size());
    const int lowest = std::max(0, n - static_cast<int>(inputTail));
    for (int i = n - 1; i >= lowest; --i)
        if (inputContent(linetext::trimWhite(lines[static_cast<std::size_t>(i)]), kind)) return i;
    return std::nullopt;
}

bool PromptBoxDetector::claudeStashVisible(const ScreenLines& lines) {
    const auto index = inputLineIndex(lines, AgentKind::claude);
    // The notice is searched for only in the rows below the input line, so the same word in a
    // message or in the typed text does not count.
    if (!index || *index + 1 >= static_cast<int>(lines.size())) return false;
    return std::any_of(lines.begin() + *index + 1, lines.end(),
                       [](const std::string& line) { return contains(line, "stashed"); });
}

bool PromptBoxDetector::exitHintVisible(const ScreenLines& lines, std::optional<char> key) {
    std::string keys = key ? std::string(1, *key) : std::string("DC");
    // No agent kind is given here, so the panel is cut whatever the agent; a screen without one
    // comes back as it was.
    const ScreenLines part = tail(droppingClaudeAgentPanel(lines), inputTail);
    for (char k : keys) {
        const std::string hint = std::string("Press Ctrl-") + k + " again to exit";
        for (const std::string& line : part)
            if (contains(line, hint)) return true;
    }
    return false;
}

bool PromptBoxDetector::codexComposerVisible(const ScreenLines& lines) {
    for (const std::string& line : tail(lines, codexTail))
        if (startsWith(linetext::trimWhite(stripCodexSparkles(line)), "\u203A")) return true;
    return false;
}

// Checks in turn for the busy hint, the lowest composer row, its text, a blank row below it and
// then the footer. Rows that contradict an empty composer give false, and rows that are missing
// give nothing. For example "›", "" and "? for shortcuts" give true, while the first two alone
// give nothing.
std::optional<bool> PromptBoxDetector::codexComposerEmpty(const ScreenLines& lines) {
    ScreenLines part = tail(lines, codexTail);
    // Done before any comparison, so a spinner glyph can neither hide the marker at the start of a
    // row nor split the busy hint.
    for (std::string& line : part) line = stripCodexSparkles(line);
    for (const std::string& line : part)
        if (contains(line, "esc to interrupt")) return false;
    int composer = -1;
    for (int i = static_cast<int>(part.size()) - 1; i >= 0; --i) {
        if (startsWith(linetext::trimWhite(part[static_cast<std::size_t>(i)]), "\u203A")) {
            composer = i;
            break;
        }
    }
    if (composer < 0) return std::nullopt;
    const std::string_view trimmed = linetext::trimWhite(part[static_cast<std::size_t>(composer)]);
    // The marker is 3 bytes long in UTF-8.
    const std::string_view rest = linetext::trimSet(trimmed.substr(3), padding);
    if (!rest.empty() && rest != codexPlaceholder) return false;
    const int count = static_cast<int>(part.size());
    if (composer == count - 1) return std::nullopt;
    // Text directly under the marker row is taken as more input, so the composer does not count as
    // empty.
    if (!linetext::isBlank(part[static_cast<std::size_t>(composer + 1)])) return false;
    int next = composer + 2;
    while (next < count && linetext::isBlank(part[static_cast<std::size_t>(next)])) ++next;
    if (next >= count) return std::nullopt;
    return codexLooksFooter(linetext::trimWhite(part[static_cast<std::size_t>(next)]));
}

bool PromptBoxDetector::codexLooksFooter(std::string_view line) {
    // The middle dot may stand anywhere in the line, so this suits a row already known to lie
    // below the composer, not a search over the whole screen.
    return line == "? for shortcuts" || startsWith(line, "Press Ctrl-") || contains(line, " \u00B7 ") ||
           line == "esc again to edit previous message";
}

ScreenLines PromptBoxDetector::droppingClaudeAgentPanel(const ScreenLines& lines) {
    // Climbs from the last row for as long as rows begin with a panel glyph. If the last row has
    // none, top never moves and the lines are returned unchanged.
    std::size_t top = lines.size();
    while (top > 0 && beginsWithPanelGlyph(linetext::trimWhite(lines[top - 1]))) --top;
    if (top == lines.size()) return lines;
    std::string_view entry = linetext::trimWhite(lines[top]);
    // Takes off the glyph as a whole cluster, then the space after it, so "⏺ main" leaves "main".
    // Without the test on that word, message rows at the bottom that begin with such a glyph would
    // be cut as well.
    entry = linetext::trimWhite(entry.substr(linetext::firstClusterLength(entry)));
    if (!startsWith(entry, "main")) return lines;
    while (top > 0 && linetext::isBlank(lines[top - 1])) --top;
    // By now top has also passed the blank rows above the panel, so they do not use up part of the
    // searched tail.
    return ScreenLines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(top));
}

}  // namespace tarnwick
