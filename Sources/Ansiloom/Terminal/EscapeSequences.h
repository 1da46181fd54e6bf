#pragma once
// Fixed byte sequences the view sends to the program for special keys and
// around pastes, and the 7-bit/8-bit choice of the terminal's reply introducers.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ansiloom {

// The terminal's choice of control introducers for everything it sends back.
struct CC {
    bool send8bit = false;

    std::span<const std::uint8_t> csi() const;  // ESC [  or 0x9B
    std::span<const std::uint8_t> dcs() const;  // ESC P  or 0x90
    std::span<const std::uint8_t> osc() const;  // ESC ]  or 0x9D
    std::span<const std::uint8_t> apc() const;  // ESC _  or 0x9F
    std::span<const std::uint8_t> st() const;   // ESC \  or 0x9C
    bool operator==(const CC&) const = default;
};

struct EscapeSequences {
    using Bytes = std::span<const std::uint8_t>;

    static const Bytes cmdNewLine;
    static const Bytes cmdRet;
    static const Bytes cmdEsc;
    static const Bytes cmdDel;
    static const Bytes cmdDelKey;
    static const Bytes moveUpApp;
    static const Bytes moveUpNormal;
    static const Bytes moveDownApp;
    static const Bytes moveDownNormal;
    static const Bytes moveLeftApp;
    static const Bytes moveLeftNormal;
    static const Bytes moveRightApp;
    static const Bytes moveRightNormal;
    static const Bytes moveHomeApp;
    static const Bytes moveHomeNormal;
    static const Bytes moveEndApp;
    static const Bytes moveEndNormal;
    static const Bytes cmdTab;
    static const Bytes cmdBackTab;
    static const Bytes cmdPageUp;
    static const Bytes cmdPageDown;
    static const Bytes cmdInsert;
    static const Bytes emacsBack;
    static const Bytes emacsForward;
    static const Bytes controlLeft;
    static const Bytes controlRight;
    // F1 to F12 at indexes 0 to 11.
    static const std::array<Bytes, 12> cmdF;

    // An embedding program may replace the paste markers; the view sends
    // whatever they hold at the moment of a paste. Set them before views run.
    static std::vector<std::uint8_t> bracketedPasteStart;
    static std::vector<std::uint8_t> bracketedPasteEnd;
};

}  // namespace ansiloom
