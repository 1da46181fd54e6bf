/*
 * Both public functions walk a format byte by byte and hand what follows each '%' to
 * readConversion, so filling a text and listing its placeholders share one reading of the syntax.
 * The length it returns tells the caller how far to skip, and the kind decides between a literal,
 * an argument and text kept as written. No state outlives a call.
 */
#include "Tarnwick/Core/Strings/TextFormat.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Positions beyond this are not arguments any caller passes; reading one as
// a number would only invite overflow.
constexpr int maxPosition = 99;

struct Conversion {
    std::size_t length = 0;  // characters after the '%'
    int position = 0;        // 0: the next sequential argument
    char kind = '?';         // '@', 'd', '%', or '?' for anything else
};

Conversion readConversion(std::string_view rest) {
    Conversion c;
    std::size_t i = 0;
    if (i < rest.size() && rest[i] == '%') return {1, 0, '%'};
    // Optional "N$".
    std::size_t digits = i;
    int n = 0;
    // Stopping after three digits keeps n at 999 or less. Without a '$' behind them the digits are
    // not consumed: "%5d" gives kind '?' and length 1, so formatText prints "%5" and then a plain
    // "d".
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits - i < 3) {
        n = n * 10 + (rest[digits] - '0');
        ++digits;
    }
    if (digits > i && digits < rest.size() && rest[digits] == '$' && n >= 1 && n <= maxPosition) {
        c.position = n;
        i = digits + 1;
    }
    // Length modifiers of integers.
    std::size_t lengthMods = 0;
    while (i < rest.size() && rest[i] == 'l' && lengthMods < 2) {
        ++i;
        ++lengthMods;
    }
    if (i >= rest.size()) {
        c.length = i;
        return c;
    }
    const char k = rest[i];
    c.length = i + 1;
    if (k == '@' && lengthMods == 0) c.kind = '@';
    else if (k == 'd' || k == 'i' || k == 'u') c.kind = 'd';
    return c;
}

// The stored type decides the output, not the placeholder: an integer given for %@ is written as
// decimal digits.
void appendArg(std::string& out, const FormatArg* arg, char kind) {
    if (!arg) return;
    if (const auto* s = std::get_if<std::string>(arg)) {
        out += *s;
    } else {
        out += std::to_string(std::get<std::int64_t>(*arg));
    }
    (void)kind;
}

}  // namespace

std::string formatText(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const Conversion c = readConversion(format.substr(i + 1));
        if (c.kind == '%') {
            out += '%';
        } else if (c.kind == '?') {
            // Not ours: kept as written so the mistake shows.
            out.append(format.substr(i, c.length + 1));
        } else {
            // A positional form leaves the sequential counter alone: in "%2$@ %@" the first takes
            // args[1], the second args[0].
            const std::size_t index = c.position > 0 ? static_cast<std::size_t>(c.position - 1) : next++;
            appendArg(out, index < args.size() ? &args[index] : nullptr, c.kind);
        }
        // The loop's own ++i accounts for the '%': "%1$@" at 0 has length 3, so reading resumes at
        // 4.
        i += c.length;
    }
    return out;
}

std::vector<Placeholder> placeholders(std::string_view format) {
    std::vector<Placeholder> out;
    int next = 1;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        const Conversion c = readConversion(format.substr(i + 1));
        i += c.length;
        if (c.kind == '%') continue;
        const int position = c.position > 0 ? c.position : next++;
        out.push_back({position, c.kind});
    }
    // Translations may reorder their words: "%2$@ %1$d" and "%d %@" both give {1,'d'}, {2,'@'}.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tarnwick
