// The relay's command line and pane ids.
#include <gtest/gtest.h>

#include "TarnwickCodexRelay/RelayOptions.h"

using namespace tarnwick::codexrelay;
using namespace std::chrono_literals;

// Runs parseRelayOptions over argument lists and checks whether it accepts them and which timings
// come out. A flag's value is the next argument, whatever it looks like: --record-check-ms
// followed by --pane swallows that flag, so no pane is left and the row is invalid.
TEST(RelayOptions, ArgumentsAndPaneIds) {
    struct Case {
        std::string_view name;
        std::vector<std::string> args;
        bool valid;
        // Rows that leave out the timings expect the defaults, so a value such as 20s, or one past
        // int, must be ignored without refusing the command line. A number that is too small is
        // raised instead: 0 becomes 10 ms.
        std::chrono::milliseconds recordCheck = defaultRecordCheck;
        // A single --bounds-ms value sets all three bounds, and -5 is raised to minBound in each.
        ConnectionBounds bounds{};
    } cases[] = {
        {"plain", {"--pane", "3f2a9c1e", "--dir", "/lane"}, true},
        {"later flag wins", {"--pane", "a", "--pane", "b", "--dir", "/l"}, true},
        {"trailing pane flag", {"--pane", "a", "--dir", "/l", "--pane"}, false},
        {"others skipped", {"-x", "--pane", "a", "junk", "--dir", "/l"}, true},
        {"missing dir", {"--pane", "a"}, false},
        {"empty pane", {"--pane", "", "--dir", "/l"}, false},
        {"32 characters", {"--pane", std::string(32, 'a'), "--dir", "/l"}, true},
        {"33 characters", {"--pane", std::string(33, 'a'), "--dir", "/l"}, false},
        {"underscore", {"--pane", "a_b", "--dir", "/l"}, false},
        {"blank", {"--pane", "a b", "--dir", "/l"}, false},
        {"slash", {"--pane", "a/b", "--dir", "/l"}, false},
        {"non-ASCII letter", {"--pane", "\xC3\xA9t\xC3\xA9", "--dir", "/l"}, true},
        {"Arabic-Indic digit", {"--pane", "\xD9\xA3", "--dir", "/l"}, true},
        {"hyphens", {"--pane", "3F2A-77B0", "--dir", "/l"}, true},
        {"record check", {"--pane", "a", "--record-check-ms", "20", "--dir", "/l"}, true, 20ms},
        {"record check below the minimum", {"--pane", "a", "--dir", "/l", "--record-check-ms", "0"}, true, 10ms},
        {"record check not a number", {"--pane", "a", "--dir", "/l", "--record-check-ms", "20s"}, true},
        {"record check past int", {"--pane", "a", "--dir", "/l", "--record-check-ms", "99999999999"}, true},
        {"record check takes the next argument, even a flag",
         {"--record-check-ms", "--pane", "a", "--dir", "/l"},
         false},
        {"trailing record check", {"--pane", "a", "--dir", "/l", "--record-check-ms"}, true},
        {"bounds",
         {"--pane", "a", "--dir", "/l", "--bounds-ms", "200"},
         true,
         defaultRecordCheck,
         {200ms, 200ms, 200ms}},
        {"bounds below the minimum",
         {"--pane", "a", "--dir", "/l", "--bounds-ms", "-5"},
         true,
         defaultRecordCheck,
         {minBound, minBound, minBound}},
        {"bounds not a number keep the defaults", {"--pane", "a", "--dir", "/l", "--bounds-ms", "1s"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto options = parseRelayOptions(c.args);
        EXPECT_EQ(options.has_value(), c.valid);
        // A refused command line has no timings to compare. If a valid row is refused, the check
        // above reports it and nothing is read from the empty result.
        if (options) {
            EXPECT_EQ(options->recordCheck, c.recordCheck);
            EXPECT_EQ(options->bounds, c.bounds);
        }
    }
}
