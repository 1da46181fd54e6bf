/*
 * Prepares untrusted title, subtitle and body text for the server in a fixed order: clean, cut,
 * then escape. Cutting after escaping could split an entity such as "&amp;" in the middle.
 */
#include "Tarnwick/Core/Notify/NotificationText.h"

#include <algorithm>

#include "Tarnwick/Core/AgentDetect/TextRepair.h"

namespace tarnwick {

std::string cleanNotificationLine(std::string_view text, std::size_t maxChars) {
    // Stripping comes first, so dropped characters do not use up the limit.
    return prefixCodePoints(stripControlAndBidi(text), maxChars);
}

std::string escapeNotificationMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A single pass over the input means the "&" of an entity just written is not escaped again.
    // Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&#39;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Keeps the body's line breaks (a CR LF pair counts as one), cleans each line
// and cuts the whole at `maxChars` characters.
std::string cleanBody(std::string_view text, std::size_t maxChars) {
    std::string out;
    std::size_t left = maxChars;
    std::size_t start = 0;
    bool first = true;
    // Equality is allowed so that text ending in a line break gets its last, empty line: "a\n"
    // stays "a\n".
    while (start <= text.size() && left > 0) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        // Tabs must become spaces before cleaning, which drops control characters.
        for (char& c : line)
            if (c == '\t') c = ' ';
        if (!first) {
            out += '\n';
            --left;
        }
        first = false;
        const std::string cleaned = cleanNotificationLine(line, left);
        out += cleaned;
        // Counts the bytes that are not UTF-8 continuation bytes, so a two-byte character costs
        // one. std::min keeps the unsigned remainder from wrapping below zero.
        left -= std::min(left, static_cast<std::size_t>(std::count_if(cleaned.begin(), cleaned.end(), [](char c) {
                             return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                         })));
        if (end >= text.size()) break;
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return out;
}

}  // namespace

NotificationText notificationText(std::string_view title, const std::optional<std::string>& subtitle,
                                  std::string_view body) {
    std::string joined;
    if (subtitle) {
        // Cleaned on its own, the subtitle loses its line breaks and stays one line: "a\nb"
        // becomes "ab". It then counts towards the body's limit.
        joined = cleanNotificationLine(*subtitle, maxNotificationTitleChars);
        joined += '\n';
    }
    joined += body;
    return {escapeNotificationMarkup(cleanNotificationLine(title, maxNotificationTitleChars)),
            escapeNotificationMarkup(cleanBody(joined, maxNotificationBodyChars))};
}

}  // namespace tarnwick
