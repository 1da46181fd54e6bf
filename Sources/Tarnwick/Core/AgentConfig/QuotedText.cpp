/*
 * Escapes text for shell and TOML syntax and reads the same forms back. shellQuote and
 * shellDoubleQuoteEscape write what firstShellWord can undo, and tomlEscape writes what
 * tomlUnescapeString can undo, so a change to one side needs the matching change on the other. The
 * functions are pure; the two readers return nothing on malformed input instead of a partial
 * result.
 */
#include "Tarnwick/Core/AgentConfig/QuotedText.h"

#include <cstdint>
#include <cstdio>

#include "TarnwickBase/Utf8.h"

namespace tarnwick {

// Nothing is special between single quotes, not even a backslash, so a quote in the text must
// close the string, add an escaped quote and reopen it. Empty text gives '', which the shell still
// counts as an argument.
std::string shellQuote(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// Adjacent quoted and bare pieces join into one word: 'it'\''s' -x is read as it, then ', then s,
// and stops at the space with it's. Nothing is expanded, so $HOME stays as written.
std::optional<std::string> firstShellWord(std::string_view command) {
    std::size_t i = 0;
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    std::string word;
    bool any = false;
    while (i < command.size()) {
        const char c = command[i];
        // Tested only outside quotes, which is why 'a b' keeps its space.
        if (c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|') break;
        any = true;
        if (c == '\'') {
            const auto close = command.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(command.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < command.size()) {
                const char d = command[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                // Before any other character the backslash is literal: "a\nb" yields a, backslash,
                // n, b.
                if (d == '\\' && i + 1 < command.size()) {
                    const char e = command[i + 1];
                    if (e == '$' || e == '`' || e == '"' || e == '\\') {
                        word.push_back(e);
                        i += 2;
                        continue;
                    }
                }
                word.push_back(d);
                ++i;
            }
            if (!closed) return std::nullopt;
        } else if (c == '\\') {
            if (i + 1 >= command.size()) return std::nullopt;
            word.push_back(command[i + 1]);
            i += 2;
        } else {
            word.push_back(c);
            ++i;
        }
    }
    // A quoted empty word such as '' ends here too.
    if (!any || word.empty()) return std::nullopt;
    return word;
}

std::string tomlEscape(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the
        // control-character test below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out.push_back(ch);
            }
        }
    }
    return out;
}

std::optional<std::string> tomlUnescapeString(std::string_view text) {
    if (text.empty() || text[0] != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // Text after the closing quote is ignored, so a trailing comment does no harm.
        if (c == '"') return out;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'b': out.push_back('\b'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'f': out.push_back('\f'); break;
        case 'r': out.push_back('\r'); break;
        case 'u':
        case 'U': {
            const std::size_t digits = text[i] == 'u' ? 4 : 8;
            // The last digit sits at i + digits and must lie inside the text.
            if (i + digits >= text.size()) return std::nullopt;
            std::uint32_t cp = 0;
            for (std::size_t k = 1; k <= digits; ++k) {
                const char h = text[i + k];
                // Eight digits fill the 32 bits exactly, so the shift loses nothing; 0041 builds
                // up to 0x41, the letter A.
                cp <<= 4;
                if (h >= '0' && h <= '9') cp |= static_cast<std::uint32_t>(h - '0');
                else if (h >= 'a' && h <= 'f') cp |= static_cast<std::uint32_t>(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F') cp |= static_cast<std::uint32_t>(h - 'A' + 10);
                else return std::nullopt;
            }
            // Surrogates and values past the Unicode range have no valid UTF-8 form.
            if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
            tarnwick::base::appendUtf8(out, cp);
            // Leaves i on the last digit; the loop's own increment steps past it.
            i += digits;
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// The caller supplies the surrounding quotes.
std::string shellDoubleQuoteEscape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace tarnwick
