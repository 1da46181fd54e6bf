#include "TarnwickRemoteKit/Pairing.h"

#include <cctype>

#include "TarnwickBase/JsonFields.h"
#include "TarnwickBase/Utf8.h"
#include "TarnwickRemoteKit/Base64.h"

namespace tarnwick::remotekit {

namespace {

constexpr std::size_t secretCharacters = 32;

// Length of the hex digit at i that is not upper-case (ASCII or full-width),
// or 0.
std::size_t lowerHexDigitAt(std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) return 1;
    // U+FF10..U+FF19 (EF BC 90..99) and U+FF41..U+FF46 (EF BD 81..86).
    if (c == 0xEF && i + 2 < s.size()) {
        unsigned char b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
        if (b1 == 0xBC && b2 >= 0x90 && b2 <= 0x99) return 3;
        if (b1 == 0xBD && b2 >= 0x81 && b2 <= 0x86) return 3;
    }
    return 0;
}

bool isUnicodeSpace(char32_t c) {
    // White space and line breaks: what a scanned or pasted code may carry.
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimUnicodeSpace(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp = 0;
        std::size_t len = base::utf8SequenceAt(s, begin, &cp);
        if (len == 0 || !isUnicodeSpace(cp)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last sequence.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        char32_t cp = 0;
        if (base::utf8SequenceAt(s, start, &cp) != end - start || !isUnicodeSpace(cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool startsWithIgnoringAsciiCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

std::optional<std::string> urlIfValid(std::string text) {
    if (!isUrlText(text)) return std::nullopt;
    return text;
}

}  // namespace

base::Result<std::string> Pairing::generateSecret() {
    auto bytes = secureRandomBytes(secretByteCount);
    if (!bytes) return bytes.error();
    return hexString(*bytes);
}

std::string Pairing::deriveSessionId(std::string_view secret) {
    std::string input(derivationPrefix);
    input.append(secret);
    return hexString(sha256(input)).substr(0, 32);
}

bool PairingPayload::isValid() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = lowerHexDigitAt(s, i);
        if (len == 0) return false;
        i += len;
        ++count;
    }
    return count == secretCharacters;
}

std::optional<Bytes> PairingPayload::hostPublicKey() const {
    if (!k) return std::nullopt;
    auto bytes = decodeBase64Url(*k);
    if (!bytes || bytes->size() != 65) return std::nullopt;
    return bytes;
}

base::Result<PairingPayload> PairingPayload::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return base::Error{base::recordDecodeError, "not a JSON object"};
    base::FieldReader reader(value);
    PairingPayload p;
    reader("v", p.v);
    reader("u", p.u);
    reader("s", p.s);
    reader("n", p.n);
    reader("k", p.k);
    if (!reader.ok()) return *reader.error();
    return p;
}

std::optional<PairingPayload> PairingPayload::parse(std::string_view text, std::string_view defaultURL) {
    std::string_view trimmed = trimUnicodeSpace(text);
    if (trimmed.starts_with('{')) {
        auto object = base::parseJsonObject(trimmed);
        if (object) {
            auto payload = fromJson(*object);
            if (payload) {
                if (!payload->isValid()) return std::nullopt;
                return std::move(*payload);
            }
        }
    }
    if (!trimmed.starts_with(compactPrefix)) return std::nullopt;
    std::string_view rest = trimmed.substr(compactPrefix.size());
    std::size_t start = rest.find_first_not_of('.');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    PairingPayload payload;
    payload.u = std::string(defaultURL);
    std::size_t dot = rest.find('.');
    payload.s = std::string(rest.substr(0, dot));
    if (dot != std::string_view::npos && dot + 1 < rest.size()) payload.n = decodeBase64URL(rest.substr(dot + 1));
    if (!payload.isValid()) return std::nullopt;
    return payload;
}

std::string PairingPayload::compactCode() const {
    std::string code(compactPrefix);
    code += s;
    if (n && !n->empty()) code += "." + encodeBase64URL(*n);
    return code;
}

base::Result<std::string> PairingPayload::encodedJSON() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (k) object["k"] = *k;
    if (n) object["n"] = *n;
    object["s"] = s;
    object["u"] = u;
    object["v"] = v;
    return base::dumpCompact(object);
}

std::string PairingPayload::encodeKey(std::span<const std::uint8_t> bytes) { return encodeBase64Url(bytes); }

std::string PairingPayload::encodeBase64URL(std::string_view text) {
    return encodeBase64Url({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<std::string> PairingPayload::decodeBase64URL(std::string_view text) {
    auto bytes = decodeBase64Url(text);
    if (!bytes) return std::nullopt;
    return base::repairUtf8({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

std::optional<std::string> PairingPayload::signalingURL(std::string_view role) const {
    return urlIfValid(u + "/v1/term/" + sessionId() + "/ws?role=" + std::string(role));
}

std::optional<std::string> PairingPayload::turnCredentialsURL() const {
    std::string base = u;
    if (startsWithIgnoringAsciiCase(u, "wss://"))
        base = "https://" + u.substr(6);
    else if (startsWithIgnoringAsciiCase(u, "ws://"))
        base = "http://" + u.substr(5);
    return urlIfValid(base + "/v1/term/" + sessionId() + "/turn-credentials");
}

bool isUrlText(std::string_view text) {
    static constexpr std::string_view allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            i += 2;
            continue;
        }
        if (allowed.find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace tarnwick::remotekit
