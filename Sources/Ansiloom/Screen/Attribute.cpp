/*
 * Converts packed cell looks and their colours to other forms: SGR text, a keyed form for storage,
 * and hash values. toSgr reads the packed words through the accessors and lets one helper write
 * both the foreground and the background. Color::encode and Color::decode mirror each other, so a
 * key or field name changed in one must change in the other. Decoding reports bad input as an
 * error result. The hashes cover what the defaulted equality compares, so equal values hash
 * equally.
 */
#include "Ansiloom/Screen/Attribute.h"

namespace ansiloom {

namespace {

// The prefixes carry their own leading semicolon, so pieces can be appended in sequence. With the
// foreground prefixes, code 3 gives ";33", 12 gives ";94" and 200 gives ";38;5;200"; with the
// background ones, 12 gives ";104".
void appendColorSgr(std::string& out, Attribute::Color c, const char* low, const char* high,
                    const char* ext) {
    using Kind = Attribute::Color::Kind;
    switch (c.kind) {
        case Kind::defaultColor:
        // Both default kinds add nothing: the string toSgr builds starts with the reset "0", which
        // already selects default colours.
        case Kind::defaultInvertedColor:
            return;
        case Kind::ansi256:
            if (c.code < 8) {
                out += low;
                out += std::to_string(c.code);
            } else if (c.code < 16) {
                out += high;
                out += std::to_string(c.code - 8);
            } else {
                out += ext;
                out += "5;";
                out += std::to_string(c.code);
            }
            return;
        case Kind::trueColor:
            out += ext;
            out += "2;";
            out += std::to_string(c.red) + ";" + std::to_string(c.green) + ";" + std::to_string(c.blue);
            return;
    }
}

Error keyedError(KeyedDecodeError code, std::string detail) {
    return Error{static_cast<int>(code), std::move(detail)};
}

Result<std::uint8_t> byteField(const KeyedFields& fields, const std::string& key) {
    auto it = fields.find(key);
    if (it == fields.end())
        return keyedError(KeyedDecodeError::keyNotFound, "No value associated with key " + key);
    // The range is checked before the cast, since a stored 256 would otherwise wrap to 0 and pass
    // as a valid colour.
    if (it->second < 0 || it->second > 255)
        return keyedError(KeyedDecodeError::typeMismatch, "Value of " + key + " does not fit UInt8");
    return static_cast<std::uint8_t>(it->second);
}

}  // namespace

// Normalising masks each word to its colour bits, which is what drops the styles: a bold default
// foreground comes back as plain 256. The underline colour survives although the underline style
// does not.
Attribute Attribute::justColor() const {
    return {normalizeColorWord(a0), normalizeColorWord(a1), normalizeUnderlineColorWord(a2)};
}

std::string Attribute::toSgr() const {
    std::string out = "0";
    auto s = style();
    if (contains(s, CharacterStyle::bold)) out += ";1";
    if (contains(s, CharacterStyle::underline)) out += ";4";
    if (contains(s, CharacterStyle::blink)) out += ";5";
    if (contains(s, CharacterStyle::inverse)) out += ";7";
    if (contains(s, CharacterStyle::invisible)) out += ";8";
    appendColorSgr(out, fg(), ";3", ";9", ";38;");
    appendColorSgr(out, bg(), ";4", ";10", ";48;");
    out += "m";
    return out;
}

KeyedForm Attribute::Color::encode() const {
    switch (kind) {
        case Kind::ansi256:
            return {{"ansi256", {{"code", code}}}};
        case Kind::trueColor:
            return {{"trueColor", {{"red", red}, {"green", green}, {"blue", blue}}}};
        case Kind::defaultColor:
            return {{"defaultColor", {}}};
        case Kind::defaultInvertedColor:
            return {{"defaultInvertedColor", {}}};
    }
    // Reached only when kind holds a value outside the enumeration.
    return {{"defaultColor", {}}};
}

Result<Attribute::Color> Attribute::Color::decode(const KeyedForm& form) {
    if (form.size() != 1)
        return keyedError(KeyedDecodeError::typeMismatch, std::string(keyedCaseCountMessage));
    const auto& [key, fields] = *form.begin();
    if (key == "defaultColor") return defaultColor();
    if (key == "defaultInvertedColor") return defaultInvertedColor();
    if (key == "ansi256") {
        auto c = byteField(fields, "code");
        if (!c) return c.error();
        return ansi256(*c);
    }
    if (key == "trueColor") {
        // Components are checked in order and the first failure is returned, so no partly read
        // colour gets out.
        auto r = byteField(fields, "red");
        if (!r) return r.error();
        auto g = byteField(fields, "green");
        if (!g) return g.error();
        auto b = byteField(fields, "blue");
        if (!b) return b.error();
        return trueColor(*r, *g, *b);
    }
    return keyedError(KeyedDecodeError::typeMismatch, std::string(keyedCaseCountMessage));
}

}  // namespace ansiloom

std::size_t std::hash<ansiloom::Attribute::Color>::operator()(
    const ansiloom::Attribute::Color& c) const noexcept {
    using Kind = ansiloom::Attribute::Color::Kind;
    // The kind sits above the payload bits, so ansi256(5) and trueColor(0, 0, 5) feed different
    // numbers to the hash.
    std::uint64_t v = static_cast<std::uint64_t>(c.kind) << 32;
    if (c.kind == Kind::ansi256) v |= c.code;
    if (c.kind == Kind::trueColor) v |= (std::uint64_t{c.red} << 16) | (std::uint64_t{c.green} << 8) | c.blue;
    return std::hash<std::uint64_t>{}(v);
}

std::size_t std::hash<ansiloom::Attribute>::operator()(const ansiloom::Attribute& a) const noexcept {
    // Raw words are hashed, matching equality: foreground words 256 and 300 both unpack to the
    // default colour, yet count as different looks until normalised.
    std::uint64_t v = (std::uint64_t{a.a0} << 32) | a.a1;
    return std::hash<std::uint64_t>{}(v) ^ (std::hash<std::uint32_t>{}(a.a2) * 0x9E3779B97F4A7C15ull);
}
