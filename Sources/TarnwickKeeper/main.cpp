#include <span>

#include "TarnwickKeeper/KeeperStartup.h"

int main(int argc, char** argv) {
    std::span<const char* const> args(const_cast<const char* const*>(argv), static_cast<std::size_t>(argc));
    return tarnwick::keeper::runKeeper(tarnwick::keeper::parseArguments(args.subspan(argc > 0 ? 1 : 0)));
}
