#pragma once
// The agent configuration services the agents page works through: one hook
// installer over the tarnwick-hook beside the program, the model routing
// writer, and the settings both keep. `shared` reads the environment's
// homes once; tests build their own over a temporary home. Main thread.

#include <memory>
#include <string>

#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/AgentConfig/HookInstaller.h"
#include "Tarnwick/Core/AgentConfig/ModelRouting.h"

namespace tarnwick {

class AgentServices {
public:
    static AgentServices& shared();
    AgentServices(AgentHomes homes, std::string hookTool, std::unique_ptr<AgentConfigSettings> settings,
                  std::unique_ptr<AccountFolders> accounts);

    const AgentHomes& homes() const { return homes_; }
    AgentConfigSettings& settings() { return *settings_; }
    HookInstaller& hooks() { return hooks_; }
    ModelRouting& routing() { return routing_; }

private:
    AgentHomes homes_;
    std::unique_ptr<AgentConfigSettings> settings_;
    std::unique_ptr<AccountFolders> accounts_;
    HookInstaller hooks_;
    ModelRouting routing_;
};

}  // namespace tarnwick
