/*
 * Adds one line of text to `calls` for each recorded event or query, in order of arrival, so a
 * whole run can be compared as one string. Queries write their line first and then answer: most
 * from the fields, getColors from the base class, and windowCommand always with nothing.
 */
#include "Ansiloom/Terminal/RecordingDelegate.h"

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

std::string RecordingDelegate::trace() const {
    std::string s;
    for (const auto& c : calls) s += c + "\n";
    return s;
}

void RecordingDelegate::handle(Terminal&, TerminalEvent&& event) {
    const EventFamily family = eventFamily(event);
    if (!recordMotion && (family == EventFamily::linefeed || family == EventFamily::scrolled)) return;
    calls.push_back(describe(event));
}

bool RecordingDelegate::isProcessTrusted(Terminal&) {
    calls.push_back(std::string("isProcessTrusted ") + (trusted ? "yes" : "no"));
    return trusted;
}
std::optional<PixelSize> RecordingDelegate::cellSizeInPixels(Terminal&) {
    calls.push_back("cellSizeInPixels");
    return cellSize;
}
std::pair<Color, Color> RecordingDelegate::getColors(Terminal& source) {
    calls.push_back("getColors");
    return TerminalQueries::getColors(source);
}
std::optional<std::vector<std::uint8_t>> RecordingDelegate::clipboardRead(Terminal&) {
    calls.push_back("clipboardRead");
    return clipboard;
}
std::optional<std::vector<std::uint8_t>> RecordingDelegate::windowCommand(
    Terminal&, const WindowManipulationCommand& command) {
    // The kind is written as its enum number, so renumbering that enum changes the traces. A
    // command of kind 2 with 80 and 24 gives "windowCommand 2 80 24".
    calls.push_back("windowCommand " + std::to_string(static_cast<int>(command.kind)) + " " +
                    std::to_string(command.a) + " " + std::to_string(command.b));
    return std::nullopt;
}

}  // namespace ansiloom
