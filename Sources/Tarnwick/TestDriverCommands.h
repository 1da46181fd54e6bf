#pragma once
// The test driver's terminal and pane commands: "panes", "type", "keys",
// "sendkeys", "paste", "screen", "history", "select" and "probe". Main thread.

namespace tarnwick {

class TestDriver;

void registerTerminalCommands(TestDriver& driver);

}  // namespace tarnwick
