/*
 * Reduces typed text to the name that is stored: sanitize, trim, strip the marker, trim, cut,
 * trim.
 */
#include "Tarnwick/Core/Panes/TypedName.h"

#include "Tarnwick/Core/Panes/PaneText.h"

namespace tarnwick::panes {

namespace {

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && blank(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && blank(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Cuts UTF-8 text after `limit` code points.
std::string firstCharacters(const std::string& s, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte "é" counts once and
        // the cut falls before the next character's first byte.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (count++ == limit) return s.substr(0, i);
    }
    return s;
}

}  // namespace

std::optional<std::string> typedName(const std::string& text) {
    // Controls go first, so blanks they hid are trimmed too.
    std::string name = trimmed(strippingAgentTitleMarker(trimmed(sanitizedTitle(text))));
    // The cut can leave a blank at the end, hence another trim; the result may be shorter than the
    // limit.
    name = trimmed(firstCharacters(name, maxTypedNameCharacters));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace tarnwick::panes
