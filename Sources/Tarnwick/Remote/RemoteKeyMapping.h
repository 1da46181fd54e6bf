#pragma once
// What a viewer's input becomes on this host: the wire keeps the phone's key
// codes and modifier bits; the view is fed Qt key events built from them.
// Pure rules, so the key table and the text checks are tested without a view.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickRemoteKit/InputMessage.h"

namespace tarnwick::remoteinput {

// The phone's key code for text and chords, which name no key.
inline constexpr int noKeyCode = 0xFFFF;
// Scroll steps beyond this many lines are taken as this many.
inline constexpr int maxScrollLines = 100;

// One row of the key table: the phone's key code and characters, and the Qt
// key and text the view's key path expects for that key.
struct KeyStroke {
    int keyCode = noKeyCode;
    char32_t character = 0;  // the phone's characters (private-use for function keys)
    int qtKey = 0;
    std::string qtText{};  // what X would send with the key: empty for function keys
    bool operator==(const KeyStroke&) const = default;
};

KeyStroke mapping(remotekit::RemoteSpecialKey key);

// The phone's modifier bits as the platform flags of its key events
// (control 0x40000, option 0x80000, shift 0x20000, command 0x100000).
std::uint64_t eventFlags(remotekit::RemoteModifiers modifiers);

// Qt modifier bits: control → Ctrl, option → Alt, shift → Shift, command →
// the application's Command chord (Ctrl+Shift).
int qtModifiers(remotekit::RemoteModifiers modifiers);

// The key event of a chord: characters (upper-cased with shift), the
// characters without modifiers (lower-cased), and the Qt key and text.
struct ChordStroke {
    std::string characters{};
    std::string charactersIgnoringModifiers{};
    int qtKey = 0;
    std::string qtText{};
    bool operator==(const ChordStroke&) const = default;
};
ChordStroke chordStroke(std::string_view character, remotekit::RemoteModifiers modifiers);

// Unicode scalars of UTF-8 text (a malformed byte counts as one).
std::size_t scalarCount(std::string_view utf8);
// Extended grapheme clusters, in order: one key event each.
std::vector<std::string> graphemes(std::string_view utf8);
// The Qt key of one typed character: a letter or digit names its key, the
// rest go as text alone.
int qtKeyForText(std::string_view grapheme);

int clampScrollLines(std::int64_t lines);

// Wheel reports go to the middle cell of the requested grid, at that cell's
// centre in pixels.
struct WheelReport {
    int button = 0;  // 4 wheel up (toward older output), 5 wheel down
    int col = 0;
    int row = 0;
    int pixelX = 0;
    int pixelY = 0;
    int count = 0;
    bool operator==(const WheelReport&) const = default;
};
WheelReport wheelReport(int lines, int requestedCols, int requestedRows, double frameWidth, double frameHeight);

}  // namespace tarnwick::remoteinput
