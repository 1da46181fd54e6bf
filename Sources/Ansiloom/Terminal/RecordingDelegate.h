#pragma once
// A TerminalDelegate that writes each event as its describe() line, for tests
// and tools that compare whole traces ("bell", "title \"x\"", "send 1b5b49").
// Queries are recorded too and answered from the fields below.

#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/TerminalDelegate.h"

namespace ansiloom {

class RecordingDelegate : public TerminalDelegate {
public:
    std::vector<std::string> calls;
    // Off by default: line feeds and scrolls would swamp most traces.
    bool recordMotion = false;
    // Answers to the queries; like any host, untrusting unless told.
    bool trusted = false;
    std::optional<std::vector<std::uint8_t>> clipboard;
    std::optional<PixelSize> cellSize;

    std::string trace() const;

    void handle(Terminal& source, TerminalEvent&& event) override;

    bool isProcessTrusted(Terminal&) override;
    std::optional<PixelSize> cellSizeInPixels(Terminal&) override;
    std::pair<Color, Color> getColors(Terminal& source) override;
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal&) override;
    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal&,
                                                           const WindowManipulationCommand& command) override;
};

}  // namespace ansiloom
