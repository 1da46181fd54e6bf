#pragma once
// A Codex home (the folder Codex uses as CODEX_HOME), its short key, and the
// folders under the user's cache folder where each home's app-server lives.
// Pure values; nothing here creates folders.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The registered Codex accounts, as far as the app-server plumbing needs
// them. The account registry fills it; tests inject their own.
// Main thread.
class CodexAccountDirs {
public:
    virtual ~CodexAccountDirs() = default;
    // The default home folder: CODEX_HOME with a leading tilde expanded, else
    // "~/.codex" expanded.
    virtual std::string defaultDir() const = 0;
    // The extra accounts' home folders, in registry order.
    virtual std::vector<std::string> extras() const = 0;
};

// The default folder alone, from the environment: for tools and for runs
// before the registry is loaded.
class EnvironmentCodexAccountDirs : public CodexAccountDirs {
public:
    std::string defaultDir() const override;
    std::vector<std::string> extras() const override { return {}; }
};

struct CodexHome {
    // Nothing: the default home (no CODEX_HOME chosen for the server).
    // Otherwise the folder exactly as given: no normalisation, so "~/x" and
    // its expanded form are two homes.
    std::optional<std::string> rawDir{};

    bool operator==(const CodexHome&) const = default;

    // "default", or "h-" + the first 8 hex digits of SHA-256 of rawDir.
    std::string key() const;

    static std::optional<CodexHome> fromKey(std::string_view key, const CodexAccountDirs& accounts);
    // The home whose app-server listens on `socket`: laneDir + "/a.sock" is
    // the default home, laneDir + "/h-XXXXXXXX/a.sock" a registered one.
    static std::optional<CodexHome> fromSocket(std::string_view socket, std::string_view laneDir,
                                               const CodexAccountDirs& accounts);
};

struct CodexHomeHash {
    std::size_t operator()(const CodexHome& home) const {
        return home.rawDir ? std::hash<std::string>{}(*home.rawDir) : 0x5eedu;
    }
};

// Where the Codex lanes live: $XDG_CACHE_HOME (else ~/.cache) +
// "/tarnwick/codex", with the lane folder "main", or "e2e" in the second
// end-to-end test instance (TARNWICK_E2E_SECOND=1).
struct CodexLanes {
    // Longest app-server socket path: a margin below the 103 bytes a socket
    // address holds on the smallest system, so every client can connect.
    static constexpr std::size_t maxSocketPathBytes = 99;

    static bool e2eSecondInstance();
    static std::string laneName(bool e2e);
    // Nothing when neither XDG_CACHE_HOME nor HOME names an absolute folder.
    static std::optional<std::string> cachesDir();
    static std::optional<std::string> rootDir();
    static std::optional<std::string> laneDir();
    // The lane folder for the default home, laneDir/key for another.
    static std::string runtimeDir(std::string_view laneDir, const CodexHome& home);
};

// "~" and "~/..." with the user's home folder; anything else unchanged.
std::string expandTilde(std::string_view path);

}  // namespace tarnwick
