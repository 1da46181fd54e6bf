#pragma once
// Installs the agent command-line tool under the application's folder: one
// copy per build ("tarnwick-" + build, 0755) and a link "tarnwick" to the
// current copy, whose path is handed to panes and to the agents' MCP entries.
// Only ever replaced by renaming a finished file over the final name.
// Main thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class AgentCLIInstaller {
public:
    // `folder` is the tool folder (the application folder + "/cli/bin");
    // `build` names this build's copy.
    AgentCLIInstaller(std::string folder, std::string build);

    // The link's path, or nothing when the tool could not be installed. Once
    // installed, later calls answer the remembered path without disk access.
    std::optional<std::string> install(const std::string& source);
    const std::optional<std::string>& cached() const { return cached_; }

    const std::string& build() const { return build_; }
    std::string copyName() const { return "tarnwick-" + build_; }

    // A build name is "dev" or a version with an optional "-" and hex commit
    // (1.2.3-f8adc1c); anything else becomes "dev".
    static std::string sanitizeBuild(std::string_view build);
    // A name our installer could have given a copy.
    static bool isCopyName(std::string_view name);
    // The application folder's tool folder.
    static std::string defaultFolder();

private:
    bool prepareFolder();
    void cleanupOldBuilds();

    std::string folder_;
    std::string build_;
    std::optional<std::string> cached_;
};

}  // namespace tarnwick
