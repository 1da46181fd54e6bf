/*
 * Forwards the supervisor's questions to the login shell path helper and the stored settings,
 * keeping no state.
 */
#include "Tarnwick/Core/Codex/CodexAppServices.h"

#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

std::string LoginShellLaunchPath::childPath() const {
    return LoginShellPath::childPath();
}

std::vector<std::string> LoginShellLaunchPath::environment(const std::vector<std::string>& base) const {
    EnvironmentMap map;
    for (const auto& item : base) {
        // Splits at the first "=", so "A=b=c" gives "A" and "b=c"; items without "=" or a name are
        // dropped.
        auto eq = item.find('=');
        if (eq != std::string::npos && eq > 0)
            map.emplace(item.substr(0, eq), item.substr(eq + 1));
    }
    return LoginShellPath::environmentList(map);
}

bool AppSettingsAppServerSetting::codexAppServer() const {
    return AppSettings::readBool("codexAppServer", false);
}

}  // namespace tarnwick
