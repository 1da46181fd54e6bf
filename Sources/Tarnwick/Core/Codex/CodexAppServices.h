#pragma once
// The application's answers to the supervisor's questions: the login shell's
// merged PATH and the "codexAppServer" setting. Main thread.

#include <string>
#include <vector>

#include "Tarnwick/Core/Codex/CodexLaunchPorts.h"

namespace tarnwick {

class LoginShellLaunchPath : public CodexLaunchPath {
public:
    std::string childPath() const override;
    std::vector<std::string> environment(const std::vector<std::string>& base) const override;
};

class AppSettingsAppServerSetting : public CodexAppServerSetting {
public:
    bool codexAppServer() const override;
};

}  // namespace tarnwick
