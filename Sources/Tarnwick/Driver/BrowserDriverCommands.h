#pragma once
// "openBrowser", "browserState", "browserEval", "browserFind" and the send
// popover's commands (BrowserDriverCommands.cpp).

namespace tarnwick {

class TestDriver;

void registerBrowserCommands(TestDriver& driver);

}  // namespace tarnwick
