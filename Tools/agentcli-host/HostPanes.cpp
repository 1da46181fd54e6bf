#include "HostPanes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdlib>

#include "Ansiloom/Host/PromptMarkPieces.h"
#include "TarnwickCLIProto/CLIProto.h"

extern char** environ;

namespace tarnwick::host {

using cliproto::CLIErrorToken;
using cliproto::CLIResponse;
using cliproto::failureResponse;

namespace {

std::optional<std::string> findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0;;) {
        const auto colon = rest.find(':', start);
        const std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) return std::nullopt;
        start = colon + 1;
    }
}

void onMain(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace

void PaneTerminal::dataReceived(std::span<const std::uint8_t> slice) {
    while (!slice.empty()) {
        const auto piece = slice.first(ansiloom::promptMarkPieceEnd(slice));
        slice = slice.subspan(piece.size());
        marks_.clear();
        HeadlessTerminal::dataReceived(piece);
        onMain([pane = pane_, bytes = std::vector<std::uint8_t>(piece.begin(), piece.end()), marks = marks_] {
            auto p = pane.lock();
            if (!p) return;
            p->onOutput(bytes);
            for (const auto& mark : marks) p->onMark(mark);
        });
    }
}

void PaneTerminal::handle(ansiloom::Terminal& source, ansiloom::TerminalEvent&& event) {
    if (const auto* prompt = std::get_if<ansiloom::events::Prompt>(&event))
        marks_.push_back(prompt->event.marker);
    else
        HeadlessTerminal::handle(source, std::move(event));
}

HostPane::HostPane(std::string id, RuntimeClock& clock)
    : id_(std::move(id)), clock_(clock), queue_(std::make_shared<ansiloom::SerialQueue>("agentcli-host.pane")) {}

HostPane::~HostPane() {
    runtime_.reset();
    terminal_.reset();
    queue_->stop();
}

tarnwick::base::Result<void> HostPane::start(const std::vector<std::string>& argv) {
    auto program = findProgram(argv.front());
    if (!program) return tarnwick::base::Error{ENOENT, argv.front() + ": command not found"};
    ansiloom::TerminalOptions options;
    options.cols = 100;
    options.rows = 30;
    terminal_ = ansiloom::HeadlessTerminal::create<PaneTerminal>(
        queue_, options, [](std::optional<std::int32_t>) {}, weak_from_this());
    runtime_ = std::make_unique<AgentPaneRuntime>(weak_from_this(), clock_);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 5) != "TERM=") env.emplace_back(*e);
    env.push_back("TERM=xterm-256color");
    lastOutput_ = clock_.now();
    return terminal_->process->startProcess(ansiloom::LocalProcess::Spawn{
        .executable = *program,
        .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
        .environment = env,
        .execName = argv.front(),
    });
}

void HostPane::type(const std::string& text) { terminal_->send(std::string_view(text)); }

void HostPane::onOutput(const std::vector<std::uint8_t>& bytes) {
    lastOutput_ = clock_.now();
    runtime_->ingest(bytes);
}

void HostPane::onMark(const ansiloom::PromptMarker& marker) { runtime_->handleMark(marker, isShellForeground()); }

bool HostPane::isShellForeground() const {
    const int fd = childDescriptor();
    if (fd < 0 || !terminal_->process) return false;
    return ::tcgetpgrp(fd) == terminal_->process->shellPid();
}

int HostPane::childDescriptor() const { return terminal_ && terminal_->process ? terminal_->process->childfd() : -1; }

PtySnapshot HostPane::probePty(int childfd) {
    PtySnapshot snapshot;
    (void)queue_->sync([&] { snapshot = PtySnapshot::probe(childfd, terminal_->terminal()); });
    return snapshot;
}

HostPane* HostCommands::find(const std::optional<std::string>& name) {
    if (!name) return nullptr;
    for (auto& p : panes)
        if (p->id() == *name) return p.get();
    return nullptr;
}

std::vector<AgentPaneRuntime*> HostCommands::sidebarOrderedPanes() {
    std::vector<AgentPaneRuntime*> out;
    for (auto& p : panes) out.push_back(&p->runtime());
    return out;
}

std::optional<CLIResponse> HostCommands::handle(const cliproto::CLIRequest& request,
                                                const AgentCommandContext& context) {
    if (request.cmd == "list") {
        CLIResponse r;
        r.v = 1;
        r.ok = true;
        r.panes.emplace();
        for (auto& p : panes) {
            cliproto::CLIPaneInfo info;
            info.id = p->id();
            info.title = "watchers=" + std::to_string(p->runtime().watcherCount());
            info.agent = true;
            info.busy = !p->runtime().isIdle();
            r.panes->push_back(info);
        }
        return r;
    }
    if (request.cmd == "run") return run(request, context);
    if (request.cmd == "wait") return wait(request, context);
    return failureResponse(CLIErrorToken::malformed, "unknown command " + request.cmd);
}

std::optional<CLIResponse> HostCommands::run(const cliproto::CLIRequest& request, const AgentCommandContext& context) {
    if (!enabled) return failureResponse(CLIErrorToken::off, "agent pane CLI is disabled");
    if (!request.command) return failureResponse(CLIErrorToken::malformed, "run needs a command");
    HostPane* pane = find(request.pane);
    if (!pane) return failureResponse(CLIErrorToken::notFound, "run target");
    auto& runtime = pane->runtime();
    if (!runtime.isIdle()) return failureResponse(CLIErrorToken::runInFlight, "a run is already in flight");
    const double timeout = AgentPaneRuntime::waitSeconds(request.timeoutMs);
    const bool done = request.done.value_or(false);
    const bool match = !done && request.match && !request.match->empty();
    // Refused before anything is typed, so a full pane never starts a run
    // nobody waits for.
    if ((done || match) && runtime.watcherCount() >= AgentPaneRuntime::maxWatchersPerPane)
        return failureResponse(CLIErrorToken::watcherLimit, "too many waits on this pane");
    pane->type(*request.command + "\r");
    const auto runID = runtime.beginRun(std::chrono::system_clock::now());
    if (done) {
        runtime.addDoneWatcher(runID, context.connectionID, timeout, context.respond);
        return std::nullopt;
    }
    if (match) {
        runtime.addMatchWatcher(*request.match, runID, context.connectionID, timeout, context.respond);
        return std::nullopt;
    }
    CLIResponse r;
    r.v = 1;
    r.ok = true;
    r.pane = pane->id();
    return r;
}

std::optional<CLIResponse> HostCommands::wait(const cliproto::CLIRequest& request, const AgentCommandContext& context) {
    if (!enabled) return failureResponse(CLIErrorToken::off, "agent pane CLI is disabled");
    HostPane* pane = find(request.pane);
    if (!pane) return failureResponse(CLIErrorToken::notFound, "wait target");
    auto& runtime = pane->runtime();
    const double timeout = AgentPaneRuntime::waitSeconds(request.timeoutMs);
    std::optional<std::uint64_t> added;
    if (request.done.value_or(false)) {
        if (runtime.state().activeRun) {
            added = runtime.addDoneWatcher(runtime.state().activeRun->id, context.connectionID, timeout,
                                           context.respond);
        } else if (const auto& last = runtime.state().lastRun) {
            CLIResponse r;
            r.v = 1;
            r.ok = true;
            r.done = true;
            if (last->exit) r.exit = *last->exit;
            r.method = last->method;
            return r;
        } else {
            return failureResponse(CLIErrorToken::noRun, "no run recorded for this pane");
        }
    } else if (request.match && !request.match->empty()) {
        added = runtime.addMatchWatcher(*request.match, std::nullopt, context.connectionID, timeout, context.respond);
    } else {
        return failureResponse(CLIErrorToken::malformed, "wait needs --match or --done");
    }
    if (!added) return failureResponse(CLIErrorToken::watcherLimit, "too many waits on this pane");
    return std::nullopt;
}

}  // namespace tarnwick::host
