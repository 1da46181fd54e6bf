#pragma once
// The browser commands against the real windows: each browser pane's
// browser, its ownership generation and owner, the user's last key in a
// window, and new private browser panes beside an agent's pane. Main thread.

#include <QPointer>

#include <map>
#include <memory>

#include "Tarnwick/Core/AgentCLI/BrowserCommands.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick {

class AppAgentBrowser;

class AgentBrowserHostImpl final : public AgentBrowserHost {
public:
    // `panes` finds the command-line adapter of a window pane.
    explicit AgentBrowserHostImpl(std::function<AgentCLIPane*(Pane&)> adapter);
    ~AgentBrowserHostImpl() override;

    bool builtinBrowser() override;
    AgentBrowser* browserOf(AgentCLIPane& pane) override;
    int browserEpoch(AgentCLIPane& pane) override;
    std::optional<std::string> browserOwner(AgentCLIPane& pane) override;
    void setBrowserOwner(AgentCLIPane& pane, const std::string& owner) override;
    std::vector<AgentCLIPane*> tabPanes(AgentCLIPane& pane) override;
    std::optional<Clock::time_point> lastUserKeyInWindow(AgentCLIPane& pane) override;
    int browserPaneCount() override;
    AgentCLIPane* openBrowser(AgentCLIPane& caller, const std::optional<std::string>& device,
                              const std::string& owner) override;
    std::string shotFolder() override;
    std::string randomHex(int bytes) override;

private:
    struct Entry {
        QPointer<Pane> pane;
        std::unique_ptr<AppAgentBrowser> browser;
        int epoch = 0;
        std::optional<std::string> owner;
    };
    Entry* entry(AgentCLIPane& pane);

    std::function<AgentCLIPane*(Pane&)> adapter_;
    std::map<const Pane*, Entry> entries_;
};

}  // namespace tarnwick
