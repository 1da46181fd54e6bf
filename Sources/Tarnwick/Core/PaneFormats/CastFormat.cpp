/*
 * Produces the text of terminal recordings and the files that hold it. Raw output is first cut at
 * a character boundary and decoded to valid UTF-8, because the JSON escaping copies bytes from
 * 0x80 up unchanged. The header and event lines are then assembled by hand from escaped strings
 * and shortest-form numbers. Separate helpers stamp a name and open a new file under it.
 */
#include "Tarnwick/Core/PaneFormats/CastFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Ansiloom/Unicode/Utf8.h"

namespace tarnwick {

// For 61 E2 82 the walk stops at E2, which needs three bytes and has two, so the cut is 1 and the
// caller keeps E2 82 for the next chunk.
std::size_t utf8SafeCut(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n == 0 || bytes[n - 1] < 0x80) return n;
    // Walk back over at most three continuation bytes to the byte before them.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const std::size_t p = n - back;
        const std::uint8_t b = bytes[p];
        if (b >= 0x80 && b <= 0xBF) continue;
        // Continuation bytes after an ASCII byte have no lead, so waiting for more input could not
        // complete them.
        if (b < 0x80) return n;
        const std::size_t need = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
        return n - p < need ? p : n;
    }
    // No lead within reach: the tail is stray continuation bytes, and nothing is held back.
    return n;
}

std::string decodeUtf8Replacing(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        const int length = ansiloom::utf8SequenceLength(lead);
        // The length is compared with the remaining bytes first, so the decoder does not read past
        // the end of the span.
        if (length > 1 && i + static_cast<std::size_t>(length) <= bytes.size() &&
            ansiloom::decodeUtf8(&bytes[i], length)) {
            out.append(reinterpret_cast<const char*>(&bytes[i]), static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
            continue;
        }
        // Replace the maximal ill-formed prefix with one U+FFFD: the lead
        // plus the continuation bytes that could still have completed it.
        out.append(replacement);
        ++i;
        for (int k = 1; k < length && i < bytes.size() && (bytes[i] & 0xC0) == 0x80; ++k) {
            const std::uint8_t b = bytes[i];
            // After these four leads the second byte has a narrower range; outside it the sequence
            // would be overlong, a surrogate or above U+10FFFF. Such a byte is not swallowed but
            // judged on its own in the next round.
            if (k == 1 && ((lead == 0xE0 && b < 0xA0) || (lead == 0xED && b >= 0xA0) ||
                           (lead == 0xF0 && b < 0x90) || (lead == 0xF4 && b >= 0x90)))
                break;
            ++i;
        }
    }
    return out;
}

std::string castJsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        // `char` may be signed; without the cast, bytes from 0x80 up would compare as below 0x20
        // and be escaped as control characters.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

namespace {
std::string jsonNumber(double value) {
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(value)) value = 0;
    char buf[32];
    // Shortest form that reads back to the same double.
    for (int precision = 1; precision <= 17; ++precision) {
        // For 1.25 the tries are "1", "1.2" and "1.25", and the third reads back equal. Seventeen
        // digits are enough for every double, so the last try succeeds at the latest.
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}
}  // namespace

std::string castHeaderLine(int cols, int rows, std::int64_t timestamp, const std::optional<std::string>& title) {
    std::string line = "{\"version\":2,\"width\":" + std::to_string(cols) + ",\"height\":" + std::to_string(rows) +
                       ",\"timestamp\":" + std::to_string(timestamp);
    if (title) line += ",\"title\":" + castJsonString(*title);
    line += "}";
    return line;
}

std::string castEventLine(double seconds, std::string_view code, std::string_view data) {
    return "[" + jsonNumber(seconds) + "," + castJsonString(code) + "," + castJsonString(data) + "]";
}

// The caller owns the returned descriptor and must close it.
UniqueFile createUniqueFile(const std::string& folder, const std::string& base, const std::string& ext) {
    // Names carry a seconds stamp, so two panes can ask for the same one.
    static constexpr int maxAttempts = 1000;
    for (int n = 1; n <= maxAttempts; ++n) {
        std::string path = folder + "/" + base + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        // O_EXCL makes the test for a free name and the creation one step, so two callers cannot
        // both get the same file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return {fd, std::move(path)};
        // Another error, such as a missing folder, would meet the next number too, so the search
        // ends at once.
        if (errno != EEXIST) return {};
    }
    return {};
}

// The fields have fixed width and run from year to second, so names sort by local time. Two calls
// within one second give the same stamp.
std::string recordingStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

}  // namespace tarnwick
