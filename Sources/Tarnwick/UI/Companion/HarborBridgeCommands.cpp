// The notch companion's commands (HarborBridge.h): showing and hiding a pane
// at the notch, new tabs, pictures, the settings, typed text and Codex
// answers; and the moves of a window between the screen and the companion.
#include <algorithm>

#include <QRect>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Agent/PaneCodexAnswer.h"
#include "Tarnwick/UI/Companion/EmbeddedPresenter.h"
#include "Tarnwick/UI/Companion/HarborBridge.h"
#include "Tarnwick/UI/Companion/HarborCodexAnswers.h"
#include "Tarnwick/UI/Companion/NotchViewport.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Settings/SettingsWindowController.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

using companion::WidgetMessage;

namespace {

// Prefixes each line with "HarborBridge: ", the same prefix HarborCodexAnswers uses for its
// dropped answers, so one search of the log finds both.
void logCommand(const std::string& line) { TWDebugLog::log("HarborBridge: " + line); }

// Well inside int's limit of 2147483647: a coordinate of 5e12 is held at 1000000 before qRound
// turns it into an int.
constexpr double maxCoordinate = 1e6;

// For the log line of each command. A missing rect and an empty one both read "[]".
// QString::number keeps the numbers short: 10, 0, 640.5 and 400 give "[10, 0, 640.5, 400]",
// without the trailing zeros of std::to_string.
std::string rectText(const std::optional<std::vector<double>>& rect) {
    if (!rect) return "[]";
    std::string text = "[";
    for (std::size_t i = 0; i < rect->size(); ++i) {
        if (i) text += ", ";
        text += QString::number((*rect)[i]).toStdString();
    }
    return text + "]";
}

// The first live pane with this id, in pool order.
std::shared_ptr<Pane> livePane(const std::string& id) {
    // A session with the right id that is no Pane, or has no terminal view, is passed over and the
    // search goes on. Callers rely on this: they dereference viewOf of the result without a check
    // of their own.
    for (const auto& pooled : SessionPool::shared().sessions())
        if (pooled->dragID() == id)
            if (auto pane = std::dynamic_pointer_cast<Pane>(pooled); pane && TerminalPaneBody::viewOf(*pane))
                return pane;
    return nullptr;
}

// A pane without an agent presenter counts as not running Codex, so callers need no null check for
// it.
bool runsCodex(const Pane& pane) {
    const PaneAgentPresenter* presenter = pane.agent();
    return presenter && presenter->presentation().agent() == AgentKind::codex;
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. "aé" is the
// bytes 61 C3 A9: 61 and C3 count, A9 masked with C0 is 80 and does not, which gives 2.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

// The application's own services fill what a test left empty.
HarborCodexAnswers& HarborBridge::codexAnswers() {
    // Built on first use and kept, so remembered outcomes last as long as the bridge keeps this
    // object. The move below empties codexServices_; a service put there after the first call has
    // no effect.
    if (codexAnswers_) return *codexAnswers_;
    HarborCodexAnswers::Services services = std::move(codexServices_);
    if (!services.candidates) services.candidates = [] { return CodexStateBridge::shared().candidates(); };
    if (!services.connectedThreadId)
        services.connectedThreadId = [](const std::string& id) {
            return CodexStateBridge::shared().connectedThreadId(id);
        };
    // The pane goes out as a shared_ptr to const void: HarborCodexAnswers compares it for identity
    // and holds it weakly, and needs nothing else of it.
    if (!services.livePane)
        services.livePane = [](const std::string& id) -> std::shared_ptr<const void> { return livePane(id); };
    if (!services.runsCodex)
        services.runsCodex = [](const std::string& id) {
            const auto pane = livePane(id);
            return pane && runsCodex(*pane);
        };
    if (!services.connected) services.connected = [this] { return connected(); };
    if (!services.type)
        services.type = [](const CodexQuestionAnswer& answer, const std::string& id, std::function<bool()> stillValid,
                           AgentInjector::Completion completion) {
            // Looked up again by id, since this service is given an id and not the pane. Without a
            // pane the completion still runs, so the request gets its reply and leaves the
            // in-flight set.
            const auto pane = livePane(id);
            if (!pane) return completion(false, HarborCodexAnswers::noPaneError);
            auto* target = new ViewCodexAnswerPane(*TerminalPaneBody::viewOf(*pane), TerminalPaneBody::viewOf(*pane));
            // The target may be destroyed before the typing ends; the QPointer is null then and
            // nothing is deleted twice. Otherwise deleteLater frees it from the event loop, not in
            // the middle of the completion.
            QPointer<ViewCodexAnswerPane> owned(target);
            AgentInjector::answerCodexQuestion(answer, target, std::move(stillValid),
                                               [owned, completion](bool accepted, std::optional<std::string> error) {
                                                   if (owned) owned->deleteLater();
                                                   completion(accepted, std::move(error));
                                               });
        };
    if (!services.send)
        services.send = [this](const std::string& text) {
            send(WidgetMessage{.type = "codex.question.result", .app = appID_, .text = text});
        };
    codexAnswers_ = std::make_unique<HarborCodexAnswers>(std::move(services));
    return *codexAnswers_;
}

// Runs one command on the matching method. A message without an action is logged and goes no
// further. An unknown action, or a codex.question.answer without text, does nothing here but still
// emits commandHandled, so that signal means "seen" and not "succeeded".
void HarborBridge::handle(const WidgetMessage& message) {
    logCommand("command action=" + message.actionId.value_or("-") + " item=" + message.itemId.value_or("-") +
               " rect=" + rectText(message.rect));
    if (!message.actionId) return;
    const std::string& action = *message.actionId;
    if (action == "tab.show")
        showTab(message);
    else if (action == "tab.hide")
        NotchViewport::shared().hide();
    else if (action == "session.new")
        newSession();
    else if (action == "thumbs.start")
        startThumbs();
    else if (action == "thumbs.stop")
        stopThumbs();
    else if (action == "settings.open")
        openSettings();
    else if (action == "input.text")
        inputText(message);
    else if (action == "codex.question.answer" && message.text)
        codexAnswers().receive(*message.text);
    Q_EMIT commandHandled(QString::fromStdString(action));
}

// An unknown id, a missing id and a pane outside any window all end as a null pane and controller,
// which show accepts. A rect that is missing or has not four numbers shows nothing, yet the
// sessions are declared in every case.
void HarborBridge::showTab(const WidgetMessage& message) {
    std::shared_ptr<Pane> pane = message.itemId ? livePane(*message.itemId) : nullptr;
    TerminalWindowController* controller = pane && pane->session() ? pane->session()->controller.data() : nullptr;
    if (!controller) pane = nullptr;  // a pane no window holds: the presenter chooses
    if (message.rect && message.rect->size() == 4) {
        // Far beyond any screen, a number is the companion's mistake; held
        // there, it still rounds to an int.
        const auto at = [&](std::size_t i) {
            return qRound(std::clamp((*message.rect)[i], -maxCoordinate, maxCoordinate));
        };
        const QRect frame(at(0), at(1), at(2), at(3));
        // Checked after rounding: the rect [100, 0, 0.4, 300] has a width of 0 by now and is
        // ignored, though 0.4 itself is above zero.
        if (frame.width() > 0 && frame.height() > 0)
            EmbeddedPresenter::shared().show(frame, controller, pane.get());
        else
            logCommand("tab.show: empty rect ignored");
    }
    declareSessions();
}

// The first controller gets the new session. With no controller at all, the host is asked for one
// for embedding and no addSession follows. Without a window host nothing happens and nothing is
// declared.
void HarborBridge::newSession() {
    WindowHost* app = WindowHost::shared();
    if (!app) return;
    const auto controllers = app->controllers();
    if (controllers.empty())
        app->controllerForEmbedding();
    else
        controllers.front()->addSession();
    declareSessions();
}

void HarborBridge::openSettings() { SettingsWindowController::shared().show(); }

// A missing id, missing text, empty text or a pane no longer live ends the command without a reply
// or a log line of its own.
void HarborBridge::inputText(const WidgetMessage& message) {
    if (!message.itemId || !message.text || message.text->empty()) return;
    const auto pane = livePane(*message.itemId);
    if (!pane) return;
    const auto result = AgentInjector::inject(*message.text, TerminalPaneBody::viewOf(*pane)->injectTarget(), true);
    // Logs the length and the verdict, not the text typed, so what the user wrote does not reach
    // the log from here.
    logCommand("input.text → " + *message.itemId + " (" + std::to_string(characterCount(*message.text)) + " chars, " +
               (result.injected() ? std::string("ok") : "rejected:" + *result.rejected) + ")");
}

// The presenter is armed before the companion is asked to open its tab, so a tab.show that follows
// finds it ready. Without fd_ nothing is armed, as no such command could be expected.
void HarborBridge::stowToNotch(TerminalWindowController& controller) {
    if (!fd_) return;
    EmbeddedPresenter::shared().armStow(controller);
    logCommand("stow window");
    openTab();
}

void HarborBridge::openTab() { send(WidgetMessage{.type = "widget.openTab", .app = appID_}); }

// Tells the companion first, without the "cards" item, then has the presenter move the pane to a
// window.
void HarborBridge::promoteToWindow() {
    notifyDismissed(false);
    EmbeddedPresenter::shared().promote();
}

// The item "cards" is what tells the two dismissals apart: it is set when the companion should go
// back to its cards and left out when the pane moves to a window.
void HarborBridge::notifyDismissed(bool backToCards) {
    WidgetMessage message{.type = "widget.tabDismissed", .app = appID_};
    if (backToCards) message.itemId = "cards";
    send(message);
}

}  // namespace tarnwick
