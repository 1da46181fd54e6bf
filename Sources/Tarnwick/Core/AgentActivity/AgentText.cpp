/*
 * Treats text as UTF-8 bytes and decodes one code point at a time, so invalid input is stepped
 * over instead of stopping a scan. Trimming, cluster splitting, validation and the step past an
 * empty match rest on the same decoder. Returned views point into the caller's text, which must
 * outlive them. A pattern is compiled once by its constructor; each search then makes its own
 * match data and reports byte offsets into the subject.
 */
#include "Tarnwick/Core/AgentActivity/AgentText.h"

// Has to come before pcre2.h: it makes the unsuffixed names mean the 8-bit functions, which take
// UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <utf8proc.h>

#include "TarnwickBase/JsonBytes.h"

namespace tarnwick::agenttext {

namespace {

// A search that needs more than this many backtracking steps is given up as
// no match: a pathological tool result must not stall the tree's refresh.
constexpr std::uint32_t kMatchLimit = 10'000'000;

struct Decoded {
    utf8proc_int32_t cp = -1;  // -1: invalid byte
    std::size_t len = 1;
};

// A failed decode gives length 1, so a caller that adds len to its index moves on in every case:
// the bytes 61 FF 62 come out as 'a', invalid, 'b'.
Decoded decodeAt(std::string_view text, std::size_t i) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0)
        return {-1, 1};
    return {cp, static_cast<std::size_t>(n)};
}

bool isWhitespaceOrNewline(utf8proc_int32_t cp) {
    // An invalid byte is not white space, so trimming stops at it.
    if (cp < 0)
        return false;
    if ((cp >= 9 && cp <= 13) || cp == 0x85 || cp == ' ')
        return true;
    // U+0085 is a control character by category, hence its own test above; the no-break space
    // U+00A0 is in ZS and gets trimmed.
    auto cat = utf8proc_category(cp);
    return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

// Start of the code point that ends just before byte `end`.
std::size_t previousStart(std::string_view text, std::size_t end) {
    // Needs end > 0. A UTF-8 sequence has at most three continuation bytes, so three steps back
    // are enough to reach its lead byte.
    std::size_t i = end - 1;
    std::size_t steps = 0;
    while (i > 0 && steps < 3 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
        --i;
        ++steps;
    }
    // The candidate counts only if it decodes and stops exactly at `end`. For 61 C3 A9 and end 3
    // the result is 1; for 61 80 and end 2 the 'a' stops at 1, so the stray byte stands alone.
    Decoded d = decodeAt(text, i);
    if (d.cp >= 0 && i + d.len == end)
        return i;
    return end - 1;
}

}  // namespace

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    std::size_t clusterStart = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    while (i < text.size()) {
        Decoded d = decodeAt(text, i);
        if (i > clusterStart) {
            // The state carries what two neighbours can't show, such as a run of regional
            // indicators, and starts afresh with each cluster. 'e', U+0301, 'x' is four bytes: no
            // break before byte 1, one before byte 3, so the clusters have 3 and 1 bytes.
            bool brk = d.cp < 0 || previous < 0 || utf8proc_grapheme_break_stateful(previous, d.cp, &state);
            if (brk) {
                out.push_back(text.substr(clusterStart, i - clusterStart));
                clusterStart = i;
                state = 0;
            }
        }
        previous = d.cp;
        i += d.len;
    }
    // The loop closes a cluster only when the next one begins, so the last is still open here.
    if (clusterStart < text.size())
        out.push_back(text.substr(clusterStart));
    return out;
}

std::string prefixCharacters(std::string_view text, std::size_t n) {
    // Fast path: pure ASCII without CR (CR LF is one cluster).
    if (text.size() <= n)
        return std::string(text);
    // A cluster takes at least one byte, so only a text of more than n bytes has to be split.
    // "a\r\nb" with n = 2 has three clusters and keeps 1 + 2 = 3 bytes.
    auto chars = characters(text);
    if (chars.size() <= n)
        return std::string(text);
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < n; ++k)
        bytes += chars[k].size();
    return std::string(text.substr(0, bytes));
}

std::string_view trimWhitespace(std::string_view text) {
    std::size_t b = 0;
    while (b < text.size()) {
        Decoded d = decodeAt(text, b);
        if (!isWhitespaceOrNewline(d.cp))
            break;
        b += d.len;
    }
    std::size_t e = text.size();
    while (e > b) {
        std::size_t s = previousStart(text, e);
        if (!isWhitespaceOrNewline(decodeAt(text, s).cp))
            break;
        e = s;
    }
    return text.substr(b, e - b);
}

std::string_view trimBlanksTabs(std::string_view text) {
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    std::size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap for a shorter text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = decodeAt(text, i);
        if (d.cp < 0)
            return false;
        i += d.len;
    }
    return true;
}

std::optional<nlohmann::json> parseJson(std::string_view text) {
    try {
        auto j = base::parseAgentJson(text);
        if (j.is_discarded())
            return std::nullopt;
        return j;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const std::string* stringMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    // Points into `object`, so it is good only while that member stays in place.
    return it->get_ptr<const std::string*>();
}

TextPattern::TextPattern(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // A pattern that does not compile leaves code_ null; firstMatch then finds nothing.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
}

TextPattern::~TextPattern() {
    pcre2_code_free(static_cast<pcre2_code*>(code_));
}

std::string_view TextPattern::Match::group(std::string_view subject, std::size_t i) const {
    // An empty view can mean a group that is out of range, took no part or matched no text;
    // groups[i] tells them apart.
    if (i >= groups.size() || !groups[i])
        return {};
    return subject.substr(groups[i]->begin, groups[i]->end - groups[i]->begin);
}

std::optional<TextPattern::Match> TextPattern::firstMatch(std::string_view subject, std::size_t from) const {
    if (!code_ || from > subject.size())
        return std::nullopt;
    auto* code = static_cast<pcre2_code*>(code_);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (!data || !context)
        return std::nullopt;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    // Passing `from` as an offset, not a shortened subject, keeps "^" at the true start and makes
    // the spans count from byte 0.
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data.get(),
                         context.get());
    // A negative rc covers no match, the match limit and other errors alike.
    if (rc <= 0)
        return std::nullopt;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    std::uint32_t count = pcre2_get_ovector_count(data.get());
    Match m;
    m.groups.resize(count);
    // rc is the highest group that took part plus one. For (a)|(b) on "a" it is 2 while count is
    // 3, so group 2 stays nullopt but still has its entry.
    for (std::uint32_t g = 0; g < count && g < static_cast<std::uint32_t>(rc); ++g) {
        if (ov[2 * g] == PCRE2_UNSET)
            continue;
        m.groups[g] = Match::Span{ov[2 * g], ov[2 * g + 1]};
    }
    return m;
}

std::vector<TextPattern::Match> TextPattern::allMatches(std::string_view subject) const {
    std::vector<Match> out;
    std::size_t from = 0;
    // `from` may equal the size, since a pattern can match the empty end: x* on "axb" gives [0,0),
    // [1,2), [2,2) and [3,3).
    while (from <= subject.size()) {
        auto m = firstMatch(subject, from);
        if (!m)
            break;
        auto span = *m->groups[0];
        out.push_back(std::move(*m));
        if (span.end > span.begin) {
            from = span.end;
        } else {
            // Empty match: step over one whole code point.
            if (span.end >= subject.size())
                break;
            from = span.end + decodeAt(subject, span.end).len;
        }
    }
    return out;
}

std::string TextPattern::escape(std::string_view literal) {
    std::string out;
    for (char c : literal) {
        if (std::string_view("\\^$.|?*+()[]{}-/#&~ ").find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string_view dropCutFirstLine(std::string_view window) {
    auto first = window.find_first_not_of('\n');
    auto lf = first == std::string_view::npos ? first : window.find('\n', first);
    // Without a line feed after its first text, the window holds no complete later line, so
    // nothing is left.
    return lf == std::string_view::npos ? std::string_view() : window.substr(lf + 1);
}

}  // namespace tarnwick::agenttext
