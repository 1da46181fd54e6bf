/*
 * Carries a plain-words request from the typed trigger to its result. open() shows the bar and
 * ties its callbacks to submit, close and cycleBackend; submit settles on a backend, sends the
 * query there and hands the reply to apply, which types a command, shows text or shows a hint.
 * Backend callbacks can come back late, so they hold a QPointer to the flow, and those of a
 * request also carry the generation_ it was given, which the next submit or close makes out of
 * date.
 */
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFlow.h"

#include <QLineEdit>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/NaturalLanguageBackends.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeBar.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

long long millis(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// JSON quoting keeps a logged command on one line: a line break in it comes out as an escape.
// Invalid UTF-8 is replaced, where the default error handler would throw.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

AIInvokeFlow::AIInvokeFlow(Host& host, NaturalLanguageBackends& backends, QObject* parent)
    : QObject(parent), host_(host), backends_(backends) {}

std::string AIInvokeFlow::storedBackend() { return AppSettings::readString("aiInvokeBackend").value_or("auto"); }

bool AIInvokeFlow::shouldOpen(const QString& inserted) {
    // Every typed character comes here: the view is read only for the trigger.
    const std::string text = inserted.toStdString();
    const std::string trigger = AppSettings::aiInvokeTrigger();
    // The whole insertion must equal the trigger, so a paste that merely begins with it does not
    // match. The text is compared first, so ordinary typing never gets as far as the enabled
    // setting.
    if (text != trigger || !AppSettings::aiInvokeEnabled()) return false;
    aiinvoke::TriggerState state = host_.viewState();
    // The host fills in only what the view knows; these three fields come from settings, and the
    // rule then judges both halves together.
    state.trigger = trigger;
    state.backend = storedBackend();
    state.cloudSuggest = AppSettings::cloudSuggestEnabled();
    return aiinvoke::shouldOpen(text, state);
}

// Hidden, not invisible: a view not yet on screen still has an open bar.
bool AIInvokeFlow::isOpen() const { return bar_ && !bar_->isHidden(); }

// A stored choice runs `done` before this returns, while "auto" leaves the moment to backends_.
// Callers must cope with both.
void AIInvokeFlow::resolveBackend(std::function<void(std::string)> done) {
    const std::string stored = storedBackend();
    if (stored != "auto") return done(stored);
    backends_.autoBackend(std::move(done));
}

void AIInvokeFlow::open() {
    host_.hideGhost();
    // The bar is made once and hidden between uses, so its callbacks are set only here. Its parent
    // is the view, which may delete it; bar_ then reads null.
    if (!bar_) {
        bar_ = new AIInvokeBar([this] { return backends_.presentationState(); }, host_.view());
        QPointer<AIInvokeFlow> self(this);
        bar_->onSubmit = [self](const QString& text) {
            if (self) self->submit(text);
        };
        bar_->onClose = [self] {
            if (self) self->close();
        };
        bar_->onIconTap = [self] {
            if (self) self->cycleBackend();
        };
    }
    bar_->present();
    bar_->raise();
    place();
    QPointer<AIInvokeFlow> self(this);
    // The bar is already on screen when the backend's name arrives, and may have been closed by
    // then, hence the isOpen() test.
    resolveBackend([self](const std::string& backend) {
        if (self && self->isOpen()) self->bar_->setBackend(backend);
    });
    TWDebugLog::log("aiInvoke: open (trigger=" + AppSettings::aiInvokeTrigger() + ")");
}

void AIInvokeFlow::place() {
    if (!bar_) return;
    const QWidget* view = host_.view();
    // This width only serves to ask the bar for its height; a view narrower than minWidth plus
    // both margins still asks with minWidth. The final rectangle comes from placement().
    const int width = std::max(view->width() - 2 * aiinvoke::margin, aiinvoke::minWidth);
    const auto r = aiinvoke::placement(view->width(), view->height(), bar_->desiredHeight(width));
    bar_->setGeometry(r.x, r.y, r.width, r.height);
}

// Blank text counts as closing. Otherwise the raised generation_ disowns earlier requests: a first
// submit gets 1, Escape raises it to 2, and a reply still carrying 1 is dropped.
void AIInvokeFlow::submit(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return close();
    const std::int64_t generation = ++generation_;
    bar_->setBusy(true, L10n::shared().text("ai.generating"));
    const auto submitted = Clock::now();
    const std::string query = trimmed.toStdString();
    QPointer<AIInvokeFlow> self(this);
    resolveBackend([self, generation, query, submitted](const std::string& backend) {
        // Closing or submitting again while the backend was being resolved ends this request here,
        // before anything is sent.
        if (!self || self->generation_ != generation || !self->bar_) return;
        const auto resolved = Clock::now();
        const bool cloud = backend == "cloud";
        self->bar_->setBackend(backend);
        self->bar_->setBusy(true, L10n::shared().text(cloud ? "ai.generating" : "ai.runningAgent"));
        const auto cwd = self->host_.cwd();
        if (cloud) {
            const auto token = self->backends_.beginPresentation("thinking");
            self->backends_.nlCommand(
                query, cwd,
                [self, generation, backend, submitted, resolved, token](std::optional<std::string> command) {
                    if (!self) return;
                    // Ended before apply checks the generation, so a reply that apply drops still
                    // ends its presentation.
                    self->backends_.endPresentation(token);
                    std::optional<NLResult> reply;
                    // The cloud gives a bare command, wrapped here so that apply handles both
                    // backends alike. No command leaves the reply empty, which apply treats as a
                    // failure.
                    if (command) reply = NLResult{NLResult::Kind::command, *command};
                    self->apply(generation, backend, reply, submitted, resolved);
                });
        } else {
            self->backends_.run(query, cwd, backend,
                                [self, generation, backend, submitted, resolved](std::optional<NLResult> reply) {
                                    if (self) self->apply(generation, backend, reply, submitted, resolved);
                                });
        }
    });
}

void AIInvokeFlow::apply(std::int64_t generation, const std::string& backend, const std::optional<NLResult>& reply,
                         Clock::time_point submitted, Clock::time_point resolved) {
    // Leaving before setBusy matters: a late reply must not clear the busy state of a newer
    // request.
    if (generation_ != generation || !isOpen()) return;
    bar_->setBusy(false, QString());
    const auto now = Clock::now();
    // A backend found after 40 ms and a reply 900 ms later log resolve=40, gen=900 and total=940.
    // Each figure is cut to whole milliseconds, so the sum can be one off.
    TWDebugLog::log("aiInvoke: submit backend=" + backend + " resolve=" + std::to_string(millis(submitted, resolved)) +
                    "ms gen=" + std::to_string(millis(resolved, now)) +
                    "ms total=" + std::to_string(millis(submitted, now)) +
                    "ms result=" + (reply ? std::string(kindName(reply->kind)) : std::string("なし")));
    if (reply && reply->kind == NLResult::Kind::command) {
        // A destructive command is never left one Return away: shown only.
        if (!aiinvoke::mayTypeCommand(reply->text)) {
            TWDebugLog::log("aiInvoke: refused destructive " + quoted(reply->text));
            bar_->showAnswer(QString::fromStdString(reply->text));
            place();
            return;
        }
        // The bar is hidden and the terminal focused before the command is typed at the prompt.
        close();
        const auto result = host_.typeAtPrompt(reply->text);
        TWDebugLog::log("aiInvoke: inject " + quoted(reply->text) + " → " +
                        (result.injected() ? std::string("injected") : "rejected(" + *result.rejected + ")"));
        return;
    }
    if (reply) {
        bar_->showAnswer(QString::fromStdString(reply->text));
        place();
        return;
    }
    // The HTTP status belongs to the cloud client, so a local agent's failure passes none.
    const auto hint =
        aiinvoke::failureHint(backend == "cloud", backend == "cloud" ? backends_.lastNlHTTPStatus() : std::nullopt);
    QString text = L10n::shared().text(hint.key);
    if (hint.status) text.replace(QStringLiteral("%d"), QString::number(*hint.status));
    bar_->setHint(text);
}

// The generation is raised before cancel(), so a callback that ran during the cancelling would
// already be out of date.
void AIInvokeFlow::close() {
    ++generation_;
    backends_.cancel();
    if (bar_) bar_->hide();
    host_.focusTerminal();
}

bool AIInvokeFlow::handleEscape() {
    if (!isOpen()) return false;
    close();
    return true;
}

// The checks are chained, claude, then codex, then the current backend, because each answers
// through a callback. From "auto" the step starts at the backend it resolves to, and the name
// written replaces "auto" for later requests. With nothing available or no next one, setting and
// bar stay as they are.
void AIInvokeFlow::cycleBackend() {
    QPointer<AIInvokeFlow> self(this);
    const bool cloud = AppSettings::readBool("cloudSuggest", false);
    backends_.isAvailable("claude", [self, cloud](bool claude) {
        if (!self) return;
        self->backends_.isAvailable("codex", [self, cloud, claude](bool codex) {
            if (!self) return;
            const auto available = aiinvoke::availableBackends(claude, cloud, codex);
            if (available.empty()) return;
            self->resolveBackend([self, available](const std::string& current) {
                if (!self) return;
                const auto next = aiinvoke::nextBackend(available, current);
                if (!next) return;
                AppSettings::writeString("aiInvokeBackend", *next);
                if (self->bar_) self->bar_->setBackend(*next);
                std::string list;
                for (const auto& name : available) list += (list.empty() ? "" : ", ") + quoted(name);
                TWDebugLog::log("aiInvoke: cycle → " + *next + " (available=[" + list + "])");
            });
        });
    });
}

}  // namespace tarnwick
