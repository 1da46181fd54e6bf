#pragma once
// The agent command line's "browser.*" commands: open or reuse an
// agent-owned browser pane beside the caller, navigate it, read, snapshot,
// click, type, press, evaluate, read the console and network log, switch
// the emulated device, take screenshots and close it. Agents change only
// browser panes an agent opened; the user's own are read-only to them, and
// nothing acts while the user types in that window or comments on the page.
// Every late answer checks that the pane still exists and has not changed
// hands. Main thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentCLI/PaneCommands.h"

namespace tarnwick {

// The browser of a browser pane as the commands drive it. Main thread;
// each completion is called once.
class AgentBrowser {
public:
    using Done = std::function<void(bool ok, const std::string& text)>;
    using NavDone = std::function<void(const std::optional<std::string>& error)>;
    virtual ~AgentBrowser() = default;
    virtual std::optional<std::string> url() const = 0;
    virtual std::string title() const = 0;
    // An address as typed, against the pane's own folders; nothing when refused.
    virtual std::optional<std::string> normalizeURL(const std::string& text) const = 0;
    virtual std::string device() const = 0;  // the encoded device and orientation
    virtual void setDevice(const std::string& device, bool reload) = 0;
    // In a window, shown, its page's process alive.
    virtual bool renderable() const = 0;
    // The user is pointing at elements of the page.
    virtual bool commenting() const = 0;
    virtual void go(const std::string& url, NavDone done) = 0;
    virtual void agentOpen(const std::string& url, NavDone done) = 0;
    virtual void runJS(const std::string& script, bool pageWorld, Done done) = 0;
    virtual void snapshot(Done done) = 0;
    virtual void clickRef(const std::string& ref, Done done) = 0;
    virtual void typeText(const std::string& text, Done done) = 0;
    virtual void pressKey(const std::string& key, Done done) = 0;
    virtual void screenshotPNG(std::function<void(std::optional<std::string> png)> done) = 0;
};

// The browser side of the windows. Main thread.
class AgentBrowserHost {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~AgentBrowserHost() = default;
    virtual bool builtinBrowser() = 0;
    // The browser of a browser pane; nothing for other panes.
    virtual AgentBrowser* browserOf(AgentCLIPane& pane) = 0;
    // Ownership generation: grows each time the pane is marked agent-owned.
    virtual int browserEpoch(AgentCLIPane& pane) = 0;
    virtual std::optional<std::string> browserOwner(AgentCLIPane& pane) = 0;
    virtual void setBrowserOwner(AgentCLIPane& pane, const std::string& owner) = 0;
    // The panes of `pane`'s tab, layout order.
    virtual std::vector<AgentCLIPane*> tabPanes(AgentCLIPane& pane) = 0;
    // The last key the user typed into a terminal pane of `pane`'s window.
    virtual std::optional<Clock::time_point> lastUserKeyInWindow(AgentCLIPane& pane) = 0;
    // Browser panes of every window, the user's included.
    virtual int browserPaneCount() = 0;
    // A new private browser pane beside `caller`, marked agent-owned for
    // `owner`; nothing when it could not be made.
    virtual AgentCLIPane* openBrowser(AgentCLIPane& caller, const std::optional<std::string>& device,
                                      const std::string& owner) = 0;
    // The folder screenshots go to, and random hexadecimal digits.
    virtual std::string shotFolder() = 0;
    virtual std::string randomHex(int bytes) = 0;
};

class BrowserCommands {
public:
    using CLIRequest = cliproto::CLIRequest;
    using CLIResponse = cliproto::CLIResponse;
    using Context = AgentCommandContext;

    static constexpr int maxBrowserPanes = 8;
    static constexpr std::size_t maxScriptBytes = 16384;
    static constexpr std::size_t maxTypedBytes = 4096;
    static constexpr std::chrono::milliseconds typeAfterClick{150};
    static constexpr std::chrono::milliseconds userTypingWindow{2000};
    static constexpr std::chrono::seconds shotLifetime{86400};

    BrowserCommands(AgentCLIPaneHost& panes, PaneCommands& resolver, AgentBrowserHost& browsers)
        : panes_(panes), resolver_(resolver), browsers_(browsers) {}

    std::optional<CLIResponse> handle(const CLIRequest& request, const Context& context);

    // Stores `data` in `folder` (0700) as PANE-XXXXXXXXXXXX.EXT (0600),
    // removing files older than a day; the path, or nothing.
    static std::optional<std::string> writeShot(const std::string& folder, const std::string& data,
                                                const std::string& paneID, const std::string& ext,
                                                const std::string& hex);

    // The eval command's wrapper around an agent's expression.
    static std::string evalScript(const std::string& js);

private:
    enum class Access { observe, operate };
    struct Target {
        AgentCLIPane* pane = nullptr;
        AgentBrowser* browser = nullptr;
        std::optional<CLIResponse> failure;
    };
    // Whether a late answer may still be given, and how it is refused.
    struct Guard {
        std::string dragID;
        int epoch = 0;
        bool mustOwn = false;
        bool mustHaveBrowser = false;
    };

    Target findTarget(const CLIRequest& request, const Context& context, bool exactOnly, Access access);
    std::optional<CLIResponse> userTypingGate(AgentCLIPane& pane, AgentBrowser& browser);
    AgentCLIPane* still(const Guard& guard);
    CLIResponse textAnswer(AgentCLIPane& pane, const std::string& text);
    CLIResponse failureAnswer(AgentCLIPane& pane, cliproto::CLIErrorToken token, const std::string& message,
                              bool withURL = true);
    void respondNav(const Context& context, const Guard& guard, const std::optional<std::string>& error);
    AgentCLIPane* reusableAgentPane(AgentCLIPane& caller, const std::string& owner);
    std::string ownerKey(const AgentCLIPane& caller) const;

    std::optional<CLIResponse> open(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> go(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> jsCommand(const CLIRequest& request, const Context& context, bool exactOnly,
                                         Access access, cliproto::CLIErrorToken failure,
                                         const std::function<void(AgentBrowser&, AgentBrowser::Done)>& run);
    std::optional<CLIResponse> act(const CLIRequest& request, const Context& context,
                                   const std::function<void(AgentBrowser&, AgentBrowser::Done)>& run);
    std::optional<CLIResponse> type(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> screenshot(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> device(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> close(const CLIRequest& request, const Context& context);

    AgentCLIPaneHost& panes_;
    PaneCommands& resolver_;
    AgentBrowserHost& browsers_;
};

}  // namespace tarnwick
