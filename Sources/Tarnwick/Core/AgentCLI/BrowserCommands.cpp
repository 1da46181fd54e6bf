#include "Tarnwick/Core/AgentCLI/BrowserCommands.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <map>

#include "TarnwickCLIProto/BrowserDeviceCatalog.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick {

namespace {

using cliproto::CLIErrorToken;
using Token = CLIErrorToken;

constexpr const char* invalidURL =
    "invalid url (http/https/file only, no credentials; file must exist and not be a secret path)";
constexpr const char* notOwnedMessage =
    "user browser panes are read-only for agents (persistent profile — observe commands only)";
constexpr const char* changedDuringNav = "ownership changed during navigation";
constexpr const char* changedDuringOp = "ownership changed during the operation";
constexpr const char* offscreen = "pane is offscreen or the web process died";
constexpr const char* readScript =
    "(function(){ const t = document.body ? document.body.innerText : ''; return String(t).slice(0, 200000); })()";

cliproto::CLIResponse err(Token token, const std::string& message) { return PaneCommands::err(token, message); }

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// The request's text as a script string literal, "null" without one.
std::string consoleFilter(const std::optional<std::string>& match) {
    if (!match) return "null";
    const QByteArray json = QJsonDocument(QJsonArray{QString::fromStdString(*match)}).toJson(QJsonDocument::Compact);
    if (json.size() < 2) return "null";
    return json.mid(1, json.size() - 2).toStdString();
}

}  // namespace

std::string BrowserCommands::evalScript(const std::string& js) {
    return "(function(){ try { const r = (" + js +
           "\n);\n  const s = (typeof r === 'string') ? r : JSON.stringify(r);\n  return String(s).slice(0, 65536);\n} "
           "catch (e) { return '\\u0000ERR:' + String(e).slice(0, 2000); } })()";
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::handle(const CLIRequest& request, const Context& context) {
    if (!panes_.cliEnabled()) return err(Token::off, "agent pane CLI is disabled");
    if (!browsers_.builtinBrowser()) return err(Token::off, "the built-in browser is disabled in Settings > General");
    const std::string& cmd = request.cmd;
    const auto script = [](std::string s, bool pageWorld) {
        return [s = std::move(s), pageWorld](AgentBrowser& b, AgentBrowser::Done done) {
            b.runJS(s, pageWorld, std::move(done));
        };
    };
    if (cmd == "browser.open") return open(request, context);
    if (cmd == "browser.goto") return go(request, context);
    if (cmd == "browser.read")
        return jsCommand(request, context, false, Access::observe, Token::io, script(readScript, false));
    if (cmd == "browser.eval") {
        if (!present(request.js)) return err(Token::malformed, "browser.eval needs a JavaScript expression");
        const std::string js = *request.js;
        return jsCommand(request, context, true, Access::operate, Token::evalFailed,
                         [js](AgentBrowser& b, AgentBrowser::Done done) {
                             if (js.size() > maxScriptBytes) return done(false, "script too large (max 16KB)");
                             b.runJS(evalScript(js), false, std::move(done));
                         });
    }
    if (cmd == "browser.snapshot")
        return jsCommand(request, context, false, Access::observe, Token::io,
                         [](AgentBrowser& b, AgentBrowser::Done done) { b.snapshot(std::move(done)); });
    if (cmd == "browser.console")
        return jsCommand(request, context, false, Access::observe, Token::io,
                         script("(window.__twCap ? window.__twCap.dumpConsole(" + consoleFilter(request.match) +
                                    ") : '[capture not installed]')",
                                true));
    if (cmd == "browser.network")
        return jsCommand(request, context, false, Access::observe, Token::io,
                         script("(window.__twCap ? window.__twCap.dumpNetwork() : '[capture not installed]')", true));
    if (cmd == "browser.click") {
        if (!present(request.ref)) return err(Token::malformed, "browser.click needs a ref (from browser.snapshot)");
        const std::string ref = *request.ref;
        return act(request, context,
                   [ref](AgentBrowser& b, AgentBrowser::Done done) { b.clickRef(ref, std::move(done)); });
    }
    if (cmd == "browser.type") return type(request, context);
    if (cmd == "browser.press") {
        if (!present(request.key)) return err(Token::malformed, "browser.press needs a key name");
        const std::string key = *request.key;
        return act(request, context,
                   [key](AgentBrowser& b, AgentBrowser::Done done) { b.pressKey(key, std::move(done)); });
    }
    if (cmd == "browser.screenshot") return screenshot(request, context);
    if (cmd == "browser.device") return device(request, context);
    if (cmd == "browser.close") return close(request, context);
    return err(Token::malformed, "unknown command " + cmd);
}

// --- Targets, ownership and answers

BrowserCommands::Target BrowserCommands::findTarget(const CLIRequest& request, const Context& context, bool exactOnly,
                                                    Access access) {
    AgentCLIPane* caller = resolver_.resolveCaller(request, context);
    if (!caller)
        return {nullptr, nullptr, err(Token::notInPane, PaneCommands::notInPaneMessage(request, "browser commands"))};
    const auto resolved = resolver_.resolveTarget(request.pane, exactOnly, caller);
    if (resolved.error) return {nullptr, nullptr, err(*resolved.error, "browser target")};
    AgentBrowser* browser = browsers_.browserOf(*resolved.pane);
    if (!browser) return {nullptr, nullptr, err(Token::notBrowser, "target is not a browser pane")};
    if (access == Access::operate && !resolved.pane->agentOwned())
        return {nullptr, nullptr, err(Token::notOwned, notOwnedMessage)};
    return {resolved.pane, browser, std::nullopt};
}

AgentCLIPane* BrowserCommands::still(const Guard& guard) {
    for (AgentCLIPane* pane : panes_.panes()) {
        if (pane->dragID() != guard.dragID) continue;
        if (browsers_.browserEpoch(*pane) != guard.epoch) return nullptr;
        if (guard.mustOwn && !pane->agentOwned()) return nullptr;
        if (guard.mustHaveBrowser && !browsers_.browserOf(*pane)) return nullptr;
        return pane;
    }
    return nullptr;
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::userTypingGate(AgentCLIPane& pane, AgentBrowser& browser) {
    if (browser.commenting()) return err(Token::userTyping, "the user is commenting on elements of this page");
    if (auto last = browsers_.lastUserKeyInWindow(pane); last && panes_.now() - *last < userTypingWindow)
        return err(Token::userTyping, "the user is typing in this window");
    return std::nullopt;
}

BrowserCommands::CLIResponse BrowserCommands::textAnswer(AgentCLIPane& pane, const std::string& text) {
    std::string clean = panes_.redact(text);
    const std::string home = panes_.homeFolder();
    if (!home.empty() && home != "/")
        for (std::size_t at = clean.find(home); at != std::string::npos; at = clean.find(home, at + 1))
            clean.replace(at, home.size(), "~");
    auto [tail, truncated] = PaneCommands::capTail(clean);
    AgentBrowser* browser = browsers_.browserOf(pane);
    CLIResponse answer{.v = 1, .ok = true, .pane = pane.cliID(), .text = std::move(tail)};
    if (truncated) answer.truncated = true;
    if (browser) {
        answer.url = browser->url();
        answer.title = browser->title();
    }
    return answer;
}

BrowserCommands::CLIResponse BrowserCommands::failureAnswer(AgentCLIPane& pane, Token token, const std::string& message,
                                                            bool withURL) {
    CLIResponse answer = err(token, message);
    answer.pane = pane.cliID();
    if (withURL)
        if (AgentBrowser* browser = browsers_.browserOf(pane)) answer.url = browser->url();
    return answer;
}

void BrowserCommands::respondNav(const Context& context, const Guard& guard, const std::optional<std::string>& error) {
    AgentCLIPane* pane = still(guard);
    if (!pane) return context.respond(err(Token::notOwned, changedDuringNav));
    if (error) return context.respond(failureAnswer(*pane, Token::navFailed, *error));
    AgentBrowser* browser = browsers_.browserOf(*pane);
    CLIResponse answer{.v = 1, .ok = true, .pane = pane->cliID()};
    if (browser) {
        answer.url = browser->url();
        answer.title = browser->title();
    }
    context.respond(answer);
}

std::string BrowserCommands::ownerKey(const AgentCLIPane& caller) const {
    return caller.paneToken().value_or(caller.dragID());
}

AgentCLIPane* BrowserCommands::reusableAgentPane(AgentCLIPane& caller, const std::string& owner) {
    std::vector<AgentCLIPane*> candidates;
    for (AgentCLIPane* pane : browsers_.tabPanes(caller))
        if (pane->agentOwned() && browsers_.browserOf(*pane)) candidates.push_back(pane);
    for (AgentCLIPane* pane : candidates)
        if (browsers_.browserOwner(*pane) == owner) return pane;
    return candidates.empty() ? nullptr : candidates.front();
}

// --- Commands

std::optional<BrowserCommands::CLIResponse> BrowserCommands::open(const CLIRequest& request, const Context& context) {
    AgentCLIPane* caller = resolver_.resolveCaller(request, context);
    if (!caller) return err(Token::notInPane, PaneCommands::notInPaneMessage(request, "browser.open"));
    if (!caller->hasWindow()) return err(Token::notFound, "caller pane has no window");
    if (panes_.modalPresenting()) return err(Token::modal, "a close dialog is open");
    std::optional<cliproto::BrowserDeviceCatalog::Choice> choice;
    if (request.device) {
        choice = cliproto::BrowserDeviceCatalog::parse(*request.device);
        if (!choice)
            return err(Token::malformed,
                       "unknown device " + *request.device + " — run `tarnwick browser devices` for the list");
    }
    const std::string owner = ownerKey(*caller);
    if (AgentCLIPane* reused = reusableAgentPane(*caller, owner)) {
        AgentBrowser* browser = browsers_.browserOf(*reused);
        // The address is judged against the browser's folders once it is known.
        std::optional<std::string> url;
        if (request.url) {
            url = browser->normalizeURL(*request.url);
            if (!url) return err(Token::malformed, invalidURL);
        }
        browsers_.setBrowserOwner(*reused, owner);
        if (request.device && browser->device() != *request.device) browser->setDevice(*request.device, false);
        if (!url)
            return CLIResponse{
                .v = 1, .ok = true, .pane = reused->cliID(), .url = browser->url(), .title = browser->title()};
        const Guard guard{reused->dragID(), browsers_.browserEpoch(*reused), true, false};
        browser->agentOpen(*url, [this, context, guard](const auto& error) { respondNav(context, guard, error); });
        return std::nullopt;
    }
    if (browsers_.browserPaneCount() >= maxBrowserPanes)
        return err(Token::busy, "too many browser panes (max " + std::to_string(maxBrowserPanes) + ")");
    AgentCLIPane* opened = browsers_.openBrowser(*caller, request.device, owner);
    AgentBrowser* browser = opened ? browsers_.browserOf(*opened) : nullptr;
    if (!browser) return err(Token::io, "browser view missing");
    if (!request.url) return CLIResponse{.v = 1, .ok = true, .pane = opened->cliID()};
    const auto url = browser->normalizeURL(*request.url);
    if (!url) return failureAnswer(*opened, Token::malformed, invalidURL, false);
    const Guard guard{opened->dragID(), browsers_.browserEpoch(*opened), true, false};
    browser->go(*url, [this, context, guard](const auto& error) { respondNav(context, guard, error); });
    return std::nullopt;
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::go(const CLIRequest& request, const Context& context) {
    if (!request.url) return err(Token::malformed, invalidURL);
    Target target = findTarget(request, context, false, Access::operate);
    if (target.failure) return target.failure;
    const auto url = target.browser->normalizeURL(*request.url);
    if (!url) return err(Token::malformed, invalidURL);
    const Guard guard{target.pane->dragID(), browsers_.browserEpoch(*target.pane), true, false};
    target.browser->go(*url, [this, context, guard](const auto& error) { respondNav(context, guard, error); });
    return std::nullopt;
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::jsCommand(
    const CLIRequest& request, const Context& context, bool exactOnly, Access access, Token failure,
    const std::function<void(AgentBrowser&, AgentBrowser::Done)>& run) {
    Target target = findTarget(request, context, exactOnly, access);
    if (target.failure) return target.failure;
    const Guard guard{target.pane->dragID(), browsers_.browserEpoch(*target.pane), access == Access::operate, true};
    run(*target.browser, [this, context, guard, failure](bool ok, const std::string& text) {
        AgentCLIPane* pane = still(guard);
        if (!pane) return context.respond(err(Token::notOwned, changedDuringOp));
        context.respond(ok ? textAnswer(*pane, text) : failureAnswer(*pane, failure, text));
    });
    return std::nullopt;
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::act(
    const CLIRequest& request, const Context& context,
    const std::function<void(AgentBrowser&, AgentBrowser::Done)>& run) {
    Target target = findTarget(request, context, true, Access::operate);
    if (target.failure) return target.failure;
    if (auto refusal = userTypingGate(*target.pane, *target.browser)) return refusal;
    const Guard guard{target.pane->dragID(), browsers_.browserEpoch(*target.pane), true, true};
    run(*target.browser, [this, context, guard](bool ok, const std::string& text) {
        AgentCLIPane* pane = still(guard);
        if (!pane) return context.respond(err(Token::notOwned, changedDuringOp));
        context.respond(ok ? textAnswer(*pane, text) : failureAnswer(*pane, Token::evalFailed, text));
    });
    return std::nullopt;
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::type(const CLIRequest& request, const Context& context) {
    if (!present(request.text)) return err(Token::malformed, "browser.type needs text");
    if (request.text->size() > maxTypedBytes) return err(Token::malformed, "browser.type text too long (max 4KB)");
    const std::string text = *request.text;
    if (!present(request.ref))
        return act(request, context,
                   [text](AgentBrowser& b, AgentBrowser::Done done) { b.typeText(text, std::move(done)); });
    Target target = findTarget(request, context, true, Access::operate);
    if (target.failure) return target.failure;
    if (auto refusal = userTypingGate(*target.pane, *target.browser)) return refusal;
    const Guard guard{target.pane->dragID(), browsers_.browserEpoch(*target.pane), true, true};
    target.browser->clickRef(*request.ref, [this, context, guard, text](bool ok, const std::string& message) {
        AgentCLIPane* pane = still(guard);
        if (!pane) return context.respond(err(Token::notOwned, changedDuringOp));
        if (!ok) return context.respond(failureAnswer(*pane, Token::evalFailed, message, false));
        panes_.after(typeAfterClick, [this, context, guard, text] {
            AgentCLIPane* typing = still(guard);
            if (!typing) return context.respond(PaneCommands::err(Token::notOwned, ""));
            browsers_.browserOf(*typing)->typeText(text, [this, context, guard](bool typed, const std::string& out) {
                AgentCLIPane* done = still(guard);
                if (!done) return context.respond(err(Token::notOwned, changedDuringOp));
                context.respond(typed ? textAnswer(*done, out) : failureAnswer(*done, Token::evalFailed, out));
            });
        });
    });
    return std::nullopt;
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::screenshot(const CLIRequest& request,
                                                                        const Context& context) {
    Target target = findTarget(request, context, false, Access::observe);
    if (target.failure) return target.failure;
    if (!target.browser->renderable()) return failureAnswer(*target.pane, Token::notRenderable, offscreen, false);
    const Guard guard{target.pane->dragID(), browsers_.browserEpoch(*target.pane), false, false};
    target.browser->screenshotPNG([this, context, guard](std::optional<std::string> png) {
        AgentCLIPane* pane = still(guard);
        if (!pane) return context.respond(PaneCommands::err(Token::notOwned, ""));
        if (!png) return context.respond(failureAnswer(*pane, Token::notRenderable, offscreen, false));
        const auto path =
            writeShot(browsers_.shotFolder(), *png, pane->cliID().value_or("pane"), "png", browsers_.randomHex(6));
        if (!path) return context.respond(err(Token::io, "could not write screenshot"));
        CLIResponse answer{.v = 1, .ok = true, .pane = pane->cliID(), .path = *path};
        if (AgentBrowser* browser = browsers_.browserOf(*pane)) {
            answer.url = browser->url();
            answer.title = browser->title();
        }
        context.respond(answer);
    });
    return std::nullopt;
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::device(const CLIRequest& request, const Context& context) {
    const auto choice = request.device ? cliproto::BrowserDeviceCatalog::parse(*request.device) : std::nullopt;
    if (!choice) return err(Token::malformed, "unknown device — run `tarnwick browser devices` for the list");
    Target target = findTarget(request, context, true, Access::operate);
    if (target.failure) return target.failure;
    target.browser->setDevice(cliproto::BrowserDeviceCatalog::encode(choice->preset, choice->landscape), true);
    return CLIResponse{.v = 1, .ok = true, .pane = target.pane->cliID(), .text = target.browser->device()};
}

std::optional<BrowserCommands::CLIResponse> BrowserCommands::close(const CLIRequest& request, const Context& context) {
    Target target = findTarget(request, context, true, Access::operate);
    if (target.failure) return target.failure;
    if (!target.pane->hasWindow()) return err(Token::notFound, "no session");
    if (panes_.modalPresenting()) return err(Token::modal, "a close dialog is open");
    const auto id = target.pane->cliID();
    panes_.killPane(*target.pane);
    return CLIResponse{.v = 1, .ok = true, .pane = id};
}

// --- Screenshot files

std::optional<std::string> BrowserCommands::writeShot(const std::string& folder, const std::string& data,
                                                      const std::string& paneID, const std::string& ext,
                                                      const std::string& hex) {
    const QString dir = QString::fromStdString(folder);
    QDir().mkpath(dir);
    ::chmod(folder.c_str(), 0700);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-shotLifetime.count());
    for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QDateTime modified = entry.lastModified();
        if (modified.isValid() && modified < cutoff) QFile::remove(entry.absoluteFilePath());
    }
    const QString path = dir + QLatin1Char('/') + QString::fromStdString(paneID + "-" + hex + "." + ext);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
    if (file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size()) || !file.commit())
        return std::nullopt;
    if (::chmod(path.toStdString().c_str(), 0600) != 0) return std::nullopt;
    return path.toStdString();
}

}  // namespace tarnwick
