/*
 * Turns terminal text into a web address or into candidate file references, by string rules alone.
 * `webURL` and `selectionCandidates` trim their text first, while `explicitLinkCandidates` goes by
 * the scheme and unpacks "file:" URLs through `filePath`. `filterCandidates` takes a list of such
 * candidates and keeps the plausible ones, once each. Order matters in the lists: the fullest
 * reading comes first. No state is kept between calls.
 */
#include "Tarnwick/Core/Preview/QuickLookRules.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Tarnwick/Core/FileRefs/FileReferenceResolver.h"
#include "Tarnwick/Core/Grid/LineText.h"
#include "Tarnwick/Core/Links/LinkFinder.h"

namespace tarnwick::quicklook {

namespace {

// White space and line breaks at both ends.
std::string_view trimAll(std::string_view text) {
    // Removing line breaks can lay bare more blanks and the other way round, so the passes repeat
    // until one changes nothing.
    while (true) {
        const std::string_view before = text;
        text = linetext::trimWhite(text);
        while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (text == before) return text;
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The scheme of a URL-shaped text ("file", "https"…), when it has one.
std::optional<std::string> schemeOf(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::size_t i = 1;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    // The colon must come straight after the scheme characters: "src/a:1" stops at the slash and
    // has no scheme.
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    return lower(text.substr(0, i));
}

bool hasBlankOrControl(std::string_view text) {
    // Bytes from 0x80 up pass, as they are compared unsigned, so an address may hold unescaped
    // non-ASCII characters.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // "%2F" gives 2 * 16 + 15 = 47, a slash. An escape cut short by the end of the text counts
        // as bad, and one bad escape voids the whole text.
        const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// The path of a "file:" URL: "file:///a/b" or "file://localhost/a/b".
std::optional<std::string> filePath(std::string_view text) {
    // Drops "file:", five characters in any case. The caller must have found that scheme already.
    std::string_view rest = text.substr(5);
    // Without "//" there is no host to check, so "file:/a/b" goes straight on to the path.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && lower(host) != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Cut before decoding, so that an escaped '#' or '?' stays part of the name: "/a%23b#top"
    // gives "/a#b".
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto path = percentDecoded(rest);
    // "%00" decodes to a zero byte, which would end the path early wherever it is read as a C
    // string.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> webURL(std::string_view text) {
    // ")", ".", ",", ";", "、", "。", "]", "」", "』": prose around an address.
    static const std::u32string_view closers = U").,;\u3001\u3002]\u300D\u300F";
    std::string_view t = trimAll(text);
    while (!t.empty()) {
        std::size_t length = 0;
        const char32_t last = linetext::lastScalar(t, &length);
        if (closers.find(last) == std::u32string_view::npos) break;
        t.remove_suffix(length);
    }
    const auto scheme = schemeOf(t);
    if (!scheme || (*scheme != "http" && *scheme != "https") || hasBlankOrControl(t)) return std::nullopt;
    // The scheme's length plus one for its colon.
    std::string_view rest = t.substr(scheme->size() + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // An IPv6 host holds colons itself, so the brackets are handled before a port is looked for:
    // "[::1]:80" gives "::1". The host serves only for the empty test; the result is the whole
    // trimmed address.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(1, close - 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    return std::string(t);
}

std::vector<std::string> selectionCandidates(std::string_view text) {
    const std::string_view t = trimAll(text);
    // A blank selection still gives one candidate, the empty string.
    if (t.find_first_of("\r\n") == std::string_view::npos) return {std::string(t)};
    std::string joined;
    std::size_t start = 0;
    // "src/\n    main.cpp" gives the pieces "src/" and "main.cpp", joined to "src/main.cpp".
    // "\r\n" leaves an empty piece between its two characters, which adds nothing.
    while (start <= t.size()) {
        const auto end = t.find_first_of("\r\n", start);
        const auto piece = t.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        joined += linetext::trimWhite(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!joined.empty() && joined != t) return {std::string(t), joined};
    return {std::string(t)};
}

std::vector<std::string> explicitLinkCandidates(std::string_view text) {
    const auto scheme = schemeOf(text);
    // Text without a scheme goes back as it came, untrimmed.
    if (!scheme) return {std::string(text)};
    if (*scheme != "file") return {};
    const auto path = filePath(text);
    if (!path) return {};
    std::vector<std::string> out{*path};
    for (auto& prefix : links::annotationTrimmedCandidates(*path)) out.push_back(std::move(prefix));
    return out;
}

std::vector<std::string> filterCandidates(const std::vector<std::string>& raw) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& entry : raw) {
        std::string t(trimAll(entry));
        // The set keeps its own copy, so `t` can still be moved into the result below. Refused
        // texts never reach the set.
        if (!FileReferenceResolver::isLikelyFileReference(t) || !seen.insert(t).second) continue;
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace tarnwick::quicklook
