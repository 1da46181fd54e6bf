#pragma once
// The test driver's terminal and pane commands: "panes", "type", "keys",
// "paste", "screen", "history" and "select". Main thread.

namespace tarnwick {

class TestDriver;

void registerTerminalCommands(TestDriver& driver);

}  // namespace tarnwick
