#pragma once
// What the Codex bridge asks of its surroundings when it starts programs:
// the search path and the "codexAppServer" setting, with fixed stand-ins for
// tools and tests.

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The search path and environment given to programs the Codex bridge starts:
// the login shell's PATH merged with the application's. Filled by the launch
// work; tools pass a fixed path. Main thread.
class CodexLaunchPath {
public:
    virtual ~CodexLaunchPath() = default;
    // Colon-separated folders.
    virtual std::string childPath() const = 0;
    // `base` ("NAME=value" strings) with PATH replaced by childPath().
    virtual std::vector<std::string> environment(const std::vector<std::string>& base) const;
};

// The application's own PATH (or a given one) as the search path.
class FixedLaunchPath : public CodexLaunchPath {
public:
    explicit FixedLaunchPath(std::optional<std::string> path = std::nullopt);
    std::string childPath() const override { return path_; }

private:
    std::string path_;
};

// The "codexAppServer" setting (off when absent). Main thread.
class CodexAppServerSetting {
public:
    virtual ~CodexAppServerSetting() = default;
    virtual bool codexAppServer() const = 0;
};

class FixedAppServerSetting : public CodexAppServerSetting {
public:
    explicit FixedAppServerSetting(bool on) : on_(on) {}
    bool codexAppServer() const override { return on_; }

private:
    bool on_;
};

}  // namespace tarnwick
