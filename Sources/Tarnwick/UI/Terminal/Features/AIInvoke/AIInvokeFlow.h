#pragma once
// The terminal view's side of the plain-words bar: the trigger at an empty
// prompt opens it, a request goes to a local agent or the cloud, a command
// comes back typed at the prompt without Return (a destructive one is only
// shown), an answer stays in the bar, a failure shows its hint, Escape or an
// empty Return closes it, a sprite click cycles the backend. Every reply is
// checked against a generation raised by each submit and close, so a late
// one is dropped. Main thread.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/Core/Suggest/AIInvokeRules.h"
#include "Tarnwick/Core/Suggest/LocalAgentOutput.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeBar.h"

class QWidget;

namespace tarnwick {

class NaturalLanguageBackends;

class AIInvokeFlow : public QObject {
    Q_OBJECT
public:
    // What the flow needs of its terminal view.
    class Host {
    public:
        virtual ~Host() = default;
        virtual QWidget* view() = 0;  // the bar's parent
        // The view's side of the trigger test (settings are read here).
        virtual aiinvoke::TriggerState viewState() = 0;
        virtual void hideGhost() = 0;
        virtual std::optional<std::string> cwd() = 0;
        virtual AgentInjector::Result typeAtPrompt(const std::string& command) = 0;
        virtual void focusTerminal() = 0;
    };

    AIInvokeFlow(Host& host, NaturalLanguageBackends& backends, QObject* parent);

    // The trigger test with the settings filled in.
    bool shouldOpen(const QString& inserted);
    void open();
    void submit(const QString& text);
    void close();
    void cycleBackend();
    // Places the bar again (after a layout pass of the view).
    void place();
    // Escape while the bar shows: closes it; false when it is not shown.
    bool handleEscape();

    AIInvokeBar* bar() const { return bar_; }
    bool isOpen() const;
    std::int64_t generation() const { return generation_; }

    static std::string storedBackend();

private:
    void apply(std::int64_t generation, const std::string& backend, const std::optional<NLResult>& reply,
               std::chrono::steady_clock::time_point submitted, std::chrono::steady_clock::time_point resolved);
    void resolveBackend(std::function<void(std::string)> done);

    Host& host_;
    NaturalLanguageBackends& backends_;
    QPointer<AIInvokeBar> bar_;
    std::int64_t generation_ = 0;
};

}  // namespace tarnwick
