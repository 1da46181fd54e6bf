/*
 * Holds the fixed bytes for special keys and paste markers, and picks the 7-bit or 8-bit form of
 * the control introducers. The byte arrays have static storage, and the public constants are spans
 * over them, so callers can keep those views without owning anything. The paste markers differ:
 * they are mutable vectors that own their bytes.
 */
#include "Ansiloom/Terminal/EscapeSequences.h"

namespace ansiloom {

namespace {
using Bytes = std::span<const std::uint8_t>;
constexpr std::uint8_t esc = 0x1b;

// Each 8-bit form is the byte after ESC plus 0x40: '[' is 0x5B and gives 0x9B, '\\' is 0x5C and
// gives 0x9C.
constexpr std::uint8_t csi7[] = {esc, '['};
constexpr std::uint8_t csi8[] = {0x9b};
constexpr std::uint8_t dcs7[] = {esc, 'P'};
constexpr std::uint8_t dcs8[] = {0x90};
constexpr std::uint8_t osc7[] = {esc, ']'};
constexpr std::uint8_t osc8[] = {0x9d};
constexpr std::uint8_t apc7[] = {esc, '_'};
constexpr std::uint8_t apc8[] = {0x9f};
constexpr std::uint8_t st7[] = {esc, '\\'};
constexpr std::uint8_t st8[] = {0x9c};

constexpr std::uint8_t newLine[] = {0x0a};
constexpr std::uint8_t ret[] = {0x0d};
constexpr std::uint8_t escape[] = {esc};
// The DEL byte, distinct from delKey below, which is the sequence for the forward-delete key.
constexpr std::uint8_t del[] = {0x7f};
constexpr std::uint8_t delKey[] = {esc, '[', '3', '~'};
// The cursor, Home and End keys come in pairs that differ only in the second byte: 'O' for
// application cursor mode, '[' for normal mode. The final letter must stay the same within a pair.
constexpr std::uint8_t upApp[] = {esc, 'O', 'A'};
constexpr std::uint8_t upNormal[] = {esc, '[', 'A'};
constexpr std::uint8_t downApp[] = {esc, 'O', 'B'};
constexpr std::uint8_t downNormal[] = {esc, '[', 'B'};
constexpr std::uint8_t leftApp[] = {esc, 'O', 'D'};
constexpr std::uint8_t leftNormal[] = {esc, '[', 'D'};
constexpr std::uint8_t rightApp[] = {esc, 'O', 'C'};
constexpr std::uint8_t rightNormal[] = {esc, '[', 'C'};
constexpr std::uint8_t homeApp[] = {esc, 'O', 'H'};
constexpr std::uint8_t homeNormal[] = {esc, '[', 'H'};
constexpr std::uint8_t endApp[] = {esc, 'O', 'F'};
constexpr std::uint8_t endNormal[] = {esc, '[', 'F'};
constexpr std::uint8_t tab[] = {0x09};
constexpr std::uint8_t backTab[] = {esc, '[', 'Z'};
constexpr std::uint8_t pageUp[] = {esc, '[', '5', '~'};
constexpr std::uint8_t pageDown[] = {esc, '[', '6', '~'};
constexpr std::uint8_t insert[] = {esc, '[', '2', '~'};
constexpr std::uint8_t wordBack[] = {esc, 'b'};
constexpr std::uint8_t wordForward[] = {esc, 'f'};
// The 5 is the xterm modifier parameter, 1 plus 4 for Ctrl; the 1 before it is a placeholder that
// lets the modifier be the second parameter.
constexpr std::uint8_t ctrlLeft[] = {esc, '[', '1', ';', '5', 'D'};
constexpr std::uint8_t ctrlRight[] = {esc, '[', '1', ';', '5', 'C'};
// F1 to F4 use ESC O and a letter; from F5 on the keys use a number and a tilde.
constexpr std::uint8_t f1[] = {esc, 'O', 'P'};
constexpr std::uint8_t f2[] = {esc, 'O', 'Q'};
constexpr std::uint8_t f3[] = {esc, 'O', 'R'};
constexpr std::uint8_t f4[] = {esc, 'O', 'S'};
// 16 and 22 are skipped in the numbering of the function keys.
constexpr std::uint8_t f5[] = {esc, '[', '1', '5', '~'};
constexpr std::uint8_t f6[] = {esc, '[', '1', '7', '~'};
constexpr std::uint8_t f7[] = {esc, '[', '1', '8', '~'};
constexpr std::uint8_t f8[] = {esc, '[', '1', '9', '~'};
constexpr std::uint8_t f9[] = {esc, '[', '2', '0', '~'};
constexpr std::uint8_t f10[] = {esc, '[', '2', '1', '~'};
constexpr std::uint8_t f11[] = {esc, '[', '2', '3', '~'};
constexpr std::uint8_t f12[] = {esc, '[', '2', '4', '~'};
}  // namespace

// The Bytes conversions are needed: the two arrays differ in size, so a bare conditional would
// decay them to pointers and lose their lengths. The flag is read on each call, and the returned
// span points at static data, so it stays valid after the CC is gone.
std::span<const std::uint8_t> CC::csi() const { return send8bit ? Bytes(csi8) : Bytes(csi7); }
std::span<const std::uint8_t> CC::dcs() const { return send8bit ? Bytes(dcs8) : Bytes(dcs7); }
std::span<const std::uint8_t> CC::osc() const { return send8bit ? Bytes(osc8) : Bytes(osc7); }
std::span<const std::uint8_t> CC::apc() const { return send8bit ? Bytes(apc8) : Bytes(apc7); }
std::span<const std::uint8_t> CC::st() const { return send8bit ? Bytes(st8) : Bytes(st7); }

// These spans are built from constant arrays at compile time, so initialisers in other source
// files can already use them.
const EscapeSequences::Bytes EscapeSequences::cmdNewLine{newLine};
const EscapeSequences::Bytes EscapeSequences::cmdRet{ret};
const EscapeSequences::Bytes EscapeSequences::cmdEsc{escape};
const EscapeSequences::Bytes EscapeSequences::cmdDel{del};
const EscapeSequences::Bytes EscapeSequences::cmdDelKey{delKey};
const EscapeSequences::Bytes EscapeSequences::moveUpApp{upApp};
const EscapeSequences::Bytes EscapeSequences::moveUpNormal{upNormal};
const EscapeSequences::Bytes EscapeSequences::moveDownApp{downApp};
const EscapeSequences::Bytes EscapeSequences::moveDownNormal{downNormal};
const EscapeSequences::Bytes EscapeSequences::moveLeftApp{leftApp};
const EscapeSequences::Bytes EscapeSequences::moveLeftNormal{leftNormal};
const EscapeSequences::Bytes EscapeSequences::moveRightApp{rightApp};
const EscapeSequences::Bytes EscapeSequences::moveRightNormal{rightNormal};
const EscapeSequences::Bytes EscapeSequences::moveHomeApp{homeApp};
const EscapeSequences::Bytes EscapeSequences::moveHomeNormal{homeNormal};
const EscapeSequences::Bytes EscapeSequences::moveEndApp{endApp};
const EscapeSequences::Bytes EscapeSequences::moveEndNormal{endNormal};
const EscapeSequences::Bytes EscapeSequences::cmdTab{tab};
const EscapeSequences::Bytes EscapeSequences::cmdBackTab{backTab};
const EscapeSequences::Bytes EscapeSequences::cmdPageUp{pageUp};
const EscapeSequences::Bytes EscapeSequences::cmdPageDown{pageDown};
const EscapeSequences::Bytes EscapeSequences::cmdInsert{insert};
const EscapeSequences::Bytes EscapeSequences::emacsBack{wordBack};
const EscapeSequences::Bytes EscapeSequences::emacsForward{wordForward};
const EscapeSequences::Bytes EscapeSequences::controlLeft{ctrlLeft};
const EscapeSequences::Bytes EscapeSequences::controlRight{ctrlRight};
// The order matters because callers index by key number minus one: F5 is cmdF[4], ESC [ 1 5 ~.
const std::array<EscapeSequences::Bytes, 12> EscapeSequences::cmdF{
    Bytes{f1}, Bytes{f2}, Bytes{f3}, Bytes{f4},  Bytes{f5},  Bytes{f6},
    Bytes{f7}, Bytes{f8}, Bytes{f9}, Bytes{f10}, Bytes{f11}, Bytes{f12}};

// Unlike the spans above, these vectors are filled at run time during static initialisation, so
// another file's static initialiser may find them still empty. Replacing one can free its old
// bytes, which leaves any span or pointer taken from it dangling.
std::vector<std::uint8_t> EscapeSequences::bracketedPasteStart{esc, '[', '2', '0', '0', '~'};
std::vector<std::uint8_t> EscapeSequences::bracketedPasteEnd{esc, '[', '2', '0', '1', '~'};

}  // namespace ansiloom
