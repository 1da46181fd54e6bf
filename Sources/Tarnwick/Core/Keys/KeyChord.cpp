/*
 * Converts a shortcut between its stored JSON, its key character and the text shown to the user.
 * fromJSON turns away input it cannot read instead of throwing, and display builds on keyLabel,
 * which uses firstScalar to recognise named keys by their code point.
 */
#include "Tarnwick/Core/Keys/KeyChord.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Utf8.h"

namespace tarnwick {

std::string KeyChord::toJSON() const {
    // Member order as written by the other platform's encoder, sorted.
    nlohmann::ordered_json j;
    j["key"] = key;
    j["mods"] = mods;
    j["v"] = v;
    return j.dump();
}

std::optional<KeyChord> KeyChord::fromJSON(std::string_view text) {
    // A chord is a few dozen bytes; anything larger is not one of ours.
    constexpr std::size_t maxChordBytes = 1024;
    if (text.size() > maxChordBytes) return std::nullopt;
    // With exceptions off, malformed text comes back as a discarded value, tested next.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto key = j.find("key");
    const auto mods = j.find("mods");
    const auto v = j.find("v");
    if (key == j.end() || mods == j.end() || v == j.end()) return std::nullopt;
    if (!key->is_string() || !mods->is_number_unsigned() || !v->is_number_integer()) return std::nullopt;
    KeyChord c;
    c.key = key->get<std::string>();
    // Masked while still 64 bits wide, so unknown high bits are dropped before the narrowing.
    c.mods = static_cast<std::uint32_t>(mods->get<std::uint64_t>() & modifierMask);
    c.v = v->get<int>();
    return c;
}

char32_t KeyChord::firstScalar(std::string_view key) {
    if (key.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(key[0]);
    if (b0 < 0x80) return b0;
    // A stray continuation byte gives -1 and, like a sequence cut short, ends as U+FFFD.
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0 || key.size() < static_cast<std::size_t>(extra) + 1) return 0xFFFD;
    // Keeps the lead byte's payload bits. For EF 9C 80, extra is 2 and the mask 0x0F: 0xF, then
    // 0x3DC, then 0xF700, the up arrow.
    char32_t c = b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) c = (c << 6) | (static_cast<unsigned char>(key[i]) & 0x3F);
    return c;
}

std::string KeyChord::fromScalar(char32_t c) {
    std::string out;
    tarnwick::base::appendUtf8(out, c);
    return out;
}

std::string KeyChord::keyLabel(std::string_view key) {
    if (key.empty()) return {};
    const char32_t c = firstScalar(key);
    switch (c) {
    case 3:
    case 13: return "Return";
    case 8: return "Backspace";
    case 127:
    case 0xF728: return "Delete";  // forward delete, a function-key code
    case 9: return "Tab";
    case 27: return "Esc";
    case 32: return "Space";
    case upArrow: return "Up";
    case downArrow: return "Down";
    case leftArrow: return "Left";
    case rightArrow: return "Right";
    case home: return "Home";
    case end: return "End";
    case pageUp: return "PgUp";
    case pageDown: return "PgDown";
    // Spelled out, since "+" also joins the parts: "Ctrl+Plus", not "Ctrl++".
    case '+': return "Plus";
    case '-': return "Minus";
    default: break;
    }
    // U+F708 is f1 + 4 and reads "F5".
    if (c >= f1 && c <= f1 + 11) return "F" + std::to_string(c - f1 + 1);
    if (c < 0x80) return std::string(1, static_cast<char>(std::toupper(static_cast<int>(c))));
    return std::string(key);
}

// The order is fixed whatever the bits: key "d" with mods 393216 reads "Ctrl+Shift+D".
std::string KeyChord::display() const {
    if (key.empty()) return {};
    std::string out;
    if (mods & ctrl) out += "Ctrl+";
    if (mods & alt) out += "Alt+";
    if (mods & shift) out += "Shift+";
    if (mods & super) out += "Super+";
    return out + keyLabel(key);
}

}  // namespace tarnwick
