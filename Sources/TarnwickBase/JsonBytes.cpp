/*
 * Moves text between raw bytes and what a JSON parser accepts. One half scans JSON text for lone
 * surrogate escapes and rewrites them before parsing; the other checks UTF-8 and converts bytes to
 * and from %XX text. The scan copies nothing until it meets the first lone half, so ordinary
 * documents are parsed in place.
 */
#include "TarnwickBase/JsonBytes.h"

namespace tarnwick::base {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void appendEscapedByte(std::string& out, unsigned char b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[b >> 4];
    out += digits[b & 0xF];
}

// The value of the escape \uXXXX starting at text[at], if it is one.
std::optional<unsigned> unicodeEscapeAt(std::string_view text, std::size_t at) {
    // The length is tested first, so an index at or past the end gives none and the reads below
    // stay inside the text.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

bool isHighSurrogate(unsigned v) { return v >= 0xD800 && v <= 0xDBFF; }
bool isLowSurrogate(unsigned v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The text with each lone half written \ufffd; none when it holds none.
std::optional<std::string> loneSurrogatesReplaced(std::string_view json) {
    std::string out;
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // Outside a string only an opening quote matters, as escapes occur only inside strings.
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\') continue;
        const auto value = unicodeEscapeAt(json, i);
        if (!value) {
            // Stepping over the second character keeps an escaped backslash followed by ud800 from
            // being read as a surrogate escape, and an escaped quote from ending the string.
            ++i;  // a two-character escape such as \\ or \"
            continue;
        }
        if (isHighSurrogate(*value)) {
            if (const auto next = unicodeEscapeAt(json, i + 6); next && isLowSurrogate(*next)) {
                // A pair takes 12 characters: 11 here and one from the loop.
                i += 11;  // a whole pair
                continue;
            }
        } else if (!isLowSurrogate(*value)) {
            i += 5;
            continue;
        }
        out.append(json, copied, i - copied);
        out += "\\ufffd";
        copied = i + 6;
        i += 5;
    }
    if (copied == 0) return std::nullopt;
    out.append(json, copied, std::string_view::npos);
    return out;
}

}  // namespace

std::string withLoneSurrogatesReplaced(std::string_view json) {
    return loneSurrogatesReplaced(json).value_or(std::string(json));
}

nlohmann::json parseAgentJson(std::string_view json) {
    // The last argument turns exceptions off, so text that does not parse comes back as a
    // discarded value.
    if (const auto repaired = loneSurrogatesReplaced(json)) return nlohmann::json::parse(*repaired, nullptr, false);
    return nlohmann::json::parse(json, nullptr, false);
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = utf8SequenceAt(text, i, &cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string escapeBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const std::size_t len = utf8SequenceAt(bytes, i, &cp);
        // The percent sign is escaped too, or unescapeBytes could not tell it from an escape: 50%
        // followed by the byte FF becomes 50%25%FF. After a bad byte the scan moves on by one, so
        // a valid sequence right behind it is kept whole.
        if (len == 0 || bytes[i] == '%') {
            appendEscapedByte(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

std::optional<std::string> unescapeBytes(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            out += escaped[i];
            continue;
        }
        // Both digits must be there: %41 passes and gives A, %4 at the end is refused.
        if (i + 2 >= escaped.size()) return std::nullopt;
        const int high = hexValue(escaped[i + 1]);
        const int low = hexValue(escaped[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

namespace jsonbytes {

std::map<std::string, std::string> repairedMap(const std::map<std::string, std::string>& values) {
    std::map<std::string, std::string> out;
    // When two keys repair to the same text, the later one in map order wins.
    for (const auto& [k, v] : values) out[repairUtf8(k)] = repairUtf8(v);
    return out;
}

}  // namespace jsonbytes

}  // namespace tarnwick::base
