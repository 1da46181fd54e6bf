/*
 * Decodes one JSON5 text into a json value by recursive descent over a single read position. The
 * entry point refuses oversized text and hands the rest to a parser made for that one call. A
 * value is chosen by its first character; objects and arrays call back into the same choice for
 * their contents, passing a depth that bounds the recursion. White space and comments are skipped
 * between tokens by the containers and around the whole value by the parser's start method.
 * Failure travels up as false through every level and ends as an empty result, so a partly built
 * value is not handed out.
 */
#include "Tarnwick/Core/AgentActivity/Json5.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <utf8proc.h>

namespace tarnwick::json5 {

namespace {

using nlohmann::json;

// Four bytes are the longest UTF-8 form of a code point. The callers rule out lone surrogates
// first, as those have no such form.
void appendUtf8(std::string& out, std::uint32_t cp) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Gives -1 for anything but a hex digit, which lets callers end a run of digits or refuse it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works on a view it does not own, so the text must outlive it. `pos_` is the next byte to read: a
// parse method starts on the first byte of its item and moves past the item on success. After a
// failed parse the output may be half filled and is not to be used.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<json> run() {
        json value;
        // Text left over after the value fails the decode: in `1 2` the position stops at 2, short
        // of the size 3. Empty text fails in `parseValue`.
        if (!skipSpace() || !parseValue(value, 0) || !skipSpace() || pos_ != s_.size())
            return std::nullopt;
        return value;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;

    // Code point at pos_ (-1 for an invalid byte), and its length.
    std::pair<std::int32_t, std::size_t> peekCp() const {
        utf8proc_int32_t cp = -1;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s_.data() + pos_),
                                  static_cast<utf8proc_ssize_t>(s_.size() - pos_), &cp);
        // The -1 matches none of the character classes below, so an invalid byte ends white space
        // and names without a check of its own.
        if (n <= 0)
            return {-1, 1};
        return {cp, static_cast<std::size_t>(n)};
    }

    static bool isSpace(std::int32_t cp) {
        if (cp == 9 || cp == 10 || cp == 11 || cp == 12 || cp == 13 || cp == ' ' || cp == 0xA0 || cp == 0x2028 ||
            cp == 0x2029 || cp == 0xFEFF)
            return true;
        // ASCII is settled by the list above; only code points beyond it need the Unicode category
        // lookup.
        return cp > 0x7F && utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
    }

    // Skips white space and comments; false on an unclosed block comment.
    bool skipSpace() {
        while (pos_ < s_.size()) {
            auto [cp, len] = peekCp();
            if (isSpace(cp)) {
                pos_ += len;
            } else if (s_.substr(pos_, 2) == "//") {
                // Stops in front of the line end, which the next turn of the outer loop skips as
                // white space. A comment that runs to the end of the text is accepted.
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r')
                    ++pos_;
            } else if (s_.substr(pos_, 2) == "/*") {
                auto end = s_.find("*/", pos_ + 2);
                if (end == std::string_view::npos)
                    return false;
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool parseValue(json& out, std::size_t depth) {
        // The outermost value has depth 0 and each container adds 1 for its contents. With a limit
        // of 128, 128 nested arrays pass if the innermost is empty; a value inside that one would
        // have depth 128 and fails.
        if (depth >= kMaxDepth || pos_ >= s_.size())
            return false;
        char c = s_[pos_];
        if (c == '{')
            return parseObject(out, depth + 1);
        if (c == '[')
            return parseArray(out, depth + 1);
        if (c == '"' || c == '\'') {
            std::string str;
            if (!parseString(str))
                return false;
            out = std::move(str);
            return true;
        }
        // A failed `literal` leaves `pos_` where it was, so the keywords can be tried in turn and
        // the number parser still sees the same start.
        if (literal("null")) {
            out = nullptr;
            return true;
        }
        if (literal("true")) {
            out = true;
            return true;
        }
        if (literal("false")) {
            out = false;
            return true;
        }
        return parseNumber(out);
    }

    // A keyword not followed by an identifier character.
    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word)
            return false;
        std::size_t after = pos_ + word.size();
        // Without this, the front of a longer word would count as the keyword, as in `nullable`.
        if (after < s_.size() && isIdentPart(static_cast<unsigned char>(s_[after])))
            return false;
        pos_ = after;
        return true;
    }

    static bool isIdentStart(std::int32_t cp) {
        if (cp == '$' || cp == '_' || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))
            return true;
        if (cp <= 0x7F)
            return false;
        auto cat = utf8proc_category(cp);
        return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
               cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_LO || cat == UTF8PROC_CATEGORY_NL;
    }

    // Digits may continue a name but not start one: `a1` can be an unquoted key, `1a` can't.
    static bool isIdentPart(std::int32_t cp) {
        if (isIdentStart(cp) || (cp >= '0' && cp <= '9'))
            return true;
        if (cp <= 0x7F)
            return false;
        auto cat = utf8proc_category(cp);
        return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ND ||
               cat == UTF8PROC_CATEGORY_PC || cp == 0x200C || cp == 0x200D;
    }

    bool parseIdentifier(std::string& out) {
        auto [cp, len] = peekCp();
        if (!isIdentStart(cp))
            return false;
        // The source bytes are copied a whole code point at a time, so a name beyond ASCII stays
        // valid UTF-8.
        out.append(s_.substr(pos_, len));
        pos_ += len;
        while (pos_ < s_.size()) {
            auto [c2, l2] = peekCp();
            if (!isIdentPart(c2))
                break;
            out.append(s_.substr(pos_, l2));
            pos_ += l2;
        }
        return true;
    }

    bool parseObject(json& out, std::size_t depth) {
        ++pos_;  // {
        // Set before the loop so that `{}` gives an empty object instead of null. This json type
        // keeps members sorted by key, so their order in the text is lost.
        out = json::object();
        for (;;) {
            if (!skipSpace() || pos_ >= s_.size())
                return false;
            // Tested at the top of every turn, which accepts both `{}` and a trailing comma as in
            // `{a: 1,}`. A comma without a member before it, as in `{,}`, is no key and fails
            // below.
            if (s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            std::string key;
            if (s_[pos_] == '"' || s_[pos_] == '\'') {
                if (!parseString(key))
                    return false;
            } else if (!parseIdentifier(key)) {
                return false;
            }
            if (!skipSpace() || pos_ >= s_.size() || s_[pos_] != ':')
                return false;
            ++pos_;
            if (!skipSpace())
                return false;
            json value;
            // The depth is passed on unchanged because `parseValue` already added 1 for this
            // object.
            if (!parseValue(value, depth))
                return false;
            out[key] = std::move(value);  // a repeated key: the last one wins
            if (!skipSpace() || pos_ >= s_.size())
                return false;
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return false;
        }
    }

    bool parseArray(json& out, std::size_t depth) {
        ++pos_;  // [
        out = json::array();
        for (;;) {
            if (!skipSpace() || pos_ >= s_.size())
                return false;
            // Accepts `[]` and the trailing comma of `[1,]`, which has one item. There are no
            // holes as in JavaScript: `[,]` fails because the comma starts no value.
            if (s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            json value;
            if (!parseValue(value, depth))
                return false;
            out.push_back(std::move(value));
            if (!skipSpace() || pos_ >= s_.size())
                return false;
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return false;
        }
    }

    // Takes exactly `count` digits or fails. On failure `pos_` has not moved, but `value` may hold
    // part of the number.
    bool readHex(std::size_t count, std::uint32_t& value) {
        if (pos_ + count > s_.size())
            return false;
        value = 0;
        for (std::size_t k = 0; k < count; ++k) {
            int h = hexValue(s_[pos_ + k]);
            if (h < 0)
                return false;
            value = value * 16 + static_cast<std::uint32_t>(h);
        }
        pos_ += count;
        return true;
    }

    bool parseString(std::string& out) {
        // The quote that opened the string is the one that ends it; the other kind is plain
        // content and needs no backslash.
        const char quote = s_[pos_++];
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == quote) {
                ++pos_;
                return true;
            }
            // A bare line end fails the string; after a backslash it is handled below as a
            // continued line.
            if (c == '\n' || c == '\r')
                return false;
            if (c != '\\') {
                auto [cp, len] = peekCp();
                if (cp < 0 || cp == 0x2028 || cp == 0x2029)
                    return cp >= 0 && appendRaw(out, len);
                out.append(s_.substr(pos_, len));
                pos_ += len;
                continue;
            }
            ++pos_;
            if (pos_ >= s_.size())
                return false;
            char e = s_[pos_];
            switch (e) {
            case 'b': out.push_back('\b'); ++pos_; break;
            case 'f': out.push_back('\f'); ++pos_; break;
            case 'n': out.push_back('\n'); ++pos_; break;
            case 'r': out.push_back('\r'); ++pos_; break;
            case 't': out.push_back('\t'); ++pos_; break;
            case 'v': out.push_back('\v'); ++pos_; break;
            case '0':
                // `\0` is the zero character only when no digit follows, so `\01` fails instead of
                // being read as octal. The result can therefore contain zero bytes.
                if (pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9')
                    return false;
                out.push_back('\0');
                ++pos_;
                break;
            case '\n': ++pos_; break;  // line continuation
            case '\r':
                ++pos_;
                // CR LF counts as one line end. If the LF stayed behind, the next turn would see
                // it as a bare line end and fail.
                if (pos_ < s_.size() && s_[pos_] == '\n')
                    ++pos_;
                break;
            case 'x': {
                ++pos_;
                std::uint32_t v = 0;
                if (!readHex(2, v))
                    return false;
                // The two digits name a code point, not a byte: `\xE9` is stored as the two bytes
                // C3 A9.
                appendUtf8(out, v);
                break;
            }
            case 'u': {
                ++pos_;
                std::uint32_t v = 0;
                if (!readHex(4, v))
                    return false;
                if (v >= 0xD800 && v <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                    std::size_t save = pos_;
                    pos_ += 2;
                    std::uint32_t lo = 0;
                    if (readHex(4, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                        v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                    } else {
                        pos_ = save;
                    }
                }
                // A lone surrogate has no UTF-8 form.
                if (v >= 0xD800 && v <= 0xDFFF)
                    return false;
                appendUtf8(out, v);
                break;
            }
            default: {
                // `\1` to `\9` have no meaning and fail. Other characters without a case above
                // stand for themselves, so `\'` gives the quote and `\q` gives `q`.
                if (e >= '1' && e <= '9')
                    return false;
                auto [cp, len] = peekCp();
                if (cp < 0)
                    return false;
                if (cp != 0x2028 && cp != 0x2029)  // escaped separators continue the line
                    out.append(s_.substr(pos_, len));
                pos_ += len;
                break;
            }
            }
        }
        return false;
    }

    bool appendRaw(std::string& out, std::size_t len) {
        out.append(s_.substr(pos_, len));
        pos_ += len;
        return true;
    }

    // The last choice of `parseValue`, so text that starts no value at all also ends here and
    // fails for want of digits. The caller must have checked that a character is left, since the
    // sign test reads it at once.
    bool parseNumber(json& out) {
        std::size_t start = pos_;
        bool negative = false;
        if (s_[pos_] == '+' || s_[pos_] == '-') {
            negative = s_[pos_] == '-';
            ++pos_;
        }
        if (literal("Infinity")) {
            out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return true;
        }
        // A sign in front of NaN is accepted and has no effect.
        if (literal("NaN")) {
            out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        if (s_.substr(pos_, 2) == "0x" || s_.substr(pos_, 2) == "0X") {
            pos_ += 2;
            std::size_t digits = pos_;
            // Summing in a double means a long run of digits can't overflow an integer. `0x1F`
            // gives 1 * 16 + 15 = 31.
            double value = 0;
            while (pos_ < s_.size() && hexValue(s_[pos_]) >= 0)
                value = value * 16 + hexValue(s_[pos_++]);
            if (pos_ == digits)
                return false;
            // A double holds every whole number up to 2^53 exactly, so smaller values become
            // integers without loss. Larger ones stay doubles and may be rounded.
            if (value <= 9007199254740992.0)
                out = static_cast<std::int64_t>(negative ? -value : value);
            else
                out = negative ? -value : value;
            return !identAfterNumber();
        }
        std::size_t intDigits = 0, fracDigits = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            ++pos_;
            ++intDigits;
        }
        // JSON5 forbids leading zeros like 012.
        if (intDigits > 1 && s_[start + (s_[start] == '+' || s_[start] == '-' ? 1 : 0)] == '0')
            return false;
        bool isFloat = false;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            isFloat = true;
            ++pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                ++pos_;
                ++fracDigits;
            }
        }
        // One side of the point is enough, so `5.` and `.5` pass; a lone point or a lone sign does
        // not.
        if (intDigits == 0 && fracDigits == 0)
            return false;
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            isFloat = true;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
                ++pos_;
            std::size_t expDigits = 0;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                ++pos_;
                ++expDigits;
            }
            if (expDigits == 0)
                return false;
        }
        // A number must not run into a name: `12px` fails here.
        if (identAfterNumber())
            return false;
        // The C conversions need a terminating zero, which a piece of the view does not have.
        std::string text(s_.substr(start, pos_ - start));
        if (text[0] == '+')
            text.erase(0, 1);
        if (!isFloat) {
            // `strtoll` reports overflow in `errno` but does not reset it on success, so an old
            // value has to be cleared first. An integer too large for 64 bits, such as twenty
            // nines, falls through and becomes a double.
            errno = 0;
            char* end = nullptr;
            long long v = std::strtoll(text.c_str(), &end, 10);
            if (errno == 0 && end && *end == '\0') {
                out = static_cast<std::int64_t>(v);
                return true;
            }
        }
        out = std::strtod(text.c_str(), nullptr);
        return true;
    }

    bool identAfterNumber() const {
        return pos_ < s_.size() && isIdentPart(static_cast<unsigned char>(s_[pos_]));
    }
};

}  // namespace

std::optional<json> decode(std::string_view text) {
    // The limit is in bytes and tested before any parsing; a text of exactly `kMaxBytes` is still
    // decoded.
    if (text.size() > kMaxBytes)
        return std::nullopt;
    return Parser(text).run();
}

}  // namespace tarnwick::json5
