/*
 * Reads an XML property list in one forward pass and builds the node tree of a Document. The
 * reader keeps a cursor into the input; small helpers move it past markup, and value() picks a
 * handler by element name, recursing through container() for arrays and dictionaries. Scalars are
 * gathered as decoded text, then stored as raw 64-bit payloads, or as pool bytes for strings and
 * data. Parsing stops at the first error, which travels up as the result. A reader serves a single
 * run, since run() moves the finished document out.
 */
#include "PropertyList/Document.h"
#include "PropertyList/Utf.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

namespace plist {
namespace {

Error malformedError(std::string why) { return Error{malformed, "XML property list: " + std::move(why)}; }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that the leap day falls at the end of the year and the month
    // lengths follow one formula. For 2001-01-01 this gives y = 2000, era 5, yoe 0, doy 306, and
    // 730485 + 306 - 719468 = 11323 days.
    y -= m <= 2;
    // Rounds the era down for negative years too: -1 gives (-1 - 399) / 400 = -1, which keeps yoe
    // within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

class XmlReader {
public:
    XmlReader(std::string_view in, const Limits& limits) : in_(in), limits_(limits) {}

    Result<Document> run() {
        if (in_.starts_with("\xef\xbb\xbf")) pos_ = 3;
        skipMisc();
        bool wrapped = false;
        if (in_.substr(pos_).starts_with("<plist")) {
            const size_t close = in_.find('>', pos_);
            if (close == std::string_view::npos) return malformedError("unterminated plist tag");
            wrapped = in_[close - 1] != '/';
            if (!wrapped) return malformedError("empty plist");
            pos_ = close + 1;
            skipMisc();
        }
        // The root is the first node added, so it gets index 0, where Document::root() looks for
        // it.
        Result<uint32_t> root = value(0);
        if (!root) return root.error();
        skipMisc();
        if (wrapped) {
            if (!consume("</plist>")) return malformedError("expected </plist>");
            skipMisc();
        }
        if (pos_ != in_.size()) return malformedError("content after the value");
        return std::move(doc_);
    }

private:
    bool consume(std::string_view s) {
        if (!in_.substr(pos_).starts_with(s)) return false;
        pos_ += s.size();
        return true;
    }

    // Whitespace, comments, processing instructions and the doctype.
    void skipMisc() {
        for (;;) {
            while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
                ++pos_;
            std::string_view rest = in_.substr(pos_);
            std::string_view endMark;
            if (rest.starts_with("<!--"))
                endMark = "-->";
            else if (rest.starts_with("<?"))
                endMark = "?>";
            else if (rest.starts_with("<!DOCTYPE"))
                endMark = ">";
            else
                return;
            // Unterminated markup takes the rest of the input, so a caller that still needs a tag
            // then fails.
            const size_t end = in_.find(endMark, pos_ + 2);
            pos_ = end == std::string_view::npos ? in_.size() : end + endMark.size();
        }
    }

    // Reads "<name>" or "<name/>" and reports which.
    bool openTag(std::string& name, bool& empty) {
        if (pos_ >= in_.size() || in_[pos_] != '<') return false;
        const size_t close = in_.find('>', pos_);
        if (close == std::string_view::npos) return false;
        std::string_view tag = in_.substr(pos_ + 1, close - pos_ - 1);
        // The slash goes first and attributes after it: "true /" loses its slash, is then cut at
        // the space, and leaves "true".
        empty = tag.ends_with('/');
        if (empty) tag.remove_suffix(1);
        const size_t space = tag.find_first_of(" \t\r\n");
        name = std::string(tag.substr(0, space));
        pos_ = close + 1;
        return !name.empty() && name[0] != '/';
    }

    // Character data up to "</name>", with entities and CDATA resolved.
    Result<std::string> text(const std::string& name) {
        std::string out;
        const std::string closing = "</" + name + ">";
        // The order of the tests matters: the closing tag, CDATA and comments start with '<' too,
        // so they are tried before a '<' counts as stray markup.
        for (;;) {
            if (pos_ >= in_.size()) return malformedError("unterminated <" + name + ">");
            if (consume(closing)) return out;
            if (consume("<![CDATA[")) {
                const size_t end = in_.find("]]>", pos_);
                if (end == std::string_view::npos) return malformedError("unterminated CDATA");
                out.append(in_.substr(pos_, end - pos_));
                pos_ = end + 3;
                continue;
            }
            if (consume("<!--")) {
                const size_t end = in_.find("-->", pos_);
                if (end == std::string_view::npos) return malformedError("unterminated comment");
                pos_ = end + 3;
                continue;
            }
            const char c = in_[pos_];
            if (c == '<') return malformedError("markup inside <" + name + ">");
            if (c != '&') {
                out += c;
                ++pos_;
                continue;
            }
            const size_t semi = in_.find(';', pos_);
            // The limit leaves room for 11 characters between '&' and ';', so a stray ampersand is
            // refused instead of pairing with a distant semicolon.
            if (semi == std::string_view::npos || semi - pos_ > 12) return malformedError("bad entity");
            const std::string_view entity = in_.substr(pos_ + 1, semi - pos_ - 1);
            pos_ = semi + 1;
            if (entity == "lt") out += '<';
            else if (entity == "gt") out += '>';
            else if (entity == "amp") out += '&';
            else if (entity == "quot") out += '"';
            else if (entity == "apos") out += '\'';
            else if (entity.starts_with('#')) {
                const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
                const std::string_view digits = entity.substr(hex ? 2 : 1);
                uint32_t code = 0;
                auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
                    return malformedError("bad character reference");
                appendUtf8(out, code);
            } else {
                return malformedError("unknown entity");
            }
        }
    }

    // Every node of the tree passes through here, dictionary keys included, so the limit is tested
    // before the tree grows.
    Result<uint32_t> add(Document::Node node) {
        if (doc_.nodeCount() >= limits_.maxNodes) return Error{limitExceeded, "XML property list: too many values"};
        return doc_.addNode(node);
    }

    // The node is added with a zero offset and patched once the bytes are in the pool; if the node
    // is refused, the pool stays as it was.
    Result<uint32_t> addText(Kind kind, std::string_view bytes) {
        // Strings are UTF-8 whichever reader made them; the binary reader
        // turns bad UTF-16 into U+FFFD, so bad UTF-8 becomes it here.
        std::string valid;
        if (kind == Kind::string) {
            valid = validUtf8(bytes);
            bytes = valid;
        }
        // Measured after the repair, since one bad byte grows to the three bytes of U+FFFD and the
        // 32-bit count must match what goes into the pool.
        if (bytes.size() > UINT32_MAX) return Error{limitExceeded, "XML property list: value too long"};
        Result<uint32_t> node = add({kind, false, uint32_t(bytes.size()), 0});
        if (node) doc_.node(*node).payload = doc_.addBytes(bytes);
        return node;
    }

    Result<uint32_t> value(uint32_t depth) {
        std::string name;
        bool empty = false;
        if (!openTag(name, empty)) return malformedError("expected a value");
        if (name == "true" || name == "false") {
            if (!empty && !consume("</" + name + ">")) return malformedError("expected </" + name + ">");
            return add({Kind::boolean, false, 0, uint64_t(name == "true")});
        }
        if (name == "dict" || name == "array") return container(name, empty, depth);
        std::string body;
        // An empty element leaves the body empty: that is a valid string or data, while the
        // integer, real and date handlers refuse it.
        if (!empty) {
            Result<std::string> t = text(name);
            if (!t) return t.error();
            body = std::move(*t);
        }
        if (name == "string") return addText(Kind::string, body);
        if (name == "integer") return integer(body);
        if (name == "real") return real(body);
        if (name == "data") return data(body);
        if (name == "date") return date(body);
        return malformedError("unknown element <" + name + ">");
    }

    Result<uint32_t> container(const std::string& name, bool empty, uint32_t depth) {
        // The root has depth 0, so maxDepth = 64 admits 64 containers inside one another and
        // refuses the 65th, which also bounds the recursion.
        if (depth >= limits_.maxDepth) return Error{limitExceeded, "XML property list: nested too deeply"};
        const bool dict = name == "dict";
        // The container takes its index before its children do, so parents precede children and a
        // root container stays at 0.
        Result<uint32_t> self = add({dict ? Kind::dictionary : Kind::array});
        if (!self || empty) return self;
        const std::string closing = "</" + name + ">";
        // Child indices wait here because nested containers store their own lists first, and each
        // list must be contiguous. For an array holding 1 and an array of 2, the nodes are 0, 1, 2
        // and 3; the inner list {3} goes in at slot 0, the outer {1, 2} from slot 1.
        std::vector<uint32_t> children;
        for (;;) {
            skipMisc();
            if (consume(closing)) break;
            if (dict) {
                std::string keyName;
                bool keyEmpty = false;
                if (!openTag(keyName, keyEmpty) || keyName != "key") return malformedError("expected <key>");
                std::string key;
                if (!keyEmpty) {
                    Result<std::string> t = text("key");
                    if (!t) return t.error();
                    key = std::move(*t);
                }
                Result<uint32_t> k = addText(Kind::string, key);
                if (!k) return k;
                children.push_back(*k);
                skipMisc();
            }
            Result<uint32_t> child = value(depth + 1);
            if (!child) return child;
            children.push_back(*child);
        }
        // The node is fetched by index only now, because adding the children may have reallocated
        // the nodes. Keys and values alternate, so a dictionary with 6 children has 3 entries.
        doc_.node(*self).count = uint32_t(dict ? children.size() / 2 : children.size());
        doc_.setChildren(*self, children);
        return self;
    }

    static std::string_view trim(std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    }

    Result<uint32_t> integer(std::string_view body) {
        std::string_view s = trim(body);
        bool negative = false;
        if (s.starts_with('-') || s.starts_with('+')) {
            negative = s[0] == '-';
            s.remove_prefix(1);
        }
        const bool hex = s.starts_with("0x") || s.starts_with("0X");
        if (hex) s.remove_prefix(2);
        uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, hex ? 16 : 10);
        if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return malformedError("bad integer");
        if (negative) {
            // INT64_MIN has magnitude 2^63, one more than INT64_MAX, so that value still passes.
            if (magnitude > uint64_t(INT64_MAX) + 1) return malformedError("integer out of range");
            // Unsigned subtraction yields the two's complement bits: 1 becomes 0xFFFFFFFFFFFFFFFF,
            // which reads as -1 in int64.
            return add({Kind::integer, false, 0, uint64_t(0) - magnitude});
        }
        // From 2^63 up the value fits in uint64 but not in int64, and the flag records that;
        // beyond 2^64 - 1 from_chars has already failed.
        return add({Kind::integer, magnitude > uint64_t(INT64_MAX), 0, magnitude});
    }

    Result<uint32_t> real(std::string_view body) {
        const std::string_view s = trim(body);
        double v = 0;
        if (s == "nan" || s == "NaN") v = NAN;
        else if (s == "inf" || s == "+inf" || s == "infinity") v = INFINITY;
        else if (s == "-inf" || s == "-infinity") v = -INFINITY;
        else {
            // from_chars takes a minus but not a plus, so a plus is stepped over.
            const char* first = s.data() + (s.starts_with('+') ? 1 : 0);
            auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
            if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return malformedError("bad real");
        }
        return add({Kind::real, false, 0, std::bit_cast<uint64_t>(v)});
    }

    Result<uint32_t> data(std::string_view body) {
        std::string out;
        uint32_t accum = 0;
        int bits = 0;
        for (char c : body) {
            int v;
            if (c >= 'A' && c <= 'Z') v = c - 'A';
            else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
            else if (c >= '0' && c <= '9') v = c - '0' + 52;
            else if (c == '+') v = 62;
            else if (c == '/') v = 63;
            else if (c == '=' || std::isspace(static_cast<unsigned char>(c))) continue;
            else return malformedError("bad base64");
            // Each character adds six bits, and a byte leaves as soon as eight are held. "TWFu"
            // starts with 19 and 22: 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 = 77 is 'M',
            // with 4 bits carried over. Bits already written out shift off the top of accum
            // without harm.
            accum = accum << 6 | uint32_t(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += char((accum >> bits) & 0xff);
            }
        }
        // Up to 6 leftover bits are dropped, so "TQ==" gives the single byte 'M'.
        return addText(Kind::data, out);
    }

    // ISO 8601 in UTC, "YYYY-MM-DDTHH:MM:SSZ", as seconds since 2001-01-01.
    Result<uint32_t> date(std::string_view body) {
        const std::string_view s = trim(body);
        int fields[6] = {};
        static constexpr size_t starts[6] = {0, 5, 8, 11, 14, 17};
        static constexpr size_t widths[6] = {4, 2, 2, 2, 2, 2};
        if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z')
            return malformedError("bad date");
        for (int i = 0; i < 6; ++i) {
            auto [end, ec] = std::from_chars(s.data() + starts[i], s.data() + starts[i] + widths[i], fields[i]);
            if (ec != std::errc() || end != s.data() + starts[i] + widths[i]) return malformedError("bad date");
        }
        if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31) return malformedError("bad date");
        const int64_t days = daysFromCivil(fields[0], unsigned(fields[1]), unsigned(fields[2])) - daysFromCivil(2001, 1, 1);
        // 2001-01-02T00:00:01Z is one day and one second after the epoch, giving 86401.
        const double seconds = double(days * 86400 + fields[3] * 3600 + fields[4] * 60 + fields[5]);
        return add({Kind::date, false, 0, std::bit_cast<uint64_t>(seconds)});
    }

    std::string_view in_;
    size_t pos_ = 0;
    // A reference, so the Limits object must outlive the reader; readXml() builds and runs the
    // reader in one expression.
    const Limits& limits_;
    Document doc_;
};

}  // namespace

Result<Document> readXml(std::span<const uint8_t> bytes, const Limits& limits) {
    return XmlReader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits).run();
}

}  // namespace plist
