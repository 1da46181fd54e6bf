#pragma once
// The "codex" script put first on the PATH of a pane that may run Codex: an
// interactive terminal UI run gets "--remote unix://<pane relay socket>", any
// other use runs the real program unchanged (and when in doubt, nothing is
// added). Written into "<data>/tarnwick/codex-shim/bin", rewritten whenever
// its text differs from this build's.
//
// Main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class CodexShimInstaller {
public:
    CodexShimInstaller() = delete;

    // The script. Options listed in it take the next argument as their
    // value, so that value is never mistaken for a subcommand.
    static std::string_view scriptText();

    // "<data>/tarnwick/codex-shim/bin".
    static std::optional<std::string> binDir();

    // Makes "<folder>/codex" current and executable; false when it cannot.
    static bool install(const std::string& folder);

    // PATH (shim first), TARNWICK_CODEX_SHIM_DIR, TARNWICK_REAL_CODEX and
    // TARNWICK_CODEX_PROXY_SOCKET as "NAME=value"; empty when the shim cannot
    // be installed. `folder` defaults to binDir(); `ownPath` to this
    // process's PATH ("/usr/bin:/bin" without one).
    static std::vector<std::string> environmentAdditions(const std::string& realCodex, const std::string& proxySocket,
                                                         std::optional<std::string> folder = std::nullopt,
                                                         std::optional<std::string> ownPath = std::nullopt);
};

}  // namespace tarnwick
