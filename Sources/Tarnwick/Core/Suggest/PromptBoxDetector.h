#pragma once
// Reads an agent's input line off the screen: Claude Code's prompt box (and
// Gemini CLI's, which looks the same), the Codex composer, the hint that one
// more key press exits, the stash notice and the Codex footer. Pure functions
// over screen lines (GridText), no state; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Grid/GridText.h"

namespace tarnwick {

class PromptBoxDetector {
public:
    PromptBoxDetector() = delete;

    struct Box {
        bool isEmpty = false;  // no text, or only the agent's placeholder
        bool operator==(const Box&) const = default;
    };

    // Nothing when no input line is among the last 8 lines.
    static std::optional<Box> probe(const ScreenLines& lines, AgentKind kind);
    // The text typed into the input line; the Codex placeholder reads "".
    static std::optional<std::string> content(const ScreenLines& lines, AgentKind kind);
    // The index in `lines` of the input line.
    static std::optional<int> inputLineIndex(const ScreenLines& lines, AgentKind kind);

    static bool claudeStashVisible(const ScreenLines& lines);
    // `key` is the letter after "Ctrl-"; without one, D and C are both looked for.
    static bool exitHintVisible(const ScreenLines& lines, std::optional<char> key = std::nullopt);
    static bool codexComposerVisible(const ScreenLines& lines);
    // True: an empty composer above Codex's footer; false: busy or typed
    // into; nothing: the screen does not tell.
    static std::optional<bool> codexComposerEmpty(const ScreenLines& lines);
    static bool codexLooksFooter(std::string_view line);
    // Without the list of agents Claude Code shows below its box when its
    // top entry is "main".
    static ScreenLines droppingClaudeAgentPanel(const ScreenLines& lines);
    // The line without Codex's spinner glyphs (Braille patterns).
    static std::string stripCodexSparkles(std::string_view line);

    // The content of one input line (already trimmed of white space), or
    // nothing when the line is not an input line of this agent.
    static std::optional<std::string> inputContent(std::string_view line, AgentKind kind);

    static constexpr std::string_view codexPlaceholder = "Ask Codex to do anything";
};

}  // namespace tarnwick
