#pragma once
// Text from other processes (names, arguments, environments, transcript
// bytes) is repaired, never rejected. No Qt.

#include <string>
#include <string_view>

namespace tarnwick {

// Invalid UTF-8 sequences become U+FFFD, one per maximal bad subpart.
std::string repairUtf8(std::string_view bytes);

// Titles built from another user's argv are shown in our window: control
// characters (C0, DEL, C1) and bidi overrides/isolates would let a process
// reorder or fake text, so they are dropped.
std::string stripControlAndBidi(std::string_view utf8);
// What stripControlAndBidi drops.
bool isControlOrBidi(char32_t cp);

// The first n code points of valid UTF-8 (titles are cut by characters).
std::string prefixCodePoints(std::string_view utf8, std::size_t n);

}  // namespace tarnwick
