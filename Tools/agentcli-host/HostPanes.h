#pragma once
// Panes of the test host: a program on a pseudo-terminal parsed by a
// headless terminal, its output and prompt marks handed to the pane's agent
// runtime on the main thread, and the commands "list", "run" and "wait".

#include <memory>
#include <string>
#include <vector>

#include "Ansiloom/Host/HeadlessTerminal.h"
#include "Ansiloom/Host/SerialQueue.h"
#include "Tarnwick/Core/AgentCLI/AgentCLIServer.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"

namespace tarnwick::host {

class HostPane;

class PaneTerminal : public ansiloom::HeadlessTerminal {
public:
    PaneTerminal(Private p, const ansiloom::TerminalOptions& options, OnEnd onEnd, std::weak_ptr<HostPane> pane)
        : HeadlessTerminal(p, options, std::move(onEnd)), pane_(std::move(pane)) {}
    void dataReceived(std::span<const std::uint8_t> slice) override;
    void handle(ansiloom::Terminal& source, ansiloom::TerminalEvent&& event) override;

private:
    std::weak_ptr<HostPane> pane_;
    std::vector<ansiloom::PromptMarker> marks_;  // of the piece being parsed
};

class HostPane : public AgentPaneView, public std::enable_shared_from_this<HostPane> {
public:
    HostPane(std::string id, RuntimeClock& clock);
    ~HostPane() override;
    tarnwick::base::Result<void> start(const std::vector<std::string>& argv);

    const std::string& id() const { return id_; }
    AgentPaneRuntime& runtime() { return *runtime_; }
    void type(const std::string& text);

    // Main thread.
    void onOutput(const std::vector<std::uint8_t>& bytes);
    void onMark(const ansiloom::PromptMarker& marker);

    bool isShellForeground() const override;
    Date lastOutputAt() const override { return lastOutput_; }
    int childDescriptor() const override;
    PtySnapshot probePty(int childfd) override;

private:
    std::string id_;
    RuntimeClock& clock_;
    std::shared_ptr<ansiloom::SerialQueue> queue_;
    std::shared_ptr<PaneTerminal> terminal_;
    std::unique_ptr<AgentPaneRuntime> runtime_;
    Date lastOutput_{};
};

class HostCommands : public AgentCommandHandler, public AgentRuntimeDirectory {
public:
    std::vector<std::shared_ptr<HostPane>> panes;
    bool enabled = true;

    std::optional<cliproto::CLIResponse> handle(const cliproto::CLIRequest& request,
                                                const AgentCommandContext& context) override;
    std::vector<AgentPaneRuntime*> sidebarOrderedPanes() override;

private:
    HostPane* find(const std::optional<std::string>& name);
    std::optional<cliproto::CLIResponse> run(const cliproto::CLIRequest& request, const AgentCommandContext& context);
    std::optional<cliproto::CLIResponse> wait(const cliproto::CLIRequest& request, const AgentCommandContext& context);
};

}  // namespace tarnwick::host
