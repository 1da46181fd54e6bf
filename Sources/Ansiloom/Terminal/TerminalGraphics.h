#pragma once
// The terminal's side of inline images. The image code (Images/) sits above
// the terminal, so the terminal reaches it only through this interface; the
// one implementation is made by makeTerminalGraphics, defined there.
//
// Thread: every call comes from the thread that feeds the terminal, with the
// host lock held.

#include <memory>
#include <string_view>

#include "Ansiloom/Parser/DcsHandler.h"

namespace ansiloom {

class Terminal;

class TerminalGraphics {
public:
    virtual ~TerminalGraphics() = default;
    // One APC string whose command byte was "G"; `content` follows the "G".
    virtual void handleGraphicsCommand(std::string_view content) = 0;
    // The consumer of one DCS "q" string (sixel data).
    virtual std::unique_ptr<DcsHandler> makeSixelHandler() = 0;
    // Erase of the whole display, column-mode change, full reset.
    virtual void clearAllImages() = 0;
    // The alternate screen was entered, or left with the request to clear it.
    virtual void clearAlternateImages() = 0;
    // After a scroll of a buffer holding images.
    virtual void bufferScrolled() = 0;
};

std::unique_ptr<TerminalGraphics> makeTerminalGraphics(Terminal& terminal);

}  // namespace ansiloom
