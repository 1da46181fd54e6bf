#pragma once
// "openBrowser", "browserState" and "browserEval" (BrowserDriverCommands.cpp).

namespace tarnwick {

class TestDriver;

void registerBrowserCommands(TestDriver& driver);

}  // namespace tarnwick
