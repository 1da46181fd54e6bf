#include "Ansiloom/Terminal/TerminalDelegate.h"

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

void TerminalDelegate::setForegroundColor(Terminal& source, const Color& color) { source.setForegroundColor(color); }

void TerminalDelegate::setBackgroundColor(Terminal& source, const Color& color) { source.setBackgroundColor(color); }

void TerminalDelegate::setCursorColor(Terminal& source, const std::optional<Color>& color) {
    source.setCursorColor(color);
}

std::pair<Color, Color> TerminalDelegate::getColors(Terminal& source) {
    return {source.foregroundColor(), source.backgroundColor()};
}

}  // namespace ansiloom
