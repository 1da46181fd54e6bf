#include "Tarnwick/Core/TypedLine/PasteNormalizer.h"

namespace tarnwick {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out += to;
    }
    out.append(text, at);
    text = std::move(out);
}

}  // namespace

std::optional<std::string> PasteNormalizer::collapseContinuations(std::string_view text) {
    std::string joined(text);
    // CR LF first, so the pair is one break.
    replaceAll(joined, "\\\r\n", " ");
    replaceAll(joined, "\\\n", " ");
    replaceAll(joined, "\\\r", " ");
    if (joined.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    const std::size_t begin = joined.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const std::size_t end = joined.find_last_not_of(" \t");
    return joined.substr(begin, end - begin + 1);
}

}  // namespace tarnwick
