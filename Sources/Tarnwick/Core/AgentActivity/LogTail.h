#pragma once
// The log tail of a Claude transcript: what the agent recently said and which
// tools it called, read from the last 128 KiB of the file. Also the record
// time helpers the agent readers share. Qt-free.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"

namespace tarnwick {

struct LogTail {
    // Row texts are cut to this many characters.
    static constexpr std::size_t rowTextLimit = 140;

    // Rows oldest first, at most maxRows (the last ones, keeping the ids they
    // were numbered with). The start time does not filter rows. Missing,
    // unreadable or non-UTF-8 files give no rows.
    static std::vector<AgentTreeRecords::LogRow> readLogTail(const std::string& jsonl,
                                                             std::optional<ActivityTime> startedAt,
                                                             std::size_t maxRows);
    // The same over the bytes of a window; `cut` says the window starts
    // inside the file, so its first line is partial.
    static std::vector<AgentTreeRecords::LogRow> logRows(std::string_view window, bool cut, std::size_t maxRows);

    // An ISO 8601 internet date-time, with fractional seconds or without.
    static std::optional<ActivityTime> parseIso8601(std::string_view text);
    // "H:mm:ss" in the local time zone.
    static std::string clockTime(ActivityTime time);
};

}  // namespace tarnwick
