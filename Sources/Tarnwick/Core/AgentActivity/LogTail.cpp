/*
 * Turns the tail of a JSON-lines agent log into numbered rows for assistant text and tool calls,
 * and supplies the time handling they need. The tail is cut to whole lines, checked as UTF-8 and
 * then read record by record. Each record's stamp goes through a strict date-time parser to a
 * point in time, and from there to local clock text. A stamp that does not parse leaves the rows
 * of that record without a time instead of dropping them.
 */
#include "Tarnwick/Core/AgentActivity/LogTail.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick {

using nlohmann::json;

namespace {

// Takes exactly `count` digits and fails if the text ends before them, so it can be called at any
// offset. `value` is meaningful only after true.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& value) {
    if (at + count > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last, where it shifts no other month. 1970-01-01 becomes year 1969: era 4, `yoe`
    // 369, `doy` 306, `doe` 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division rounds towards zero; subtracting 399 makes it round down for negative years
    // and keeps `yoe` within 0 to 399. January of year 0 arrives as -1 and gives era -1 and `yoe`
    // 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string withBlanksForLineFeeds(std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

}  // namespace

std::optional<ActivityTime> LogTail::parseIso8601(std::string_view s) {
    int year, month, day, hour, minute, second;
    // The length test has to stay ahead of `s[4]`, since the separators are read by index without
    // a check of their own.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    // Second 60, a leap second, passes; the sum below carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t nanos = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        std::size_t start = at;
        std::int64_t scale = 100'000'000;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            // `.25` gives 2 * 100'000'000 + 5 * 10'000'000 = 250'000'000. After nine digits
            // `scale` is 0, so further digits are read but add nothing.
            nanos += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    int offsetMinutes = 0;
    if (at < s.size() && s[at] == 'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        // The sign holds for hours and minutes together: -05:30 is -330 minutes. The colon is
        // optional, so +0200 reads like +02:00.
        const int sign = s[at] == '-' ? -1 : 1;
        int oh, om;
        if (!digits(s, at + 1, 2, oh))
            return std::nullopt;
        std::size_t next = at + 3;
        if (next < s.size() && s[next] == ':')
            ++next;
        if (!digits(s, next, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
        at = next + 2;
    } else {
        return std::nullopt;  // an internet date-time names its zone
    }
    if (at != s.size())
        return std::nullopt;
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // A zone ahead of UTC shows a later clock, so its offset is subtracted: 14:00:00+02:00 is
    // 12:00:00 UTC.
    const std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    // The clock counts nanoseconds in 64 bits (about 292 years from 1970):
    // stamps beyond that are not times of any record.
    constexpr std::int64_t kClockRange = 9'000'000'000;
    if (secs > kClockRange || secs < -kClockRange)
        return std::nullopt;
    // The sum counts nanoseconds, so it must come after the range test: 9'000'000'000 s is 9 *
    // 10^18 ns, below the 64-bit limit of about 9.22 * 10^18 with room for the fraction.
    auto since = std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos);
    return ActivityTime(std::chrono::duration_cast<ActivityTime::duration>(since));
}

std::string LogTail::clockTime(ActivityTime time) {
    // Rounds down for times before 1970 too, where plain truncation would move -0.5 s up to 0.
    const auto secs = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    const time_t t = static_cast<time_t>(secs);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::vector<AgentTreeRecords::LogRow> LogTail::logRows(std::string_view window, bool cut, std::size_t maxRows) {
    // A window that starts inside the file may start inside a UTF-8 sequence:
    // drop the partial first line before checking the encoding.
    if (cut) {
        auto first = window.find_first_not_of('\n');
        // If no line feed follows, the window holds nothing but a fragment and becomes empty.
        auto lf = first == std::string_view::npos ? first : window.find('\n', first);
        window = lf == std::string_view::npos ? std::string_view() : window.substr(lf + 1);
    }
    // One invalid byte anywhere in the window means no rows at all.
    if (!agenttext::isValidUtf8(window))
        return {};
    std::vector<AgentTreeRecords::LogRow> rows;
    std::int64_t nextId = 1;
    agenttext::forEachJsonObjectLine(window, [&](const nlohmann::json& record) {
        std::string time;
        if (const std::string* stamp = agenttext::stringMember(record, "timestamp"))
            if (auto t = parseIso8601(*stamp))
                time = clockTime(*t);
        const std::string* type = agenttext::stringMember(record, "type");
        if (!type || *type != "assistant")
            return;
        auto message = record.find("message");
        if (message == record.end() || !message->is_object())
            return;
        auto content = message->find("content");
        // One item that is not an object rejects the whole message, not just that item.
        if (content == message->end() || !content->is_array() ||
            !std::all_of(content->begin(), content->end(), [](const json& c) { return c.is_object(); }))
            return;
        for (const auto& item : *content) {
            const std::string* itemType = agenttext::stringMember(item, "type");
            if (!itemType)
                continue;
            if (*itemType == "text") {
                const std::string* text = agenttext::stringMember(item, "text");
                if (!text || agenttext::trimWhitespace(*text).empty())
                    continue;
                rows.push_back({nextId++, time,
                                withBlanksForLineFeeds(agenttext::prefixCharacters(*text, rowTextLimit)), false,
                                false});
            } else if (*itemType == "tool_use") {
                const std::string* name = agenttext::stringMember(item, "name");
                std::string detail;
                if (auto input = item.find("input"); input != item.end() && input->is_object()) {
                    // The first key present wins, in this order: an input with both `command` and
                    // `description` shows the command. With none of them the detail stays empty.
                    for (const char* key : {"command", "file_path", "pattern", "description"}) {
                        if (const std::string* value = agenttext::stringMember(*input, key)) {
                            detail = *value;
                            break;
                        }
                    }
                }
                std::string text = (name ? *name : std::string("tool")) + " " + detail;
                rows.push_back({nextId++, time, agenttext::prefixCharacters(text, rowTextLimit), true, false});
            }
        }
    });
    // Rows are dropped from the front after numbering, so the ones kept don't start again at 1.
    if (rows.size() > maxRows)
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(maxRows));
    return rows;
}

std::vector<AgentTreeRecords::LogRow> LogTail::readLogTail(const std::string& jsonl,
                                                           std::optional<ActivityTime> /*startedAt*/,
                                                           std::size_t maxRows) {
    auto tail = agentfiles::readTail(jsonl, agentfiles::kTailWindow);
    if (!tail)
        return {};
    return logRows(tail->bytes, tail->fileSize > agentfiles::kTailWindow, maxRows);
}

}  // namespace tarnwick
