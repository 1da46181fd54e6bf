/*
 * Answers the plain-words bar by passing each call on to one of two process-wide objects: the
 * cloud's command request and its HTTP status go to CloudSuggest, the rest to LocalAgentNL. The
 * adapter holds no state of its own, so a presentation token from beginPresentation has meaning
 * only to the shared agent object. Only the cloud's answer is changed on its way back, being
 * posted to an event loop instead of called directly.
 */
#include "Tarnwick/Core/Suggest/NaturalLanguageBackends.h"

#include <QMetaObject>

#include "Tarnwick/Core/Cloud/CloudSuggest.h"
#include "Tarnwick/Core/Suggest/LocalAgentNL.h"

namespace tarnwick {

namespace {

class LocalAgentBackends final : public NaturalLanguageBackends {
public:
    void autoBackend(std::function<void(std::string)> done) override { agent().autoBackend(std::move(done)); }
    void isAvailable(const std::string& name, std::function<void(bool)> done) override {
        agent().isAvailable(name, std::move(done));
    }
    void run(const std::string& query, const std::optional<std::string>& cwd, const std::string& backend,
             std::function<void(std::optional<NLResult>)> done) override {
        agent().run(query, cwd, backend, std::move(done));
    }
    void cancel() override { agent().cancel(); }
    std::int64_t beginPresentation(const std::string& phase) override { return agent().beginPresentation(phase); }
    void endPresentation(std::int64_t token) override { agent().endPresentation(token); }
    std::string presentationState() const override { return agent().presentationState(); }
    void nlCommand(const std::string& query, const std::optional<std::string>& cwd,
                   std::function<void(std::optional<std::string>)> done) override {
        // A refusal before any request (setting off, no token, too soon)
        // answers at once; the bar expects its answer on a later turn.
        CloudSuggest::shared().nlCommand(query, cwd, [done = std::move(done)](std::optional<std::string> command) {
            // The queued call runs on the thread the agent object lives in, once control is back
            // in its event loop, so done never runs inside nlCommand itself.
            QMetaObject::invokeMethod(
                &agent(), [done, command = std::move(command)] { done(command); }, Qt::QueuedConnection);
        });
    }
    std::optional<int> lastNlHTTPStatus() const override { return CloudSuggest::shared().lastNlHTTPStatus(); }

private:
    static LocalAgentNL& agent() { return LocalAgentNL::shared(); }
};

}  // namespace

NaturalLanguageBackends& naturalLanguageBackends() {
    // Built on the first call and kept until the process exits, so callers may hold on to the
    // reference.
    static LocalAgentBackends backends;
    return backends;
}

}  // namespace tarnwick
