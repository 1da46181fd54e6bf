// Output cut into chunks anywhere is written as cast events whose texts are
// well-formed, read back as JSON to themselves, and lose no byte: the cut
// prefixes plus the final carry are the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/PaneFormats/CastFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 7;  // chunk length from the first byte
    std::vector<std::uint8_t> carry, kept;
    for (std::size_t at = 1; at < size; at += step) {
        const std::size_t end = std::min(size, at + step);
        carry.insert(carry.end(), data + at, data + end);
        const std::size_t cut = tarnwick::utf8SafeCut(carry);
        if (cut + 3 < carry.size()) std::abort();  // at most three bytes held back
        kept.insert(kept.end(), carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string text = tarnwick::decodeUtf8Replacing({carry.data(), cut});
        if (!ansiloom::isValidUtf8(text)) std::abort();
        const auto line = nlohmann::json::parse(tarnwick::castEventLine(0.25, "o", text), nullptr, false);
        if (!line.is_array() || line.size() != 3 || line[2] != text) std::abort();
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    kept.insert(kept.end(), carry.begin(), carry.end());
    if (kept != std::vector<std::uint8_t>(data + 1, data + size)) std::abort();
    return 0;
}
