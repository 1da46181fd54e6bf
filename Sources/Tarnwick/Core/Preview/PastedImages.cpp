/*
 * Finds image placeholders in rows of screen characters, numbers the records of pasted files from
 * them, and builds file names and the text typed for a path. Every scan goes through `matchAt`,
 * which walks character indexes and turns them into columns only for the result. `bind` hands out
 * numbers from the highest on screen downwards, and `find` later leads from a number back to its
 * record. The indexes both return are positions in `records_`, so they hold only until an `add` at
 * the cap shifts the list.
 */
#include "Tarnwick/Core/Preview/PastedImages.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnwick::pastedimages {

namespace {

constexpr std::array<std::string_view, 10> imageExtensions{"png",  "jpg",  "jpeg", "gif",  "webp",
                                                           "heic", "heif", "bmp",  "tiff", "tif"};
// More digits than this are no placeholder number we could bind.
constexpr std::size_t maxDigits = 9;

// Past the end of the row this is false, so `matchAt` can step `i` on without a bounds check. A
// character of several bytes never matches.
bool is(const VisibleLine& line, std::size_t i, char c) {
    return i < line.chars.size() && line.chars[i].size() == 1 && line.chars[i][0] == c;
}

bool isDigit(const VisibleLine& line, std::size_t i) {
    return i < line.chars.size() && line.chars[i].size() == 1 &&
           std::isdigit(static_cast<unsigned char>(line.chars[i][0]));
}

bool isSpace(const VisibleLine& line, std::size_t i) {
    if (i >= line.chars.size() || line.chars[i].size() != 1) return false;
    const char c = line.chars[i][0];
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// The placeholder starting at `start` and the index just past it.
std::optional<std::pair<Placeholder, std::size_t>> matchAt(const VisibleLine& line, std::size_t start) {
    std::size_t i = start;
    if (!is(line, i, '[')) return std::nullopt;
    ++i;
    // Only the first letter may have either case: "[image 2]" matches, "[IMAGE 2]" does not.
    if (!is(line, i, 'I') && !is(line, i, 'i')) return std::nullopt;
    ++i;
    for (char c : std::string_view("mage")) {
        if (!is(line, i, c)) return std::nullopt;
        ++i;
    }
    while (isSpace(line, i)) ++i;
    // Blanks and '#' are both optional, but digits must follow the '#' at once: "[Image2]"
    // matches, "[Image # 2]" does not.
    if (is(line, i, '#')) ++i;
    // Gathered as text so the length can be checked before `std::stoll`, which throws on overflow.
    // Nine digits give at most 999999999, which fits.
    std::string digits;
    while (isDigit(line, i)) digits += line.chars[i++][0];
    if (digits.empty() || !is(line, i, ']')) return std::nullopt;
    std::string label;
    for (std::size_t k = start; k <= i; ++k) label += line.chars[k];
    // `at` throws when `colOf` is shorter than `chars`; `placeholders` rules that out before it
    // calls here.
    Placeholder p{std::move(label), 0, line.colOf.at(start), line.colOf.at(i)};
    // A number too long to read still ends the match: the scan goes on after it.
    if (digits.size() <= maxDigits)
        p.number = std::stoll(digits);
    else
        p.number = -1;
    return std::pair(std::move(p), i + 1);
}

}  // namespace

// The dot is looked for in the last path component only, so "a.png/notes" is no image. A leading
// dot starts a hidden name, not an extension: ".png" is refused, "shot.PNG" accepted.
bool isImagePath(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(imageExtensions.begin(), imageExtensions.end(), ext) != imageExtensions.end();
}

std::vector<Placeholder> placeholders(const VisibleLine& line) {
    std::vector<Placeholder> out;
    if (line.colOf.size() != line.chars.size()) return out;
    std::size_t i = 0;
    while (i < line.chars.size()) {
        auto m = matchAt(line, i);
        if (!m) {
            // A failed match moves on by one character, so in "[[Image #1]" the second bracket
            // still gets its try.
            ++i;
            continue;
        }
        if (m->first.number >= 0) out.push_back(std::move(m->first));
        i = m->second;
    }
    return out;
}

// Both ends count as covered. A placeholder numbered 0 is passed over here, though `placeholders`
// lists it.
std::optional<Placeholder> placeholderAt(const VisibleLine& line, int col) {
    for (auto& p : placeholders(line))
        if (p.number >= 1 && p.firstCol <= col && col <= p.lastCol) return p;
    return std::nullopt;
}

// Number 0 counts here, so a row with just "[Image #0]" gives 0 rather than nothing, and `bind`
// then marks its newest candidate dead.
std::optional<long long> maxPlaceholderNumber(const std::vector<VisibleLine>& rows) {
    std::optional<long long> best;
    for (const auto& row : rows)
        for (const auto& p : placeholders(row))
            if (!best || p.number > *best) best = p.number;
    return best;
}

std::size_t PastedImageBook::add(PastedImageRecord record) {
    // Makes room for one more: with 64 records, 64 - 64 + 1 = 1 goes from the front, and the push
    // brings the count back to 64.
    if (records_.size() >= maxRecords)
        records_.erase(records_.begin(), records_.begin() + static_cast<long>(records_.size() - maxRecords + 1));
    records_.push_back(std::move(record));
    return records_.size();
}

std::vector<PastedImageBook::Binding> PastedImageBook::bind(
    int pgid, Clock::time_point now, const std::function<std::optional<long long>()>& maxVisible) {
    // The comparison below is strict: a record exactly 15 seconds old is already too old. Records
    // marked dead hold 0, not nothing, so they are not tried again.
    const auto cutoff = now - bindWindow;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i].pgid == pgid && !records_[i].n && records_[i].capturedAt > cutoff) candidates.push_back(i);
    if (candidates.empty()) return {};
    const auto highest = maxVisible();
    // Leaves before any record is changed, so a later call can still bind them while the window
    // lasts.
    if (!highest) return {};
    std::vector<Binding> out;
    long long k = *highest;
    // Newest means last added. With candidates 2, 5 and 7 and highest 4, record 7 tries 4, record
    // 5 tries 3 and record 2 tries 2. `k` drops even when a number is taken, so one dead record
    // does not shift the older ones.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it, --k) {
        const bool taken = std::any_of(records_.begin(), records_.end(),
                                       [&](const PastedImageRecord& r) { return r.pgid == pgid && r.n == k; });
        records_[*it].n = (k >= 1 && !taken) ? k : 0;
        out.push_back({*it, *records_[*it].n, k});
    }
    return out;
}

std::optional<std::size_t> PastedImageBook::find(int pgid, long long n) const {
    // Counts down with the test before the decrement, as an unsigned index cannot go below 0. An
    // unbound record equals no number.
    for (std::size_t i = records_.size(); i-- > 0;)
        if (records_[i].pgid == pgid && records_[i].n == n) return i;
    return std::nullopt;
}

// Two pastes within one second get the same stem; `writeNew` of the paste folder then adds -2, -3
// and so on.
std::string pasteFileStem(Clock::time_point at) {
    return "image-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
}

std::string attachFileStem(Clock::time_point at) {
    return "attach-" +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

std::string boundAttachName(int pgid, long long n) {
    return "attach-" + std::to_string(pgid) + "-" + std::to_string(n) + ".png";
}

std::optional<std::string> typedPathText(std::string_view path) {
    // The backquote too: bare, it would run a command substitution.
    constexpr std::string_view special = " '\"\\$&()[]{};|<>?*`";
    bool quote = false;
    // Read as unsigned so that the bytes of UTF-8 characters, 0x80 and up, do not turn negative
    // and count as control characters.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if (special.find(static_cast<char>(c)) != std::string_view::npos) quote = true;
    }
    if (!quote) return std::string(path) + " ";
    // A single quote cannot stand inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "' ";
}

}  // namespace tarnwick::pastedimages
