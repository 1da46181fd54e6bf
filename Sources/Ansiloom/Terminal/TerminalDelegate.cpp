/*
 * Answers the colour query with the terminal's own colours, which needs Terminal's complete type.
 */
#include "Ansiloom/Terminal/TerminalDelegate.h"

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

std::pair<Color, Color> TerminalQueries::getColors(Terminal& source) {
    return {source.foregroundColor(), source.backgroundColor()};
}

}  // namespace ansiloom
