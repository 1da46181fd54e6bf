/*
 * Wires up the agent configuration services so that the hook installer and the routing writer work
 * on the same homes and settings.
 */
#include "Tarnwick/UI/Settings/AgentServices.h"

#include <QCoreApplication>
#include <QSettings>

#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

AgentServices& AgentServices::shared() {
    // Allocated once and never freed, so references stay valid during shutdown. The first call
    // needs a running QCoreApplication for the program's folder.
    static auto* services =
        new AgentServices(AgentHomes::fromEnvironment(),
                          HookInstaller::locateHookTool(QCoreApplication::applicationDirPath().toStdString()),
                          std::make_unique<QSettingsAgentConfigSettings>(AppSettings::openStore()),
                          std::make_unique<RegisteredAccountFolders>());
    return *services;
}

// Members are initialised in declaration order; homes_, settings_ and accounts_ must stay declared
// before hooks_ and routing_, which receive them.
AgentServices::AgentServices(AgentHomes homes, std::string hookTool, std::unique_ptr<AgentConfigSettings> settings,
                             std::unique_ptr<AccountFolders> accounts)
    : homes_(std::move(homes)),
      settings_(std::move(settings)),
      accounts_(std::move(accounts)),
      hooks_(homes_, std::move(hookTool), *settings_, *accounts_),
      routing_(homes_, *settings_) {}

}  // namespace tarnwick
