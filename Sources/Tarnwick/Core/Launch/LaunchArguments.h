#pragma once
// What the command line asks of the application before anything starts:
// run (with URLs and --harbor-embedded left to the launch), print the usage
// or the version, or refuse an option it does not know. The first argument
// that decides wins, so "--bogus --help" is refused and "--help --bogus"
// prints the usage.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct LaunchArguments {
    enum class Request { run, help, version, refuse };
    Request request = Request::run;
    std::string offending;  // the refused option

    // `arguments` without the program name.
    static LaunchArguments read(const std::vector<std::string_view>& arguments);
};

}  // namespace tarnwick
