/*
 * Carries out the pane commands of the agent CLI: handle picks a method by command name, and those
 * that act on a pane first go through prologue, which finds the caller and the target pane. Each
 * command then makes its own checks on ownership, window, dialogs or secret input before it
 * touches the pane through the host interface. A returned response is the answer; split, and run
 * and wait when they have something to wait for, return nothing and answer later through
 * context.respond. No pane state is kept here between calls: panes are looked up from the host
 * again, and run state lives in the pane's runtime.
 */
#include "Tarnwick/Core/AgentCLI/PaneCommands.h"

#include <algorithm>
#include <cmath>

#include <QString>

#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/PaneAgentText.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick {

using cliproto::CLIErrorToken;
using cliproto::CLIPaneInfo;

namespace {

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which the bytes of non-ASCII text would be where char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

cliproto::CLIResponse okPane(const std::optional<std::string>& cliID) { return {.v = 1, .ok = true, .pane = cliID}; }

// Null equals nothing, not even null, so an unresolved caller counts as a different pane from the
// target.
bool same(const AgentCLIPane* a, const AgentCLIPane* b) { return a && b && a == b; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty search text is found at every position, so the loop below would go on inserting
    // forever. The home folder passed in by read may be empty.
    if (from.empty()) return text;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continues behind the inserted text, so a replacement that contains the search text is
        // not replaced again.
        at += to.size();
    }
    return text;
}

// For log lines. NaN and infinity are caught first because llround has no defined result for them.
std::string wholePixels(double value) {
    if (!std::isfinite(value)) return "nan";
    return std::to_string(static_cast<long long>(std::llround(value)));
}

}  // namespace

// An empty message is sent as no message at all, so callers can pass an empty string when they
// have nothing to add.
PaneCommands::CLIResponse PaneCommands::err(CLIErrorToken token, const std::string& message) {
    return cliproto::failureResponse(token, message.empty() ? std::nullopt : std::optional<std::string>(message));
}

// A request that carries a Codex thread id gets the longer text, since there the remedy is to bind
// the thread to a pane rather than to call from another place.
std::string PaneCommands::notInPaneMessage(const CLIRequest& request, const std::string& role) {
    if (request.codexThreadId && !request.codexThreadId->empty())
        return role + ": codex thread " + *request.codexThreadId + " is not bound to a tarnwick pane " +
               "(start codex from a tarnwick pane shell so the pane shim can bind it)";
    return role + " must be called from inside a pane";
}

// Keeps the end of the text, where the newest output is, and tells whether anything was cut. Text
// of exactly maxReadBytes still passes unchanged.
std::pair<std::string, bool> PaneCommands::capTail(const std::string& text) {
    if (text.size() <= maxReadBytes) return {text, false};
    // The cut may fall inside a UTF-8 character, so start moves on past continuation bytes
    // (10xxxxxx). With 258050 bytes start is 2; if bytes 0 to 2 form one character, it moves to 3
    // and 258047 bytes remain.
    std::size_t start = text.size() - maxReadBytes;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    const std::string tail = text.substr(start);
    // Invalid sequences become U+FFFD.
    return {QString::fromUtf8(tail.data(), static_cast<qsizetype>(tail.size())).toStdString(), true};
}

// Trimmed and sanitised as the pane's header shows it (programs pad their
// titles), but never from the last command line.
std::string PaneCommands::safeTitle(const AgentCLIPane& pane) {
    // The terminal's fields of a pane showing something else are its shell's.
    if (pane.kind() != "terminal" && !pane.customName())
        return panes::displayTitle({.customName = pane.contentTitle().value_or(pane.kind())});
    // Terminals come here, and so does a pane of another kind once it has a custom name.
    return panes::agentPaneTitle({.customName = pane.customName(),
                                  .oscTitle = pane.oscTitle(),
                                  .foregroundProcess = pane.foregroundProcess(),
                                  .cwd = pane.cwd(),
                                  .title = pane.title()},
                                 pane.agentName());
}

// With home "/Users/me", "/Users/me/src" becomes "~/src", while "/Users/meta" stays as it is
// because the slash must follow the home folder. A missing path is shown as "~".
std::string PaneCommands::homeRelative(const std::optional<std::string>& path, const std::string& home) {
    if (!path) return "~";
    if (home.empty()) return *path;
    if (*path == home) return "~";
    if (path->starts_with(home + "/")) return "~" + path->substr(home.size());
    return *path;
}

// Tries three sources in order: the pane bound to the Codex thread, the pane whose terminal an
// ancestor of the peer process runs on, and the pane token. Gives null when none fits; that is no
// error by itself, since only the target "self" needs a caller.
AgentCLIPane* PaneCommands::resolveCaller(const CLIRequest& request, const Context& context) {
    const auto panes = host_.panes();
    ProcessTable& table = host_.processTable();
    const pid_t peer = context.peerPID;
    // The thread id and token in the request count only if the peer process has the same value in
    // its own environment. Without a valid pid or a readable environment neither can match, which
    // leaves ancestry.
    const auto environment = peer > 0 ? table.environment(peer) : std::nullopt;
    const bool underAppServer = CallerResolver::isUnderCodexAppServer(peer, table, host_.codexLanesRoot());
    auto hasEntry = [&](const std::string& entry) {
        return environment && std::find(environment->begin(), environment->end(), entry) != environment->end();
    };
    const std::string thread = request.codexThreadId.value_or("");
    if (!thread.empty() && underAppServer && hasEntry("CODEX_THREAD_ID=" + thread)) {
        // A binding to a pane that is no longer in the list does not end the search; the steps
        // below still run.
        if (auto bound = host_.paneBoundToThread(thread)) {
            for (auto* pane : panes)
                if (pane->dragID() == *bound) return pane;
        }
    }
    // One entry per pane in the same order, with an empty one where the device is unknown.
    // Skipping those would shift the index that byAncestry returns, and it would pick the wrong
    // pane.
    std::vector<std::optional<std::uint64_t>> terminals;
    terminals.reserve(panes.size());
    for (auto* pane : panes) terminals.push_back(host_.terminalDevice(*pane));
    AgentCLIPane* ancestry = nullptr;
    if (auto index = CallerResolver::byAncestry(peer, terminals, table)) ancestry = panes[*index];
    const std::string token = request.token.value_or("");
    // Under the Codex app server the token is not consulted, so there the thread binding or the
    // ancestry decides.
    if (!underAppServer && !token.empty() && hasEntry("TARNWICK_PANE_TOKEN=" + token)) {
        auto byToken =
            std::find_if(panes.begin(), panes.end(), [&](AgentCLIPane* p) { return p->paneToken() == token; });
        if (byToken != panes.end()) {
            if (ancestry && ancestry != *byToken)
                TWDebugLog::log("agentcli: token と祖先 tty が不一致 → 祖先を採用 cmd=" + request.cmd +
                                " peer=" + std::to_string(peer));
            // Ancestry wins over the token when the two disagree. The token settles the caller
            // only when ancestry found no pane.
            return ancestry ? ancestry : *byToken;
        }
    }
    // Only the first 8 characters of the token go to the log.
    if (!ancestry)
        TWDebugLog::log("agentcli: caller 未解決 cmd=" + request.cmd + " peer=" + std::to_string(peer) +
                        " token=" + (token.empty() ? std::string("-") : token.substr(0, 8)) + " thread=" +
                        (thread.empty() ? std::string("-") : thread) + " panes=" + std::to_string(panes.size()));
    return ancestry;
}

// Looks a pane up by id, ignoring case, and gives either a pane or an error. With exactOnly a
// prefix is not accepted; run, interrupt and kill use that, as they act on the pane.
PaneCommands::Resolved PaneCommands::resolveTarget(const std::optional<std::string>& name, bool exactOnly,
                                                   AgentCLIPane* caller) {
    if (!name || name->empty()) return {nullptr, CLIErrorToken::notFound};
    const std::string wanted = lower(*name);
    if (wanted == "self") {
        if (caller) return {caller, std::nullopt};
        return {nullptr, CLIErrorToken::notInPane};
    }
    // A pane without an id cannot be addressed by name.
    std::vector<AgentCLIPane*> candidates;
    for (auto* pane : host_.panes())
        if (pane->cliID()) candidates.push_back(pane);
    // Exact ids are tried over all candidates before any prefix, so an id that is also the start
    // of a longer one is still found instead of being reported as ambiguous.
    for (auto* pane : candidates)
        if (lower(*pane->cliID()) == wanted) return {pane, std::nullopt};
    if (exactOnly || wanted.size() < minPrefix) return {nullptr, CLIErrorToken::notFound};
    AgentCLIPane* found = nullptr;
    // A prefix must fit one pane only. "ab12cd" finds "ab12cd34" when it stands alone, but is
    // ambiguous as soon as "ab12cd9f" exists too; "ab12c" has 5 characters and was turned away
    // above.
    for (auto* pane : candidates) {
        if (!lower(*pane->cliID()).starts_with(wanted)) continue;
        if (found) return {nullptr, CLIErrorToken::ambiguous};
        found = pane;
    }
    if (!found) return {nullptr, CLIErrorToken::notFound};
    return {found, std::nullopt};
}

std::optional<PaneCommands::CLIResponse> PaneCommands::handle(const CLIRequest& request, const Context& context) {
    const std::string& cmd = request.cmd;
    if (cmd == "list") return list();
    if (cmd == "split") return split(request, context);
    if (cmd == "run") return run(request, context);
    if (cmd == "read") return read(request, context);
    if (cmd == "wait") return wait(request, context);
    if (cmd == "interrupt") return interrupt(request, context);
    if (cmd == "kill") return kill(request, context);
    if (cmd.starts_with("browser.")) return host_.browserCommand(request, context);
    return err(CLIErrorToken::malformed, "unknown command " + cmd);
}

// The shared start of the commands that name a pane. When failure is set the command must return
// it and leave target alone, which is null then; without a failure target is set, but caller may
// still be null.
PaneCommands::Prologue PaneCommands::prologue(const CLIRequest& request, const Context& context,
                                              const std::optional<std::string>& name, bool exactOnly,
                                              const std::string& role) {
    Prologue p;
    if (!host_.cliEnabled()) {
        p.failure = err(CLIErrorToken::off, "agent pane CLI is disabled");
        return p;
    }
    p.caller = resolveCaller(request, context);
    const Resolved target = resolveTarget(name, exactOnly, p.caller);
    if (target.error) {
        p.failure =
            err(*target.error, *target.error == CLIErrorToken::notInPane ? notInPaneMessage(request, role) : role);
        return p;
    }
    p.target = target.pane;
    return p;
}

// Compares the id exactly, unlike resolveTarget, because it is given an id taken from the pane
// itself.
AgentCLIPane* PaneCommands::findByCLIID(const std::string& cliID) {
    for (auto* pane : host_.panes())
        if (pane->cliID() == cliID) return pane;
    return nullptr;
}

std::optional<PaneCommands::CLIResponse> PaneCommands::list() {
    CLIResponse response{.v = 1, .ok = true};
    // Creates the list up front, so that with no panes the answer holds an empty list instead of
    // none.
    response.panes.emplace();
    const std::string home = host_.homeFolder();
    for (auto* pane : host_.panes()) {
        AgentPaneRuntime* runtime = pane->agentRuntime();
        // A pane counts as busy while a child process runs or its runtime has a run that is not
        // finished; without a runtime the child alone decides. The foreground process is given for
        // terminals only.
        response.panes->push_back(CLIPaneInfo{
            .id = pane->cliID().value_or("-"),
            .title = safeTitle(*pane),
            .cwd = homeRelative(pane->cwd(), home),
            .agent = pane->agentOwned(),
            .recovered = pane->agentRecovered(),
            .busy = pane->hasRunningChild() || (runtime && !runtime->isIdle()),
            .fgProcess = pane->kind() == "terminal" ? pane->foregroundProcess() : std::nullopt,
            .kind = pane->kind(),
        });
    }
    return response;
}

std::optional<PaneCommands::CLIResponse> PaneCommands::split(const CLIRequest& request, const Context& context) {
    const std::optional<std::string> from = request.from ? request.from : std::optional<std::string>("self");
    auto p = prologue(request, context, from, false, "split origin");
    if (p.failure) return p.failure;
    AgentCLIPane& origin = *p.target;
    // A named origin must be agent-owned or the caller's own pane. "self" needs no such check, as
    // it resolved to the caller.
    if (lower(*from) != "self" && !origin.agentOwned() && !same(&origin, p.caller))
        return err(CLIErrorToken::notOwned, "split origin must be your own pane or an agent pane");
    if (!origin.hasWindow()) return err(CLIErrorToken::notFound, "origin pane has no window");
    if (host_.modalPresenting()) return err(CLIErrorToken::modal, "a close dialog is open");
    // The new pane starts in the folder asked for, or else in that of the origin.
    const std::optional<std::string> cwd = request.cwd ? request.cwd : origin.cwd();
    const bool focus = request.focus.value_or(false);
    const std::string requested = request.dir.value_or("auto");
    std::string direction = requested;
    if (direction == "auto") direction = origin.splitIsWide() ? "right" : "down";
    const auto [width, height] = origin.splitPixels();
    TWDebugLog::log("agentcli: split dir=" + requested + "→" + direction + " origin=" + origin.cliID().value_or("?") +
                    " px=" + wholePixels(width) + "x" + wholePixels(height) +
                    " visible=" + (origin.visible() ? "true" : "false") +
                    " caller=" + (p.caller ? p.caller->cliID().value_or("-") : std::string("-")));
    const std::optional<std::string> requester = p.caller ? p.caller->paneToken() : std::nullopt;
    // Only the three placements exist; anything else stacks, as "down".
    const std::string placement = direction == "tab" ? "tab" : direction == "right" ? "right" : "down";
    AgentCLIPane* created = host_.split(origin, placement, focus, cwd, requester);
    if (!created || !created->cliID()) return err(CLIErrorToken::notFound, "origin pane has no window");
    // The first check happens within this call, so the answer may already have gone out before
    // split returns nothing.
    awaitRunning(*created->cliID(), context.respond, host_.now());
    return std::nullopt;
}

// Answers once the new pane has a process, its shell is in the foreground and no keeper replay is
// active. Until then it schedules itself again, and it sends one answer in the end.
void PaneCommands::awaitRunning(const std::string& cliID, const Respond& respond,
                                std::chrono::steady_clock::time_point start) {
    // Looked up by id at each step, because the pane may be closed between two polls and a kept
    // pointer would dangle.
    AgentCLIPane* pane = findByCLIID(cliID);
    if (pane && pane->childfd() >= 0 && pane->shellPid() >= 1 && !pane->keeperReplayActive() &&
        pane->isShellForeground()) {
        respond(okPane(cliID));
        return;
    }
    // A pane that has gone ends the wait at once. Otherwise it ends at the first poll after more
    // than 3000 ms; the late answer still names the pane, so the requester can address it
    // afterwards.
    if (!pane || host_.now() - start > readyDeadline) {
        CLIResponse late = err(CLIErrorToken::starting, "pane " + cliID + " still starting");
        late.pane = cliID;
        respond(late);
        return;
    }
    // start is handed on unchanged, so the deadline runs from the first call and not from the
    // latest poll. The step holds copies of the id and of respond, but a plain this, so this
    // object must outlive it.
    host_.after(readyPoll, [this, cliID, respond, start] { awaitRunning(cliID, respond, start); });
}

// Gives the reason why a pane's output must not be handed out now, or nothing. read and wait ask
// it before they look at any output.
std::optional<PaneCommands::CLIErrorToken> PaneCommands::secretGate(AgentCLIPane& pane) {
    if (AgentPaneRuntime* runtime = pane.agentRuntime(); runtime && host_.wallNow() < runtime->secretLockUntil)
        return CLIErrorToken::secretInput;
    if (pane.childfd() < 0) return CLIErrorToken::ptyStateUnknown;
    const PtySnapshot snapshot = pane.probePty();
    // Echo off with line input still on is the state of a hidden prompt such as the shell's read
    // -s. A shell's line editor also turns echo off, but turns line input off with it, so an
    // ordinary prompt passes.
    if (snapshot.echoOff && snapshot.icanon && pane.isShellForeground()) return CLIErrorToken::secretInput;
    return std::nullopt;
}

std::optional<PaneCommands::CLIResponse> PaneCommands::run(const CLIRequest& request, const Context& context) {
    // Checked ahead of the prologue, so a disabled CLI answers "off" even when the command is
    // missing.
    if (!host_.cliEnabled()) return err(CLIErrorToken::off, "agent pane CLI is disabled");
    if (!request.command) return err(CLIErrorToken::malformed, "run needs a command");
    auto p = prologue(request, context, request.pane, true, "run target");
    if (p.failure) return p.failure;
    AgentCLIPane& target = *p.target;
    if (!target.agentOwned() || same(&target, p.caller))
        return err(CLIErrorToken::notOwned, "run target must be an agent pane");
    AgentPaneRuntime* runtime = target.agentRuntime();
    InjectTarget* view = target.injectTarget();
    if (!runtime || !view) return err(CLIErrorToken::notOwned, "no runtime");
    if (host_.modalPresenting()) return err(CLIErrorToken::modal, "a close dialog is open");
    if (!runtime->isIdle()) return err(CLIErrorToken::runInFlight, "a run is already in flight");
    const bool done = request.done.value_or(false);
    // done takes precedence when both are given, and an empty match text counts as none.
    const bool match = !done && request.match && !request.match->empty();
    // Refused before anything is typed: a run nobody can wait on is not started.
    if ((done || match) && runtime->watcherCount() >= AgentPaneRuntime::maxWatchersPerPane)
        return err(CLIErrorToken::watcherLimit, "too many waits on this pane");
    const auto typed = AgentInjector::runCommand(*request.command, *view);
    // Nothing was typed, so no run is begun and the runtime stays idle. The foreground process is
    // named because it may be what stands in the way.
    if (!typed.typed()) {
        const auto fg = target.foregroundProcess();
        return err(*typed.rejected, fg ? "foreground: " + *fg : std::string());
    }
    // Begun only after the typing succeeded; the id ties the watcher below to this very run.
    const std::uint64_t runID = runtime->beginRun(host_.wallNow());
    const double timeout = AgentPaneRuntime::waitSeconds(request.timeoutMs);
    if (done) {
        // The returned watcher id is not needed here, since the watcher limit was already checked
        // before typing.
        runtime->addDoneWatcher(runID, context.connectionID, timeout, context.respond);
        return std::nullopt;
    }
    if (match) {
        runtime->addMatchWatcher(*request.match, runID, context.connectionID, timeout, context.respond);
        return std::nullopt;
    }
    // With nothing to wait for, the answer goes out as soon as the command is typed, while the run
    // is still open.
    return okPane(target.cliID());
}

std::optional<PaneCommands::CLIResponse> PaneCommands::read(const CLIRequest& request, const Context& context) {
    auto p = prologue(request, context, request.pane, false, "read target");
    if (p.failure) return p.failure;
    AgentCLIPane& target = *p.target;
    if (!target.agentOwned() || same(&target, p.caller) || !target.hasView())
        return err(CLIErrorToken::notOwned, "read target must be an agent pane");
    if (auto objection = secretGate(target)) return err(*objection, "secret input");
    std::string text;
    if (request.lastCommand.value_or(false)) {
        auto output = target.readLastCommand();
        if (!output) return err(CLIErrorToken::noMarks, "no completed command output (shell integration required)");
        text = std::move(*output);
    } else {
        const auto wanted = request.lines.value_or(defaultReadLines);
        // Limits the value while it is still 64 bits wide, before it is narrowed to int: 0 becomes
        // 1 and 5000 becomes 2000.
        const int lines = static_cast<int>(std::clamp<std::int64_t>(wanted, 1, maxReadLines));
        text = target.readRecent(lines);
    }
    // Redaction sees the whole text and comes before the cap. Cutting first could leave half a
    // secret at the start, which a pattern might no longer recognise.
    text = host_.redact(text);
    text = replaceAll(std::move(text), host_.homeFolder(), "~");
    auto [capped, truncated] = capTail(text);
    CLIResponse response{.v = 1, .ok = true, .text = std::move(capped)};
    if (truncated) response.truncated = true;
    return response;
}

std::optional<PaneCommands::CLIResponse> PaneCommands::wait(const CLIRequest& request, const Context& context) {
    auto p = prologue(request, context, request.pane, false, "wait target");
    if (p.failure) return p.failure;
    AgentCLIPane& target = *p.target;
    AgentPaneRuntime* runtime = target.agentRuntime();
    if (!target.agentOwned() || same(&target, p.caller) || !runtime)
        return err(CLIErrorToken::notOwned, "wait target must be an agent pane");
    if (auto objection = secretGate(target)) return err(*objection, "secret input");
    const double timeout = AgentPaneRuntime::waitSeconds(request.timeoutMs);
    std::optional<std::uint64_t> added;
    if (request.done.value_or(false)) {
        const auto& state = runtime->state();
        // An open run is waited for. If there is none, the last finished run answers at once, so a
        // wait that arrives after the end of the run does not hang.
        if (state.activeRun) {
            added = runtime->addDoneWatcher(state.activeRun->id, context.connectionID, timeout, context.respond);
        } else if (state.lastRun) {
            CLIResponse response{.v = 1, .ok = true, .done = true, .method = state.lastRun->method};
            // Left out when the finished run has no exit status on record.
            if (state.lastRun->exit) response.exit = *state.lastRun->exit;
            return response;
        } else {
            return err(CLIErrorToken::noRun, "no run recorded for this pane");
        }
    } else if (request.match && !request.match->empty()) {
        // Without a run id the match is not tied to any particular run.
        added = runtime->addMatchWatcher(*request.match, std::nullopt, context.connectionID, timeout, context.respond);
    } else {
        return err(CLIErrorToken::malformed, "wait needs --match or --done");
    }
    // Neither kind of watcher was added, so respond will not be called for this request and the
    // error has to be returned here.
    if (!added) return err(CLIErrorToken::watcherLimit, "too many waits on this pane");
    return std::nullopt;
}

std::optional<PaneCommands::CLIResponse> PaneCommands::interrupt(const CLIRequest& request, const Context& context) {
    auto p = prologue(request, context, request.pane, true, "interrupt target");
    if (p.failure) return p.failure;
    AgentCLIPane& target = *p.target;
    if (!target.agentOwned() || same(&target, p.caller) || target.childfd() < 0)
        return err(CLIErrorToken::notOwned, "interrupt target must be an agent pane");
    const pid_t group = host_.foregroundGroup(target.childfd());
    // When the shell's own group is in the foreground no command is running there, so no signal is
    // sent; the answer is still ok.
    if (group >= 1 && group != target.shellPid()) host_.interruptGroup(group);
    return okPane(target.cliID());
}

std::optional<PaneCommands::CLIResponse> PaneCommands::kill(const CLIRequest& request, const Context& context) {
    auto p = prologue(request, context, request.pane, true, "kill target");
    if (p.failure) return p.failure;
    AgentCLIPane& target = *p.target;
    if (!target.agentOwned() || same(&target, p.caller) || !target.hasWindow())
        return err(CLIErrorToken::notOwned, "kill target must be an agent pane");
    if (host_.modalPresenting()) return err(CLIErrorToken::modal, "a close dialog is open");
    // Taken before the pane is closed, since target may no longer exist afterwards.
    const auto id = target.cliID();
    host_.killPane(target);
    return okPane(id);
}

}  // namespace tarnwick
