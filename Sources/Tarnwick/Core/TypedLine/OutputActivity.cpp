#include "Tarnwick/Core/TypedLine/OutputActivity.h"

#include <algorithm>

namespace tarnwick {

namespace {

constexpr std::uint8_t escByte = 0x1B;
constexpr std::uint8_t bellByte = 0x07;

bool isFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool isParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }

}  // namespace

void OutputActivity::reset() {
    state_ = State::plain;
    marker_ = 0;
    intermediate_ = 0;
    firstParameter_ = 0;
    parameterSeen_ = false;
    parameterDone_ = false;
}

// The terminal's reports a program asks for, and the title stack.
bool OutputActivity::csiIsQuiet(std::uint8_t final) const {
    switch (final) {
        case 'c': return true;                                  // device attributes
        case 'n': return true;                                  // status and cursor position reports
        case 'p': return intermediate_ == '$';                  // mode report
        case 'q': return marker_ == '>' && intermediate_ == 0;  // terminal version
        case 'u': return marker_ == '?' && intermediate_ == 0;  // keyboard protocol flags
        case 't': {
            if (marker_ != 0 || intermediate_ != 0 || !parameterSeen_) return false;
            static constexpr std::uint16_t reports[] = {11, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23};
            return std::find(std::begin(reports), std::end(reports), firstParameter_) != std::end(reports);
        }
        default: return false;
    }
}

bool OutputActivity::shows(std::span<const std::uint8_t> chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const std::uint8_t b = chunk[i];
        switch (state_) {
            case State::plain:
                if (b == escByte)
                    state_ = State::esc;
                else if (b != bellByte && b != 0)
                    break;  // drawn
                continue;
            case State::esc:
                if (b == '[') {
                    reset();
                    state_ = State::csi;
                } else if (b == ']') {
                    state_ = State::oscString;
                } else if (b == 'P') {
                    reset();
                    state_ = State::dcsIntro;
                } else if (b == '\\') {
                    state_ = State::plain;  // the end of a string the last chunk began
                } else if (b != escByte) {
                    break;
                }
                continue;
            case State::csi:
                if (isParameter(b)) {
                    if (b >= '<' && !parameterSeen_ && marker_ == 0) {
                        marker_ = b;
                    } else if (b >= '0' && b <= '9') {
                        if (!parameterDone_)
                            firstParameter_ =
                                static_cast<std::uint16_t>(std::min(999, firstParameter_ * 10 + (b - '0')));
                        parameterSeen_ = true;
                    } else if (b == ';' || b == ':') {
                        parameterDone_ = true;
                    }
                    continue;
                }
                if (isIntermediate(b)) {
                    intermediate_ = b;
                    continue;
                }
                if (b == escByte) {
                    state_ = State::esc;
                    continue;
                }
                if (isFinal(b) && csiIsQuiet(b)) {
                    reset();
                    continue;
                }
                break;
            case State::oscString:
            case State::quietString:
                if (b == escByte)
                    state_ = State::stringEsc;
                else if (b == bellByte && state_ == State::oscString)
                    state_ = State::plain;
                continue;
            case State::stringEsc:
                if (b == '\\') {
                    state_ = State::plain;
                    continue;
                }
                // A string cut short by another sequence: read the byte as
                // what follows an escape.
                state_ = State::esc;
                --i;
                continue;
            case State::dcsIntro:
                if (isParameter(b)) continue;
                if (isIntermediate(b)) {
                    intermediate_ = b;
                    continue;
                }
                if (b == escByte) {
                    state_ = State::esc;
                    continue;
                }
                // Requests for a setting or a capability; other strings draw
                // (pictures) or carry output (a multiplexer's passthrough).
                if (b == 'q' && (intermediate_ == '$' || intermediate_ == '+')) {
                    state_ = State::quietString;
                    continue;
                }
                break;
        }
        reset();
        return true;
    }
    return false;
}

}  // namespace tarnwick
