#include "Tarnwick/Core/AgentCLI/AgentPaneState.h"

#include "TarnwickCLIProto/CLIErrorToken.h"

namespace tarnwick {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::vector<AgentPaneState::AnyCompletion> AgentPaneState::complete(std::optional<std::int32_t> exit,
                                                                    const char* method, Date now) {
    const std::uint64_t id = activeRun->id;
    activeRun.reset();
    lastRun = LastRun{.id = id, .exit = exit, .method = method, .at = now};
    return {Completion::Completed{.id = id, .exit = exit, .method = method}};
}

std::vector<AgentPaneState::AnyCompletion> AgentPaneState::invalidate(cliproto::CLIErrorToken reason) {
    if (!activeRun) return {};
    const std::uint64_t id = activeRun->id;
    activeRun.reset();
    return {Completion::Invalidated{.id = id, .reason = std::string(cliproto::rawValue(reason))}};
}

std::vector<AgentPaneState::AnyCompletion> AgentPaneState::apply(const AnyEvent& event, Date now) {
    return std::visit(
        Overloaded{
            [&](const Event::RunInjected& e) -> std::vector<AnyCompletion> {
                // One run at a time: a second one is not tracked.
                if (activeRun) return {};
                activeRun = ActiveRun{.id = e.id, .phase = ActiveRun::Injected{e.at}, .injectedAt = e.at};
                return {};
            },
            [&](const Event::OscC&) -> std::vector<AnyCompletion> {
                // Also rescues a run whose C deadline passed: only D ends it now.
                if (activeRun && activeRun->isInjected()) {
                    activeRun->phase = ActiveRun::Started{};
                    activeRun->awaitingFgFallback = false;
                }
                return {};
            },
            [&](const Event::OscD& e) -> std::vector<AnyCompletion> {
                if (!activeRun || activeRun->isInjected() || !e.shellIsForeground) return {};
                return complete(e.exit, "marks", now);
            },
            [&](const Event::CDeadlineExpired& e) -> std::vector<AnyCompletion> {
                if (activeRun && activeRun->id == e.id && activeRun->isInjected())
                    activeRun->awaitingFgFallback = true;
                return {};
            },
            [&](const Event::FgReturnedQuiet& e) -> std::vector<AnyCompletion> {
                if (!activeRun || activeRun->id != e.id || !activeRun->awaitingFgFallback ||
                    !activeRun->isInjected())
                    return {};
                return complete(std::nullopt, "fg", now);
            },
            [&](const Event::UserInputRevoked&) { return invalidate(cliproto::CLIErrorToken::notOwned); },
            [&](const Event::PaneClosed&) { return invalidate(cliproto::CLIErrorToken::notFound); },
            [&](const Event::ShellExited&) { return invalidate(cliproto::CLIErrorToken::exited); },
            [&](const Event::SecretRose&) { return invalidate(cliproto::CLIErrorToken::secretInput); },
            [&](const Event::SettingsOff&) { return invalidate(cliproto::CLIErrorToken::off); },
        },
        event);
}

}  // namespace tarnwick
