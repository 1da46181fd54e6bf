#pragma once
// Sets or clears environment variables for one scope and restores them after.

#include <map>
#include <optional>
#include <string>

namespace tarnwick::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    // nullopt clears the variable.
    ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, std::move(value)); }
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) set(name, value);
    }
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, std::optional<std::string> value);

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tarnwick::test
