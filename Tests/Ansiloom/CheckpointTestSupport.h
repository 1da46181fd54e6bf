#pragma once
// Helpers of the checkpoint tests: terminals fed with text, their views, and
// a checkpoint taken through the stored form.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Support/SizedTerminal.h"

namespace ansiloom::testing {

// A run of cells in the first rendition.
inline CheckpointCell cellRun(std::vector<std::string> text, std::int64_t count, std::int8_t width = 1,
                              std::optional<std::string> link = std::nullopt) {
    CheckpointCell run;
    run.text = std::move(text);
    run.count = count;
    run.width = width;
    run.link = std::move(link);
    return run;
}

// Everything the dump views show of a terminal.
inline std::string allViews(Terminal& t) { return dumpScreen(t) + dumpHistory(t) + dumpCells(t); }

// The terminal's checkpoint after a trip through the container.
inline TerminalCheckpoint storedCheckpoint(Terminal& t) {
    auto made = t.makeCheckpoint();
    EXPECT_TRUE(made.has_value());
    if (!made) return {};
    auto bytes = made->encoded();
    EXPECT_TRUE(bytes) << bytes.error().detail;
    if (!bytes) return {};
    auto decoded = TerminalCheckpoint::decode(*bytes);
    EXPECT_TRUE(decoded) << decoded.error().detail;
    if (!decoded) return {};
    EXPECT_EQ(*decoded, *made);
    return *decoded;
}

}  // namespace ansiloom::testing
