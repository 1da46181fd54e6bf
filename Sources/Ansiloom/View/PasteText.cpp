/*
 * Strips markers and ESC from pasted text, then turns the result into bytes for the program. The
 * frame is added after cleaning, so the markers that belong to it are not erased.
 */
#include "Ansiloom/View/PasteText.h"

#include <algorithm>
#include <string_view>

#include "Ansiloom/Terminal/EscapeSequences.h"

namespace ansiloom::view {

namespace {
void eraseAll(std::string& text, std::string_view marker) {
    // An empty marker is found at every position and erases nothing, so the loop would never end.
    if (marker.empty()) return;
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
}
}  // namespace

std::string cleanPastedText(std::string text) {
    // Markers first: removing ESC alone would leave "[201~" behind as text.
    eraseAll(text, "\x1b[200~");
    eraseAll(text, "\x1b[201~");
    const auto& start = EscapeSequences::bracketedPasteStart;
    const auto& end = EscapeSequences::bracketedPasteEnd;
    eraseAll(text, std::string_view(reinterpret_cast<const char*>(start.data()), start.size()));
    eraseAll(text, std::string_view(reinterpret_cast<const char*>(end.data()), end.size()));
    // Runs last, so a marker that forms when the text around an erased one closes up still loses
    // its ESC.
    std::erase(text, '\x1b');
    return text;
}

std::vector<std::uint8_t> pasteBytes(const std::string& text, bool bracketedPasteMode) {
    const std::string clean = cleanPastedText(text);
    std::vector<std::uint8_t> out;
    if (bracketedPasteMode)
        out.insert(out.end(), EscapeSequences::bracketedPasteStart.begin(), EscapeSequences::bracketedPasteStart.end());
    out.insert(out.end(), clean.begin(), clean.end());
    if (bracketedPasteMode)
        out.insert(out.end(), EscapeSequences::bracketedPasteEnd.begin(), EscapeSequences::bracketedPasteEnd.end());
    return out;
}

}  // namespace ansiloom::view
