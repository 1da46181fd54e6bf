/*
 * Builds the NAME=value lists for a pane's shell and for a command run in its place. Both start
 * from one base, the engine's defaults plus the session variables found through the lookup they
 * are handed, so a made-up environment can stand in for the real one that processGetenv reads.
 */
#include "Tarnwick/Core/Panes/PaneEnvironment.h"

#include <cstdlib>

#include "Tarnwick/Core/AgentHooks/HookProtocol.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick::panes {

namespace {

void appendBase(std::vector<std::string>& env, const std::vector<std::string>& engineDefaults, const Getenv& getenv) {
    // Assignment discards what `env` held, so this has to run before anything is appended.
    env = engineDefaults;
    for (const char* name : sessionVariables)
        if (auto v = getenv(name)) env.push_back(std::string(name) + "=" + *v);
    env.emplace_back("TERM_PROGRAM=ghostty");
    env.emplace_back("TERM_PROGRAM_VERSION=1.2.2");
}

}  // namespace

std::vector<std::string> applicationSocketEntries() {
    return {"TARNWICK_SOCKET=" + HookProtocol::socketPath(), "TARNWICK_CLI_SOCKET=" + cliproto::socketPath()};
}

std::vector<std::string> paneEnvironment(const PaneEnvironmentInputs& in, const Getenv& getenv) {
    std::vector<std::string> env;
    appendBase(env, in.engineDefaults, getenv);
    env.insert(env.end(), in.shellAdditions.begin(), in.shellAdditions.end());
    env.insert(env.end(), in.socketEntries.begin(), in.socketEntries.end());
    // A null `paneToken` pointer turns off this whole block, the CLI and browser entries included.
    // A pointer to an absent value gets a new 32-digit token written through it, so a later call
    // with the same optional reuses that token.
    if (in.agentPaneCLI && in.paneToken) {
        if (!*in.paneToken) *in.paneToken = randomHex(16);
        env.push_back("TARNWICK_PANE_TOKEN=" + **in.paneToken);
        if (in.originPaneToken && !in.originPaneToken->empty())
            env.push_back("TARNWICK_ORIGIN_PANE_TOKEN=" + *in.originPaneToken);
        if (in.cliPath) env.push_back("TARNWICK_CLI=" + *in.cliPath);
        if (in.builtinBrowser) env.emplace_back("TARNWICK_BROWSER=1");
    }
    env.insert(env.end(), in.codexAdditions.begin(), in.codexAdditions.end());
    return env;
}

std::vector<std::string> commandEnvironment(const std::vector<std::string>& engineDefaults, const Getenv& getenv) {
    std::vector<std::string> env;
    appendBase(env, engineDefaults, getenv);
    return env;
}

Getenv processGetenv() {
    return [](const char* name) -> std::optional<std::string> {
        // A variable set to nothing counts as present and is passed on as "NAME=".
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
}

}  // namespace tarnwick::panes
