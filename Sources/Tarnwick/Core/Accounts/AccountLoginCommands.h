#pragma once
// The lines typed into a sign-in tab for an account's folder, and shown in
// the quota panel's tooltips. The folder is shell-quoted ('\'' for each
// quote inside) so that a home such as /home/o'neil cannot end the quoting
// and run the rest of the path as shell code. Pure; any thread.

#include <string>
#include <string_view>

namespace tarnwick::accounts {

// CLAUDE_CONFIG_DIR='dir' claude auth login
std::string claudeLoginCommand(std::string_view dir);
// CLAUDE_CONFIG_DIR='dir' claude (renews the sign-in; also the first run)
std::string claudeRunCommand(std::string_view dir);
// CODEX_HOME='dir' codex -c 'cli_auth_credentials_store="file"' login
std::string codexLoginCommand(std::string_view dir);

}  // namespace tarnwick::accounts
