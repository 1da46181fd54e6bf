// The browser commands over fake panes and browsers: access and matching,
// the user-typing gate, late answers after a change of hands, the clean-up
// of returned text, reuse and the pane limit, screenshot files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FakePaneHost.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentCLI/BrowserCommands.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Records calls in order and holds their callbacks until the test completes them, so a test can
// change the world between the start of an operation and its result. There is one slot for page
// operations and one for navigation, and a second operation of the same kind would overwrite the
// first one's callback.
struct FakeBrowser : AgentBrowser {
    std::optional<std::string> address = "http://127.0.0.1:8000/form.html";
    std::string pageTitle = "Form";
    std::string dev = "pc";
    bool shown = true, pointing = false;
    std::vector<std::string> calls;
    Done pending;
    NavDone pendingNav;
    std::optional<std::string> png = std::string("PNG");

    std::optional<std::string> url() const override { return address; }
    std::string title() const override { return pageTitle; }
    std::optional<std::string> normalizeURL(const std::string& text) const override {
        if (text.find('@') != std::string::npos) return std::nullopt;
        return text.starts_with("http") ? text : "http://" + text;
    }
    std::string device() const override { return dev; }
    // Notes a reload only when one was asked for, so the log shows whether a device change reloads
    // the page by itself or leaves that to a navigation that follows.
    void setDevice(const std::string& d, bool reload) override {
        dev = d;
        calls.push_back("device " + d + (reload ? " reload" : ""));
    }
    bool renderable() const override { return shown; }
    bool commenting() const override { return pointing; }
    void go(const std::string& u, NavDone done) override {
        calls.push_back("go " + u);
        pendingNav = std::move(done);
    }
    // Logged under another name than go, so that tests can tell opening a pane from navigating
    // one, though both finish through pendingNav.
    void agentOpen(const std::string& u, NavDone done) override {
        calls.push_back("agentOpen " + u);
        pendingNav = std::move(done);
    }
    // The prefix records which script world was chosen. This matters because the capture object
    // used by the console and network commands is looked up on the page's own window.
    void runJS(const std::string& script, bool pageWorld, Done done) override {
        calls.push_back(std::string(pageWorld ? "page: " : "client: ") + script);
        pending = std::move(done);
    }
    void snapshot(Done done) override {
        calls.push_back("snapshot");
        pending = std::move(done);
    }
    void clickRef(const std::string& ref, Done done) override {
        calls.push_back("click " + ref);
        pending = std::move(done);
    }
    void typeText(const std::string& text, Done done) override {
        calls.push_back("type " + text);
        pending = std::move(done);
    }
    void pressKey(const std::string& key, Done done) override {
        calls.push_back("press " + key);
        pending = std::move(done);
    }
    // Calls back at once, unlike the other operations, so a screenshot's answer is already in the
    // late list when send returns.
    void screenshotPNG(std::function<void(std::optional<std::string>)> done) override { done(png); }
    // Empties the slot before calling, so a callback that starts another operation can store its
    // own without having it wiped afterwards. It needs an operation that is pending.
    void answer(bool ok, const std::string& text) { std::exchange(pending, nullptr)(ok, text); }
};

// Keeps browser state by pane address. References into a std::map stay valid when entries are
// added, which the fixture relies on when it holds on to two of the browsers.
struct FakeBrowsers : AgentBrowserHost {
    FakeHost& panes;
    explicit FakeBrowsers(FakeHost& p) : panes(p) {}
    std::map<AgentCLIPane*, FakeBrowser> browsers;
    // A pane not seen before reads as epoch 0. Raising the number stands for the pane changing
    // hands, which commands compare between start and finish.
    std::map<AgentCLIPane*, int> epochs;
    std::map<AgentCLIPane*, std::string> owners;
    std::optional<Clock::time_point> lastKey;
    bool enabled = true;
    int others = 0;  // browser panes elsewhere
    std::string folder;
    std::vector<std::string> opened;

    bool builtinBrowser() override { return enabled; }
    AgentBrowser* browserOf(AgentCLIPane& pane) override {
        auto it = browsers.find(&pane);
        return it == browsers.end() ? nullptr : &it->second;
    }
    int browserEpoch(AgentCLIPane& pane) override { return epochs[&pane]; }
    std::optional<std::string> browserOwner(AgentCLIPane& pane) override {
        auto it = owners.find(&pane);
        return it == owners.end() ? std::nullopt : std::optional(it->second);
    }
    void setBrowserOwner(AgentCLIPane& pane, const std::string& owner) override { owners[&pane] = owner; }
    // Gives every pane of the host whoever asks, so in these tests all panes share the caller's
    // tab.
    std::vector<AgentCLIPane*> tabPanes(AgentCLIPane&) override { return panes.panes(); }
    std::optional<Clock::time_point> lastUserKeyInWindow(AgentCLIPane&) override { return lastKey; }
    // Adds the made-up count to the real entries, so a test can reach the pane limit without
    // building that many browsers.
    int browserPaneCount() override { return static_cast<int>(browsers.size()) + others; }
    AgentCLIPane* openBrowser(AgentCLIPane& caller, const std::optional<std::string>& device,
                              const std::string& owner) override {
        opened.push_back("from " + caller.dragID() + " device " + device.value_or("-") + " owner " + owner);
        FakePane& pane = panes.add("0pened0000000001", true);
        // Indexing alone creates a browser with default values for the new pane; without it
        // browserOf would return null for that pane.
        browsers[&pane];
        owners[&pane] = owner;
        ++epochs[&pane];
        return &pane;
    }
    std::string shotFolder() override { return folder; }
    // Two characters for each byte and always the same letter, which makes screenshot file names
    // predictable.
    std::string randomHex(int bytes) override { return std::string(static_cast<std::size_t>(bytes) * 2, 'a'); }
};

constexpr pid_t callerPID = 4000;

// Order matters: the resolver, browsers and commands are built on the host, and the pane
// references come from it. The fixture has three panes: a caller without a browser, a browser pane
// owned by an agent and a browser pane of the user.
struct Fixture {
    FakeHost host;
    PaneCommands resolver{host};
    FakeBrowsers browsers{host};
    BrowserCommands commands{host, resolver, browsers};
    FakePane& caller = host.add("aaaaaa0000000001", false);
    FakePane& agentPane = host.add("bbbbbb0000000002", true);
    FakePane& userPane = host.add("cccccc0000000003", false);
    FakeBrowser& agent = browsers.browsers[&agentPane];
    FakeBrowser& user = browsers.browsers[&userPane];
    // Answers that came through the respond callback, as opposed to those returned directly by
    // send.
    std::vector<CLIResponse> late;

    Fixture() {
        // Ties the peer process to the caller pane. This is how a request that names no pane, or
        // names self, is traced back to its sender.
        host.runsIn(callerPID, caller);
        caller.token = "tok-caller";
        browsers.epochs[&agentPane] = 1;
    }
    // Returns the answer if the command was settled directly, or nothing if it goes through
    // respond into the late list. Tests use this difference: an empty result means the command was
    // not refused on the spot. The protocol version is filled in here so that requests can leave
    // it out.
    std::optional<CLIResponse> send(CLIRequest request) {
        request.v = 1;
        AgentCommandContext context{
            .peerPID = callerPID, .connectionID = 1, .respond = [this](const CLIResponse& r) { late.push_back(r); }};
        return commands.handle(request, context);
    }
};

// Leaves all other fields empty, so comparing with it also checks that a refusal does not give
// away the pane, its address or its title.
CLIResponse failure(std::string error, std::optional<std::string> message) {
    return {.v = 1, .ok = false, .error = std::move(error), .message = std::move(message)};
}

TEST(BrowserCommands, RefusalsBeforeAnythingRuns) {
    Fixture f;
    const std::string owned = "bbbbbb0000000002", users = "cccccc0000000003";
    // Arguments are checked before the target: goto with neither address nor pane is malformed,
    // not not-found. The text limit is 4096 bytes, so 4097 is one too many. A six-character prefix
    // finds a pane for read and goto elsewhere in these tests, but eval wants the full id and
    // answers not-found. Naming self reaches the caller, which has no browser.
    const struct {
        CLIRequest request;
        CLIResponse answer;
    } cases[] = {
        {{.cmd = "browser.fly", .pane = owned}, failure("malformed", "unknown command browser.fly")},
        {{.cmd = "browser.goto"},
         failure("malformed",
                 "invalid url (http/https/file only, no credentials; file must "
                 "exist and not be a secret path)")},
        {{.cmd = "browser.eval", .pane = owned}, failure("malformed", "browser.eval needs a JavaScript expression")},
        {{.cmd = "browser.click", .pane = owned},
         failure("malformed", "browser.click needs a ref (from browser.snapshot)")},
        {{.cmd = "browser.type", .pane = owned}, failure("malformed", "browser.type needs text")},
        {{.cmd = "browser.type", .pane = owned, .text = std::string(4097, 'x')},
         failure("malformed", "browser.type text too long (max 4KB)")},
        {{.cmd = "browser.press", .pane = owned}, failure("malformed", "browser.press needs a key name")},
        {{.cmd = "browser.device", .pane = owned, .device = "toaster"},
         failure("malformed", "unknown device — run `tarnwick browser devices` for the list")},
        {{.cmd = "browser.read", .pane = "self"}, failure("not-browser", "target is not a browser pane")},
        {{.cmd = "browser.read"}, failure("not-found", "browser target")},
        {{.cmd = "browser.eval", .pane = "bbbbbb", .js = "1"}, failure("not-found", "browser target")},
        {{.cmd = "browser.goto", .pane = users, .url = "example.com"},
         failure("not-owned",
                 "user browser panes are read-only for agents (persistent profile — observe commands only)")},
        {{.cmd = "browser.eval", .pane = users, .js = "1"},
         failure("not-owned",
                 "user browser panes are read-only for agents (persistent profile — observe commands only)")},
        {{.cmd = "browser.goto", .pane = owned, .url = "u:p@example.com"},
         failure("malformed",
                 "invalid url (http/https/file only, no credentials; file must exist and not be a "
                 "secret path)")},
    };
    for (const auto& c : cases) {
        const auto answer = f.send(c.request);
        // Stops here if the command was not refused at once, since the next line reads the
        // optional.
        ASSERT_TRUE(answer) << c.request.cmd;
        EXPECT_EQ(*answer, c.answer) << c.request.cmd << " " << c.request.pane.value_or("-");
    }
    // Being refused is not enough: none of these requests may have reached the agent's browser.
    EXPECT_TRUE(f.agent.calls.empty());

    f.browsers.enabled = false;
    EXPECT_EQ(*f.send({.cmd = "browser.read", .pane = owned}),
              failure("off", "the built-in browser is disabled in Settings > General"));
    // The browser switch is still off here, so this also shows that the switch for the whole CLI
    // is checked first and decides the message.
    f.host.enabled = false;
    EXPECT_EQ(*f.send({.cmd = "browser.read", .pane = owned}), failure("off", "agent pane CLI is disabled"));
}

TEST(BrowserCommands, ScriptCommandsAnswerCleanedTextLater) {
    Fixture f;
    // Observing works on the user's pane, by prefix.
    EXPECT_FALSE(f.send({.cmd = "browser.read", .pane = "cccccc"}));
    ASSERT_EQ(f.user.calls.size(), 1u);
    EXPECT_TRUE(f.user.calls[0].starts_with("client: (function(){ const t = document.body"));
    // Two home paths in one text, to show that each occurrence is shortened and not just the
    // first.
    f.user.answer(true, "see /home/ada/notes and /home/ada/x");
    ASSERT_EQ(f.late.size(), 1u);
    // The request used a prefix, but the answer names the full pane id, along with the page's
    // address and title.
    EXPECT_EQ(f.late[0], (CLIResponse{.v = 1,
                                      .ok = true,
                                      .pane = "cccccc0000000003",
                                      .text = "see ~/notes and ~/x",
                                      .url = "http://127.0.0.1:8000/form.html",
                                      .title = "Form"}));

    // The quote in the search text must be escaped inside the script. Left as it is, a"b would end
    // the string literal early and the rest would run as code.
    f.send({.cmd = "browser.console", .pane = "cccccc0000000003", .match = "a\"b"});
    EXPECT_EQ(f.user.calls.back(),
              "page: (window.__twCap ? window.__twCap.dumpConsole(\"a\\\"b\") : '[capture not installed]')");
    // One byte over the limit: the text is cut to exactly maxReadBytes and the answer says that it
    // was truncated.
    f.user.answer(true, std::string(PaneCommands::maxReadBytes + 1, 'x'));
    EXPECT_EQ(f.late.back().text->size(), PaneCommands::maxReadBytes);
    EXPECT_EQ(f.late.back().truncated, true);

    f.send({.cmd = "browser.network", .pane = "cccccc0000000003"});
    EXPECT_EQ(f.user.calls.back(), "page: (window.__twCap ? window.__twCap.dumpNetwork() : '[capture not installed]')");
    f.user.answer(false, "web content process terminated");
    // A failed read reports io and keeps the pane and address, but carries no title or text.
    EXPECT_EQ(f.late.back(), (CLIResponse{.v = 1,
                                          .ok = false,
                                          .error = "io",
                                          .message = "web content process terminated",
                                          .pane = "cccccc0000000003",
                                          .url = "http://127.0.0.1:8000/form.html"}));

    // Eval: 16 KiB runs, one byte more is refused without running.
    f.send({.cmd = "browser.eval", .pane = "bbbbbb0000000002", .js = std::string(16384, ' ')});
    EXPECT_TRUE(f.agent.calls.back().starts_with("client: (function(){ try { const r = ("));
    // A failing script gives eval-failed, where the observing command above gave io for a failed
    // operation.
    f.agent.answer(false, "boom");
    EXPECT_EQ(f.late.back().error, "eval-failed");
    EXPECT_EQ(f.late.back().message, "boom");
    // Remembers the call count to prove that the oversized script does not run. Its refusal
    // arrives in the late list and not as the return value of send.
    const auto calls = f.agent.calls.size();
    f.send({.cmd = "browser.eval", .pane = "bbbbbb0000000002", .js = std::string(16385, ' ')});
    EXPECT_EQ(f.agent.calls.size(), calls);
    EXPECT_EQ(f.late.back().message, "script too large (max 16KB)");
    EXPECT_EQ(f.late.back().error, "eval-failed");
}

TEST(BrowserCommands, LateAnswersCheckThePaneHasNotChangedHands) {
    Fixture f;
    f.send({.cmd = "browser.click", .pane = "bbbbbb0000000002", .ref = "e1"});
    ++f.browsers.epochs[&f.agentPane];  // another agent took it meanwhile
    // The click itself succeeded, but the result is withheld: the answer has neither text nor
    // pane, because the pane no longer belongs to the one who asked.
    f.agent.answer(true, "clicked e1");
    EXPECT_EQ(f.late.back(), failure("not-owned", "ownership changed during the operation"));

    f.send({.cmd = "browser.goto", .pane = "bbbbbb", .url = "127.0.0.1:9/b.html"});
    EXPECT_EQ(f.agent.calls.back(), "go http://127.0.0.1:9/b.html");
    // This time the epoch stays the same after the request and only the owned flag changes, so
    // either change must be enough to refuse the answer.
    f.agentPane.owned = false;
    // An empty value means that the navigation went well, so the refusal below comes from the lost
    // ownership and not from a load error.
    std::exchange(f.agent.pendingNav, nullptr)(std::nullopt);
    EXPECT_EQ(f.late.back(), failure("not-owned", "ownership changed during navigation"));

    // An observing command on a user pane does not need ownership.
    f.send({.cmd = "browser.snapshot", .pane = "cccccc"});
    f.user.answer(true, "url: x");
    EXPECT_TRUE(f.late.back().ok);
}

TEST(BrowserCommands, ActionsWaitWhileTheUserTypesOrPoints) {
    Fixture f;
    // A fixed time well away from zero, so that the key times can be set exactly: 1900 ms ago
    // still blocks the action, and 2000 ms ago lets it through.
    f.host.clock = std::chrono::steady_clock::time_point(100s);
    f.browsers.lastKey = f.host.clock - 1900ms;
    EXPECT_EQ(*f.send({.cmd = "browser.press", .pane = "bbbbbb0000000002", .key = "Enter"}),
              failure("user-typing", "the user is typing in this window"));
    f.browsers.lastKey = f.host.clock - 2000ms;
    // An empty result means that the key press was handed to the browser and waits for its answer.
    EXPECT_FALSE(f.send({.cmd = "browser.press", .pane = "bbbbbb0000000002", .key = "Enter"}));
    f.agent.answer(true, "pressed Enter");
    EXPECT_EQ(f.late.back().text, "pressed Enter");
    // The last key press is still 2000 ms old, so typing no longer blocks and the refusal below
    // comes from commenting alone.
    f.agent.pointing = true;
    EXPECT_EQ(*f.send({.cmd = "browser.click", .pane = "bbbbbb0000000002", .ref = "e0"}),
              failure("user-typing", "the user is commenting on elements of this page"));
    // Observing is not gated.
    EXPECT_FALSE(f.send({.cmd = "browser.read", .pane = "bbbbbb0000000002"}));
}

TEST(BrowserCommands, TypeWithARefClicksThenTypesAfterAPause) {
    Fixture f;
    // Exactly 4096 bytes, the longest text accepted. With a ref, the element must be clicked first
    // so that the text goes to it.
    f.send({.cmd = "browser.type", .pane = "bbbbbb0000000002", .ref = "e0", .text = std::string(4096, 'a')});
    EXPECT_EQ(f.agent.calls.back(), "click e0");
    f.agent.answer(true, "clicked e0");
    // The click is done, but typing must wait for the pause, so the click is still the single
    // call.
    EXPECT_EQ(f.agent.calls.size(), 1u);
    // Moves the fake host on by the pause, which lets the delayed typing start.
    f.host.tick(BrowserCommands::typeAfterClick);
    EXPECT_TRUE(f.agent.calls.back().starts_with("type aaa"));
    f.agent.answer(true, "typed 4096 chars");
    EXPECT_EQ(f.late.back().text, "typed 4096 chars");

    f.send({.cmd = "browser.type", .pane = "bbbbbb0000000002", .ref = "e9", .text = "x"});
    // A failed click ends the whole command: its message becomes the answer to the type request,
    // with the pane named.
    f.agent.answer(false, "ref not found — take a fresh browser.snapshot");
    EXPECT_EQ(f.late.back(), (CLIResponse{.v = 1,
                                          .ok = false,
                                          .error = "eval-failed",
                                          .message = "ref not found — take a fresh browser.snapshot",
                                          .pane = "bbbbbb0000000002"}));
}

TEST(BrowserCommands, OpenReusesTheCallersPaneAndStopsAtEight) {
    Fixture f;
    // The agent pane is reused: no address answers at once.
    EXPECT_EQ(*f.send({.cmd = "browser.open"}), (CLIResponse{.v = 1,
                                                             .ok = true,
                                                             .pane = "bbbbbb0000000002",
                                                             .url = "http://127.0.0.1:8000/form.html",
                                                             .title = "Form"}));
    // Reuse also records the caller's token as the owner of the browser.
    EXPECT_EQ(f.browsers.owners[&f.agentPane], "tok-caller");
    EXPECT_FALSE(f.send({.cmd = "browser.open", .url = "127.0.0.1:8000/b.html", .device = "iphone-14"}));
    // The device is set before the page opens and without a reload of its own, since the
    // navigation that follows loads the page anyway.
    EXPECT_EQ(f.agent.calls, (std::vector<std::string>{"device iphone-14", "agentOpen http://127.0.0.1:8000/b.html"}));
    // A string passed to the navigation callback is the load error. It becomes the message of a
    // nav-failed answer.
    std::exchange(f.agent.pendingNav, nullptr)(std::string("net::ERR_CONNECTION_REFUSED"));
    EXPECT_EQ(f.late.back().error, "nav-failed");
    EXPECT_EQ(f.late.back().message, "net::ERR_CONNECTION_REFUSED");

    // Without a reusable pane a new one opens, unless eight exist.
    f.agentPane.owned = false;
    // The fixture already has two browsers, so 2 + 6 reaches the limit of 8 and opening is
    // refused. With 5 others the count is 7, and one more pane fits.
    f.browsers.others = 6;
    EXPECT_EQ(*f.send({.cmd = "browser.open"}), failure("busy", "too many browser panes (max 8)"));
    f.browsers.others = 5;
    EXPECT_EQ(*f.send({.cmd = "browser.open", .device = "ipad"}),
              (CLIResponse{.v = 1, .ok = true, .pane = "0pened0000000001"}));
    // A single entry proves that the refused attempt did not reach openBrowser. It also shows the
    // device and the caller's token being passed on.
    EXPECT_EQ(f.browsers.opened, (std::vector<std::string>{"from drag-aaaaaa0000000001 device ipad owner tok-caller"}));
    EXPECT_EQ(*f.send({.cmd = "browser.open", .device = "toaster"}),
              failure("malformed", "unknown device toaster — run `tarnwick browser devices` for the list"));
    // An open close dialog blocks closing. The same request works once the dialog is gone, and the
    // kill count of 1 shows that the blocked attempt closed nothing.
    f.host.modal = true;
    EXPECT_EQ(*f.send({.cmd = "browser.close", .pane = "0pened0000000001"}),
              failure("modal", "a close dialog is open"));
    f.host.modal = false;
    EXPECT_EQ(*f.send({.cmd = "browser.close", .pane = "0pened0000000001"}),
              (CLIResponse{.v = 1, .ok = true, .pane = "0pened0000000001"}));
    EXPECT_EQ(f.host.killed.size(), 1u);
}

TEST(BrowserCommands, ScreenshotsAreKeptPrivateForADay) {
    Fixture f;
    // A real folder on disk, because the test checks file permissions and the removal of old
    // files.
    test::TempFolder dir;
    f.browsers.folder = dir.path() + "/browser-shots";
    // The folder exists before the command runs, so the 0700 mode checked below has to be set on
    // an existing folder too.
    QDir().mkpath(QString::fromStdString(f.browsers.folder));
    const QString old = QString::fromStdString(f.browsers.folder + "/old.png");
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // Closing writes the data out before the time is changed; a later flush would set the
        // modification time back to now. The file is then opened again because setFileTime needs
        // an open file.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // One second more than a day (86,400 + 1), so the file is just old enough to be removed.
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-86401), QFileDevice::FileModificationTime);
    }
    EXPECT_FALSE(f.send({.cmd = "browser.screenshot", .pane = "cccccc"}));
    ASSERT_TRUE(f.late.back().path) << f.late.back().message.value_or("");
    const std::string path = *f.late.back().path;
    // The name joins the full pane id, although a prefix was given, with 12 hex characters from 6
    // random bytes.
    EXPECT_EQ(path, f.browsers.folder + "/cccccc0000000003-aaaaaaaaaaaa.png");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps just the permission bits: the owner may read and write the picture, and
    // nobody else has access to it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(f.browsers.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Taking a screenshot is also what clears out the expired ones; no separate clean-up was
    // called.
    EXPECT_FALSE(QFileInfo::exists(old));

    // A pane that can't be drawn is refused directly through the return value, before any picture
    // is requested.
    f.user.shown = false;
    EXPECT_EQ(*f.send({.cmd = "browser.screenshot", .pane = "cccccc"}),
              (CLIResponse{.v = 1,
                           .ok = false,
                           .error = "not-renderable",
                           .message = "pane is offscreen or the web process died",
                           .pane = "cccccc0000000003"}));
}

}  // namespace
}  // namespace tarnwick
