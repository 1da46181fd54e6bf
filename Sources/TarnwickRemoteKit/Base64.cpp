/*
 * Converts bytes to and from standard and URL-style Base64 through OpenSSL's block routines. The
 * URL forms are thin layers that swap two characters and drop or restore padding, so length and
 * alphabet checks all happen in decodeBase64.
 */
#include "TarnwickRemoteKit/Base64.h"

#include <openssl/evp.h>

namespace tarnwick::remotekit {

namespace {

bool isStandardDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes: 4 bytes need 8 + 1, and the resize drops the last.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // OpenSSL's decoder skips surrounding white space and takes "=" loosely,
    // so the text is checked here first.
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!isStandardDigit(text[i])) return std::nullopt;
    Bytes out(text.size() / 4 * 3);
    int length =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // The decoder counts padding as zero bytes: "TQ==" yields 3, and taking off 2 leaves the
    // single real byte.
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

std::string encodeBase64Url(std::span<const std::uint8_t> bytes) {
    std::string out = encodeBase64(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

// Accepts text with or without padding, in either alphabet. A lone leftover character is still
// refused: "A" becomes "A===", where the first "=" falls among the digits checked by decodeBase64.
std::optional<Bytes> decodeBase64Url(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (standard.size() % 4 != 0) standard += '=';
    return decodeBase64(standard);
}

}  // namespace tarnwick::remotekit
