#pragma once
// "openBrowser", "browserState", "browserEval", "browserFind", the send
// popover's commands and "pointingCandidates" (a browser pane's ranked agent
// panes) (BrowserDriverCommands.cpp).

namespace tarnwick {

class TestDriver;

void registerBrowserCommands(TestDriver& driver);

}  // namespace tarnwick
