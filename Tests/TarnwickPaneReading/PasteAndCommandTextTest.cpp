#include <gtest/gtest.h>

#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/TypedLine/PasteNormalizer.h"

namespace tarnwick {
namespace {

TEST(PasteNormalizer, CollapseContinuations) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"three lines", "docker run \\\n  -it \\\n  image", "docker run    -it    image"},
        {"CR LF continuations", "a \\\r\nb\\\r\nc", "a  b c"},
        {"CR continuation", "a\\\rb", "a b"},
        {"one line, trimmed", "  \tls -l \t", "ls -l"},
        {"plain line break", "ls\npwd", std::nullopt},
        {"trailing line break", "ls\n", std::nullopt},
        {"CR alone", "ls\rpwd", std::nullopt},
        {"only a continuation", "\\\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"a backslash not before a break stays", "echo a\\ b", "echo a\\ b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PasteNormalizer::collapseContinuations(c.text), c.expected);
    }
}

TEST(CommandSafety, IsCleanSingleLine) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::size_t maxBytes;
        bool expected;
    };
    const Case cases[] = {
        {"plain command", "git status", 100, true},
        {"UTF-8 within the limit", "echo héllo", 11, true},
        {"UTF-8 over the limit by bytes", "echo héllo", 10, false},
        {"empty", "", 100, false},
        {"line feed", "ls\n", 100, false},
        {"carriage return", "ls\rrm", 100, false},
        {"tab", "a\tb", 100, false},
        {"escape", "a\x1b[2J", 100, false},
        {"delete", "a\x7f", 100, false},
        {"NUL", std::string_view("a\0b", 3), 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandSafety::isCleanSingleLine(c.text, c.maxBytes), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick
