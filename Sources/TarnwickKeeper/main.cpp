/*
 * Answers the help and version flags itself and otherwise hands the parsed arguments to runKeeper,
 * whose result becomes the exit status.
 */
#include <cstdio>
#include <span>
#include <string_view>

#include "TarnwickKeeper/KeeperStartup.h"

namespace {

constexpr const char* usageText =
    "usage: tarnwick-keeper --session ID --dir FOLDER\n"
    "       tarnwick-keeper --help | --version\n"
    "Keeps one terminal session of tarnwick alive: started by the application with\n"
    "the session's SPAWN on descriptor 3, it runs the shell on a pseudo-terminal and\n"
    "serves FOLDER/ID.sock until the shell exits. Not meant to be run by hand.\n"
    "Exit status: 0 after the session ran, 1 start-up failure, 64 usage.\n"
    "See tarnwick-keeper(1).\n";

}  // namespace

int main(int argc, char** argv) {
    std::span<const char* const> args(const_cast<const char* const*>(argv), static_cast<std::size_t>(argc));
    // argc may be 0, and then there is no program name to skip.
    args = args.subspan(argc > 0 ? 1 : 0);
    // This scan runs before parsing, so a help or version flag wins at every position, even where
    // another flag would take it as its value.
    for (const char* a : args) {
        const std::string_view arg(a);
        if (arg == "--help" || arg == "-h") return std::fputs(usageText, stdout) < 0 ? 1 : 0;
        if (arg == "--version") return std::printf("tarnwick-keeper %s\n", TARNWICK_PROJECT_VERSION) < 0 ? 1 : 0;
    }
    return tarnwick::keeper::runKeeper(tarnwick::keeper::parseArguments(args));
}
