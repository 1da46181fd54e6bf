#pragma once
// Streaming removal of control and escape sequences from pane output, with
// line ends normalised to LF: chunks of any size, sequences and UTF-8
// characters split across chunks. A plain value, no input or output.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

class AnsiStripper {
public:
    // Strips one chunk; returns its text as valid UTF-8 (bad bytes become
    // U+FFFD). An incomplete character at the end waits for the next chunk.
    std::string feed(std::span<const std::uint8_t> bytes);

private:
    // `string`: the payload of OSC, DCS, SOS, PM or APC up to BEL or ST;
    // `stringEsc`: an ESC inside one.
    enum class State : std::uint8_t { plain, esc, escMid, csi, string, stringEsc };

    void emitText(std::string& out, std::uint8_t byte);
    void emitLineEnd(std::string& out, std::uint8_t byte);

    State state_ = State::plain;
    std::vector<std::uint8_t> pendingUtf8_;
    bool lastWasCR_ = false;
};

}  // namespace tarnwick
