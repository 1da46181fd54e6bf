#pragma once
// The test driver's commands of the web panes, registered by the library's
// entry point: the browser's ("openBrowser", "browserState", "browserEval",
// "browserFind", the send popover's commands and "pointingCandidates", in
// BrowserDriverCommands.cpp), the code editor's (CodeDriverCommands.cpp) and
// its file tree's (CodeTreeDriverCommands.cpp), and the markdown pane's
// ("openMarkdown", "mdstate", "mdimelog" and "mdeval"). Main thread.

namespace tarnwick {

class TestDriver;

void registerBrowserCommands(TestDriver& driver);
void registerCodeCommands(TestDriver& driver);
void registerCodeTreeCommands(TestDriver& driver);
void registerMarkdownCommands(TestDriver& driver);

}  // namespace tarnwick
