#include <gtest/gtest.h>

#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretRehydrator.h"
#include "TestKeys.h"

namespace tarnwick {
namespace {

TEST(SecretRehydrator, PutsSecretsBackOnlyWhenTheArgumentsAreUntouched) {
    const SecretMap map = {{"⟨token:1⟩", "s3cr3t"}};
    struct Case {
        std::string_view name;
        std::string_view suggestion;
        std::string_view masked;
        SecretMap map;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"nothing to put back, trimmed", " \tgit status\t ", "gti status", {}, "git status"},
        {"only the command name changed", "git push ⟨token:1⟩", "gti push ⟨token:1⟩", map, "git push s3cr3t"},
        {"a lone placeholder", "⟨token:1⟩", "⟨token:1⟩", map, std::nullopt},
        {"an argument changed", "git push ⟨token:1⟩ --tags", "gti push ⟨token:1⟩", map, std::nullopt},
        {"placeholder in the command name", "⟨token:1⟩ push", "gti push", map, std::nullopt},
        {"placeholder the map does not know", "git push ⟨token:2⟩", "gti push ⟨token:2⟩", map, std::nullopt},
        {"empty map", "git push ⟨token:1⟩", "gti push ⟨token:1⟩", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretRehydrator::rehydrate(c.suggestion, c.masked, c.map), c.expected);
    }
}

TEST(SecretRehydrator, UndoesIndexedRedactionOfACommandLine) {
    const test::Keys k;
    const std::string line = "gti status # Bearer " + k.bearer24 + " " + k.random;
    const auto masked = Redactor::redactIndexed(line, "");
    ASSERT_EQ(masked.secrets.size(), 2u);
    EXPECT_EQ(SecretRehydrator::rehydrate(masked.text, masked.text, masked.secrets), line);
    const std::string fixed = "git" + masked.text.substr(3);
    EXPECT_EQ(SecretRehydrator::rehydrate(fixed, masked.text, masked.secrets), "git" + line.substr(3));
}

}  // namespace
}  // namespace tarnwick
