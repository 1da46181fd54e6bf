// The folders our own daemons and app servers run from: the application's
// data folder, so this part stays in the core while the classifiers do not.

#include <cstdlib>

#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AppSupport.h"

namespace tarnwick {

const InfraFolders& InfraFolders::current() {
    static const InfraFolders folders = [] {
        std::string cache;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
            cache = std::string(xdg) + "/tarnwick/";
        else if (const char* home = std::getenv("HOME"); home && *home)
            cache = std::string(home) + "/.cache/tarnwick/";
        return InfraFolders{.dataFolder = appSupportFolder() + "/", .cacheFolder = cache};
    }();
    return folders;
}

}  // namespace tarnwick
