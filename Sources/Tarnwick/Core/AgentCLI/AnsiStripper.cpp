#include "Tarnwick/Core/AgentCLI/AnsiStripper.h"

#include "Ansiloom/CharData.h"
#include "Ansiloom/Utf8.h"

namespace tarnwick {

namespace {

constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t can = 0x18;
constexpr std::uint8_t sub = 0x1A;
constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t del = 0x7F;

// ESC followed by these opens a string whose payload is no text: OSC "]",
// DCS "P", SOS "X", PM "^", APC "_" (a kitty image's base64, a passthrough).
bool opensString(std::uint8_t byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

int continuationsNeeded(std::uint8_t lead) {
    if (lead >= 0xF0) return 3;
    if (lead >= 0xE0) return 2;
    return 1;
}

// Valid UTF-8 of `bytes`, each byte that starts no well-formed sequence
// replaced by U+FFFD.
std::string repaired(const std::string& bytes) {
    if (ansiloom::isValidUtf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size());
    for (char32_t c : ansiloom::utf8ToScalars(bytes)) ansiloom::appendUtf8(out, c);
    return out;
}

}  // namespace

void AnsiStripper::emitText(std::string& out, std::uint8_t byte) {
    out += static_cast<char>(byte);
    lastWasCR_ = false;
}

void AnsiStripper::emitLineEnd(std::string& out, std::uint8_t byte) {
    if (byte == tab) {
        emitText(out, ' ');
    } else if (byte == cr) {
        out += '\n';
        lastWasCR_ = true;
    } else if (lastWasCR_) {
        lastWasCR_ = false;  // the LF of a CR LF pair
    } else {
        out += '\n';
    }
}

std::string AnsiStripper::feed(std::span<const std::uint8_t> bytes) {
    std::string out(pendingUtf8_.begin(), pendingUtf8_.end());
    pendingUtf8_.clear();
    for (const std::uint8_t byte : bytes) {
        // CAN and SUB abort any sequence, as in the engine's parser, so a
        // stray unterminated string cannot swallow the rest of the output.
        if ((byte == can || byte == sub) && state_ != State::plain) {
            state_ = State::plain;
            continue;
        }
        switch (state_) {
            case State::plain:
                if (byte == esc)
                    state_ = State::esc;
                else if (byte == tab || byte == cr || byte == lf)
                    emitLineEnd(out, byte);
                else if (byte >= 0x20 && byte != del)
                    emitText(out, byte);
                break;
            case State::esc:
                if (opensString(byte))
                    state_ = State::string;
                else if (byte == '[')
                    state_ = State::csi;
                else if (byte >= 0x20 && byte <= 0x2F)
                    state_ = State::escMid;
                else if (byte != esc)
                    state_ = State::plain;
                break;
            case State::escMid:
                if (byte == esc)
                    state_ = State::esc;
                else if (byte >= 0x30)
                    state_ = State::plain;
                break;
            case State::csi:
                if (byte >= 0x40 && byte <= 0x7E)
                    state_ = State::plain;
                else if (byte == esc)
                    state_ = State::esc;
                else if (byte == tab || byte == cr || byte == lf)
                    emitLineEnd(out, byte);
                break;
            case State::string:
                if (byte == esc)
                    state_ = State::stringEsc;
                else if (byte == bel)
                    state_ = State::plain;
                break;
            case State::stringEsc:
                if (opensString(byte))
                    state_ = State::string;
                else if (byte == '[')
                    state_ = State::csi;
                else if (byte != esc)
                    state_ = State::plain;  // ST ("\") or anything else ends the string
                break;
        }
    }
    // Hold back a character cut by the chunk's end.
    const std::size_t size = out.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<std::uint8_t>(out[size - back]);
        if (isContinuation(byte)) continue;
        if (byte >= 0xC0 && static_cast<int>(back) - 1 < continuationsNeeded(byte)) {
            pendingUtf8_.assign(out.begin() + static_cast<std::ptrdiff_t>(size - back), out.end());
            out.resize(size - back);
        }
        break;
    }
    return repaired(out);
}

}  // namespace tarnwick
