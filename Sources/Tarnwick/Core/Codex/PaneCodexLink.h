#pragma once
// What a terminal pane asks of the Codex bridge: when the app-server setting
// is on, its shell gets the codex shim first on PATH and the pane's relay
// socket; when the pane closes for good its relay stops (a detach or a quit
// keeps it for the reattaching pane). Also the bridge's view of one pane, as
// the test driver and codex-app-probe print it. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

class CodexStateBridge;

class PaneCodexLink {
public:
    // Empty members take the application's own (the setting, the state
    // bridge, the real codex on the login shell's PATH, the shim installer).
    struct Services {
        std::function<bool()> enabled;
        std::function<std::optional<std::string>(const std::string& paneID)> prepareRemote;
        std::function<std::optional<std::string>()> realCodex;
        std::function<std::vector<std::string>(const std::string& realCodex, const std::string& proxySocket)>
            shimAdditions;
        std::function<void(const std::string& paneID, bool killRelay)> release;
    };

    explicit PaneCodexLink(Services services = {});

    // The shell's entries for the pane `paneID` (its drag id); empty when
    // the setting is off or the relay could not be prepared (codex then runs
    // as typed).
    std::vector<std::string> environmentAdditions(const std::string& paneID) const;
    // Makes sure the bridge follows a reattached pane's relay (nothing else
    // changes: the shell already has its entries).
    void follow(const std::string& paneID) const;
    // The pane closes; `keepSession` for a detach or a quit.
    void paneClosed(const std::string& paneID, bool keepSession) const;

    // {"threadState", "threadId", "reason", "authority", "status",
    //  "tuiConnected", "home", "upstream"}.
    static nlohmann::json paneView(const CodexStateBridge& bridge, const std::string& paneID);

private:
    Services services_;
};

}  // namespace tarnwick
