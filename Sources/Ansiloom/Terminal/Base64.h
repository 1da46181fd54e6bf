#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding) for clipboard and image
// payloads that programs send inside escape sequences.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ansiloom {

// Padded form only: the length is a multiple of 4 and "=" appears only as the
// last one or two characters. Any other character, whitespace included, fails.
// The output is never larger than three quarters of the input.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

// Padded, no line breaks.
std::string encodeBase64(std::span<const std::uint8_t> bytes);

}  // namespace ansiloom
