#include "Tarnwick/Core/AgentHooks/HookProtocol.h"

#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

std::string HookProtocol::socketPath() { return base::hookSocketPath(); }

}  // namespace tarnwick
