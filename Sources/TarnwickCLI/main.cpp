// tarnwick: the agent command-line client.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "TarnwickCLI/ClientRun.h"
#include "TarnwickCLI/McpServer.h"
#include "TarnwickCLIProto/CLIProto.h"

int main(int argc, char** argv) {
    using namespace tarnwick;
    std::vector<std::string> args(argv + 1, argv + argc);
    cli::Environment env;
    if (const char* token = std::getenv("TARNWICK_PANE_TOKEN")) env.paneToken = token;
    if (const char* thread = std::getenv("CODEX_THREAD_ID")) env.codexThreadId = thread;
    const auto invocation = cli::parseArguments(args, env);
    if (invocation.kind == cli::Invocation::Kind::mcp) return cli::serveMcp(STDIN_FILENO, STDOUT_FILENO, env);
    return cli::runInvocation(invocation, cliproto::socketPath(), std::cout, std::cerr);
}
