// The test driver's "sprites" command: every agent status sprite view shown
// in a window, as the sprite registry lists them.
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

namespace tarnwick {

void registerSpriteCommands(TestDriver& driver) {
    driver.registerCommand("sprites", [](const nlohmann::json&) {
        return nlohmann::json{{"sprites", AgentSpriteSync::debugSnapshot()}};
    });
}

}  // namespace tarnwick
