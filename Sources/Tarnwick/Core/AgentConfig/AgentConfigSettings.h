#pragma once
// The few user settings the agent configuration writers read and keep: the
// hook consent and opt-outs, the model-routing choice and its hashes, and the
// two switches of the browser guidance. A small interface so the writers do
// not depend on the application's settings object; main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace tarnwick {

class AgentConfigSettings {
public:
    virtual ~AgentConfigSettings() = default;

    // A missing value, or one of another type, reads as `fallback`.
    virtual bool boolValue(std::string_view key, bool fallback) const = 0;
    virtual void setBool(std::string_view key, bool value) = 0;
    virtual std::optional<std::string> stringValue(std::string_view key) const = 0;
    virtual void setString(std::string_view key, const std::string& value) = 0;
    // A missing or ill-typed value reads as empty.
    virtual std::map<std::string, std::string> stringMap(std::string_view key) const = 0;
    virtual void setStringMap(std::string_view key, const std::map<std::string, std::string>& value) = 0;
};

// Keeps everything in memory: tests, and callers without stored settings.
class MemoryAgentConfigSettings final : public AgentConfigSettings {
public:
    bool boolValue(std::string_view key, bool fallback) const override;
    void setBool(std::string_view key, bool value) override;
    std::optional<std::string> stringValue(std::string_view key) const override;
    void setString(std::string_view key, const std::string& value) override;
    std::map<std::string, std::string> stringMap(std::string_view key) const override;
    void setStringMap(std::string_view key, const std::map<std::string, std::string>& value) override;

private:
    std::map<std::string, bool, std::less<>> bools_;
    std::map<std::string, std::string, std::less<>> strings_;
    std::map<std::string, std::map<std::string, std::string>, std::less<>> maps_;
};

// Backed by a QSettings object (the application's, or an INI file). Without
// one (the settings file was refused) reads answer their fallbacks and
// writes are dropped.
class QSettingsAgentConfigSettings final : public AgentConfigSettings {
public:
    explicit QSettingsAgentConfigSettings(std::unique_ptr<QSettings> settings);
    ~QSettingsAgentConfigSettings() override;

    bool boolValue(std::string_view key, bool fallback) const override;
    void setBool(std::string_view key, bool value) override;
    std::optional<std::string> stringValue(std::string_view key) const override;
    void setString(std::string_view key, const std::string& value) override;
    std::map<std::string, std::string> stringMap(std::string_view key) const override;
    void setStringMap(std::string_view key, const std::map<std::string, std::string>& value) override;

    // Writes pending changes; false when the store could not be written.
    bool sync();

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tarnwick
