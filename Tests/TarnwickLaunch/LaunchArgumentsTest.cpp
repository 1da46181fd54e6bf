/*
 * Feeds argument lists to LaunchArguments::read and checks the resulting request, along with the
 * argument named when it refuses.
 */
#include "Tarnwick/Core/Launch/LaunchArguments.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using R = LaunchArguments::Request;

TEST(LaunchArgumentsTest, TheFirstDecidingArgumentWins) {
    const struct {
        std::vector<std::string_view> args;
        R request;
        const char* offending;
    } cases[] = {
        {{}, R::run, ""},
        {{"tarnwick://auth?code=1"}, R::run, ""},
        {{"--harbor-embedded", "tarnwick://x"}, R::run, ""},
        {{"-"}, R::run, ""},
        {{"--help"}, R::help, ""},
        {{"tarnwick://x", "-h"}, R::help, ""},
        {{"--version", "--bogus"}, R::version, ""},
        {{"--bogus"}, R::refuse, "--bogus"},
        {{"--bogus", "--help"}, R::refuse, "--bogus"},
        {{"-x"}, R::refuse, "-x"},
        {{"--harbor-embedded=1"}, R::refuse, "--harbor-embedded=1"},
    };
    for (const auto& c : cases) {
        const auto read = LaunchArguments::read(c.args);
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        EXPECT_EQ(read.request, c.request) << joined;
        EXPECT_EQ(read.offending, c.offending) << joined;
    }
}

}  // namespace
}  // namespace tarnwick
