#pragma once
// What the pane's plain-words bar asks of the backends that answer it: the
// local agents (codex, claude) and the cloud's command request, with the
// presentation state its sprite shows. Every answer arrives on the main
// thread; call from the main thread. Tests give a scripted fake.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Tarnwick/Core/Suggest/LocalAgentOutput.h"

namespace tarnwick {

class NaturalLanguageBackends {
public:
    virtual ~NaturalLanguageBackends() = default;

    // "codex", "claude" or "cloud", by the programs found.
    virtual void autoBackend(std::function<void(std::string)> done) = 0;
    virtual void isAvailable(const std::string& name, std::function<void(bool)> done) = 0;
    virtual void run(const std::string& query, const std::optional<std::string>& cwd, const std::string& backend,
                     std::function<void(std::optional<NLResult>)> done) = 0;
    virtual void cancel() = 0;
    virtual std::int64_t beginPresentation(const std::string& phase) = 0;
    virtual void endPresentation(std::int64_t token) = 0;
    virtual std::string presentationState() const = 0;
    // The cloud's one command for a request, or none.
    virtual void nlCommand(const std::string& query, const std::optional<std::string>& cwd,
                           std::function<void(std::optional<std::string>)> done) = 0;
    // The HTTP status of the last cloud request, none when none was recorded.
    virtual std::optional<int> lastNlHTTPStatus() const = 0;
};

// The process-wide one: the local agents through LocalAgentNL, the cloud
// through CloudSuggest.
NaturalLanguageBackends& naturalLanguageBackends();

}  // namespace tarnwick
