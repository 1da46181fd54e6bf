/*
 * Builds the shell lines that point claude or codex at one account's folder, through an
 * environment variable set for that command alone.
 */
#include "Tarnwick/Core/Accounts/AccountLoginCommands.h"

#include "Tarnwick/Core/AgentConfig/QuotedText.h"

namespace tarnwick::accounts {

std::string claudeLoginCommand(std::string_view dir) { return claudeRunCommand(dir) + " auth login"; }

std::string claudeRunCommand(std::string_view dir) { return "CLAUDE_CONFIG_DIR=" + shellQuote(dir) + " claude"; }

std::string codexLoginCommand(std::string_view dir) {
    // The -c override makes codex keep its credentials in a file.
    return "CODEX_HOME=" + shellQuote(dir) + " codex -c 'cli_auth_credentials_store=\"file\"' login";
}

}  // namespace tarnwick::accounts
