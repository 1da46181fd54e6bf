#pragma once
// Which output shows a program at work. A program idle at its prompt still
// writes now and then: it asks the terminal for its colours or its size,
// sets the window title, reports progress or rings the bell. None of that
// draws anything, and none of it may read as activity. Anything else does:
// text, line ends, cursor moves, erases, modes, pictures. A sequence split
// across chunks is followed into the next one. Main thread.

#include <cstdint>
#include <span>

namespace tarnwick {

class OutputActivity {
public:
    // Whether the chunk holds anything beyond queries, titles and other
    // strings that draw nothing.
    bool shows(std::span<const std::uint8_t> chunk);

private:
    enum class State : std::uint8_t { plain, esc, csi, oscString, stringEsc, dcsIntro, quietString };

    bool csiIsQuiet(std::uint8_t final) const;
    void reset();

    State state_ = State::plain;
    // The CSI or DCS being read: its private marker, intermediate, first
    // parameter (up to 999) and whether there was one.
    std::uint8_t marker_ = 0;
    std::uint8_t intermediate_ = 0;
    std::uint16_t firstParameter_ = 0;
    bool parameterSeen_ = false;
    bool parameterDone_ = false;
};

}  // namespace tarnwick
