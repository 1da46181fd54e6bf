#pragma once
// The kit's two byte-to-text forms: standard base64 with "=" padding (byte
// buffers inside JSON) and unpadded base64url (binary values inside texts).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TarnwickRemoteKit/Crypto.h"

namespace tarnwick::remotekit {

std::string encodeBase64(std::span<const std::uint8_t> bytes);
// Strict: a length that is a multiple of 4, the standard alphabet, "=" only
// as the last one or two characters; white space fails.
std::optional<Bytes> decodeBase64(std::string_view text);

// "-" and "_" for 62 and 63, no "=".
std::string encodeBase64Url(std::span<const std::uint8_t> bytes);
// Base64url with or without padding: "-" and "_" become "+" and "/", "=" is
// appended up to a multiple of 4, then decoded strictly (one character left
// over in the last group fails).
std::optional<Bytes> decodeBase64Url(std::string_view text);

}  // namespace tarnwick::remotekit
