// tarnwick-codex-relay --pane ID --dir LANE
#include <unistd.h>

#include <string>
#include <vector>

#include "TarnwickCodexRelay/Relay.h"
#include "TarnwickCodexRelay/RelayOptions.h"

// Parses the arguments after the program name and exits with the relay's result; if they do not
// parse, the usage line goes to standard error and no relay starts.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto options = tarnwick::codexrelay::parseRelayOptions(args);
    if (!options) {
        const auto usage = tarnwick::codexrelay::usageLine;
        (void)!::write(2, usage.data(), usage.size());
        return tarnwick::codexrelay::exitUsage;
    }
    return tarnwick::codexrelay::runRelay(*options);
}
