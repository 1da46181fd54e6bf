#include "Tarnwick/Core/Launch/LaunchArguments.h"

namespace tarnwick {

LaunchArguments LaunchArguments::read(const std::vector<std::string_view>& arguments) {
    LaunchArguments out;
    for (const std::string_view arg : arguments) {
        if (arg == "--help" || arg == "-h") {
            out.request = Request::help;
            return out;
        }
        if (arg == "--version") {
            out.request = Request::version;
            return out;
        }
        if (arg == "--harbor-embedded") continue;
        // Everything else that looks like an option is one we do not know; a
        // URL never starts with "-".
        if (arg.size() > 1 && arg.front() == '-') {
            out.request = Request::refuse;
            out.offending = std::string(arg);
            return out;
        }
    }
    return out;
}

}  // namespace tarnwick
