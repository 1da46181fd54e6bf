#pragma once
// The agent command line against the application's windows: the pane
// commands over the real panes, and the list of agent pane runtimes the
// server answers "off" through. Lives as long as the application delegate.
// Main thread.

#include <map>
#include <memory>

#include <QObject>
#include <QPointer>

#include "Tarnwick/Core/AgentCLI/AgentCLIServer.h"
#include "Tarnwick/Core/AgentCLI/BrowserCommands.h"
#include "Tarnwick/Core/AgentCLI/PaneCommands.h"
#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"

namespace tarnwick {

class AgentCLIHost final : public QObject,
                           public AgentCLIPaneHost,
                           public AgentCommandHandler,
                           public AgentRuntimeDirectory {
    Q_OBJECT
public:
    AgentCLIHost();
    ~AgentCLIHost() override;

    // AgentCommandHandler
    std::optional<cliproto::CLIResponse> handle(const cliproto::CLIRequest& request,
                                                const AgentCommandContext& context) override;
    // AgentRuntimeDirectory
    std::vector<AgentPaneRuntime*> sidebarOrderedPanes() override;

    // AgentCLIPaneHost
    std::vector<AgentCLIPane*> panes() override;
    bool cliEnabled() override;
    bool modalPresenting() override;
    AgentCLIPane* split(AgentCLIPane& origin, const std::string& direction, bool focus,
                        const std::optional<std::string>& cwd, const std::optional<std::string>& requester) override;
    void killPane(AgentCLIPane& pane) override;
    std::optional<std::string> paneBoundToThread(const std::string& threadID) override;
    std::optional<std::string> codexLanesRoot() override;
    ProcessTable& processTable() override { return ProcessTable::system(); }
    std::optional<std::uint64_t> terminalDevice(AgentCLIPane& pane) override;
    std::string homeFolder() override;
    void after(std::chrono::milliseconds delay, std::function<void()> step) override;
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallNow() override { return std::chrono::system_clock::now(); }
    void interruptGroup(pid_t group) override;
    pid_t foregroundGroup(int childfd) override { return AgentInjector::foregroundGroup(childfd); }
    std::string redact(const std::string& text) override;
    std::optional<cliproto::CLIResponse> browserCommand(const cliproto::CLIRequest& request,
                                                        const AgentCommandContext& context) override;

private:
    AppCLIPane* adapter(Pane& pane);
    // Forgets the adapters of panes that are gone; only between commands,
    // so no command holds one.
    void prune();

    PaneCommands commands_;
    // Made by the first "browser.*" command: the browser side stays
    // untouched by a launch that never drives a browser.
    std::unique_ptr<AgentBrowserHost> browsers_;
    std::unique_ptr<BrowserCommands> browserCommands_;
    std::map<Pane*, std::unique_ptr<AppCLIPane>> adapters_;
};

}  // namespace tarnwick
