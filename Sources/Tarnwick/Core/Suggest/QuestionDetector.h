#pragma once
// Decides whether the agent's last message above its input line ends with a
// question (English, Japanese, Korean or Chinese), for a suggested reply.
// Pure; any thread.

#include <string_view>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Grid/GridText.h"

namespace tarnwick {

class QuestionDetector {
public:
    QuestionDetector() = delete;

    // The last (up to 3) non-empty lines of the message, trimmed.
    static ScreenLines messageTail(const ScreenLines& lines, AgentKind kind);
    static bool endsWithQuestion(const ScreenLines& lines, AgentKind kind);

    // True for an empty line or one drawn only of box borders.
    static bool isBorderOrEmpty(std::string_view line);
    // The lines above the input line, without the box's top edge and blank rows.
    static ScreenLines messageRegion(const ScreenLines& lines, AgentKind kind);
};

}  // namespace tarnwick
