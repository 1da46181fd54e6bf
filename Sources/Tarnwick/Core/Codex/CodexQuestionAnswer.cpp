/*
 * Parses an answer request and carries it out as a chain of timed steps on the pane's screen.
 * answerCodexQuestion refuses what can't be typed, records the pane's process and generation
 * values, takes the injection hold and hands over to a shared Call. There fill reads the screen
 * and picks the route: go to another question, press an option's digit, move to the free row, or
 * paste. gate() is checked before each key and again after each wait, so a change in the pane ends
 * the chain. finish drops the hold and reports the outcome.
 */
#include "Tarnwick/Core/Codex/CodexQuestionAnswer.h"

#include <QPointer>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Codex/CodexQuestionScreen.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"

namespace tarnwick {

std::optional<CodexQuestionAnswer> CodexQuestionAnswer::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    CodexQuestionAnswer a;
    for (auto [key, field] : {std::pair{"requestId", &a.requestId}, std::pair{"threadId", &a.threadId},
                              std::pair{"question", &a.question}, std::pair{"answer", &a.answer}}) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    auto it = j.find("options");
    if (it == j.end() || !it->is_array()) return std::nullopt;
    for (const auto& o : *it) {
        if (!o.is_string()) return std::nullopt;
        a.options.push_back(o.get<std::string>());
    }
    return a;
}

namespace AgentInjector {
namespace {

namespace QS = CodexQuestionScreen;
using namespace std::chrono_literals;

// Limits of what is typed automatically.
constexpr std::size_t kMaxTextBytes = 4096;
constexpr std::size_t kMaxOptions = 8;  // options are chosen by a single digit
constexpr int kMaxNavigationSteps = 63;
constexpr auto kRecentUserKey = 400ms;
constexpr auto kOpenDelay = 250ms;
constexpr auto kPasteDelay = 250ms;
constexpr auto kSettleDelay = 150ms;
constexpr auto kStepDelay = 100ms;
constexpr int kConfirmLooks = 15;
constexpr int kNextQuestionDepth = 20;
constexpr const char* kDown = "\x1b[B";

// Once answerCodexQuestion returns, the pending timer's shared_ptr is what keeps this alive, so a
// step that neither schedules another nor finishes would drop the call without a report.
struct Call : std::enable_shared_from_this<Call> {
    CodexQuestionAnswer answer;
    QPointer<CodexAnswerPane> pane;
    std::function<bool()> stillValid;
    Completion completion;
    AnswerEnvironment env;
    bool finished = false;
    int navigationSteps = 0;
    bool backward = false;
    int processGroup = 0;
    std::uint64_t ptyGeneration = 0;
    std::uint64_t inputGeneration = 0;
    int moves = 0;

    // True while the pane is as it was at the start: the same foreground program, which isn't the
    // shell, the same pty and no new user input. Bracketed paste must be on because fill relies on
    // it. stillValid is asked last, only when the pane's own tests pass.
    bool gate() const {
        CodexAnswerPane* p = pane.data();
        if (!p || !p->hasProcess() || p->childFd() < 0) return false;
        if (processGroup < 1 || processGroup == p->shellPid()) return false;
        if (p->foregroundProcessGroup() != processGroup) return false;
        if (p->ptyGeneration() != ptyGeneration || p->userInputGeneration() != inputGeneration) return false;
        if (p->hasMarkedText() || p->isSecretInput() || p->isShellForeground()) return false;
        if (p->keeperReplayActive() || !p->bracketedPaste()) return false;
        if (p->broadcastParticipating().value_or(false)) return false;
        return !stillValid || stillValid();
    }

    void finish(bool accepted, std::optional<std::string> message) {
        if (finished) return;
        finished = true;
        // Released before the completion runs, so the callback may start another answer on this
        // pane.
        if (pane) pane->setInjectionHold(false);
        completion(accepted, std::move(message));
    }
    void fail(const char* message) { finish(false, std::string(message)); }

    ScreenLines screen() const { return pane ? pane->screenLines() : ScreenLines{}; }

    void type(const std::string& bytes) {
        pane->setAgentInjecting(true);
        pane->send(bytes);
        pane->setAgentInjecting(false);
        pane->clearMirror();
    }

    void after(std::chrono::milliseconds delay, void (Call::*step)()) {
        auto self = shared_from_this();
        env.after(delay, [self, step] {
            if (self->finished) return;
            if (self->gate())
                (self.get()->*step)();
            else
                self->fail(messages::interrupted);
        });
    }

    std::optional<QS::Editor> editor() const { return QS::editor(screen(), answer.question, answer.options); }

    // The editor being absent isn't enough, since a half-drawn screen would look the same. One
    // positive sign is wanted as well: the prompt box, a pending count or a question footer.
    bool questionGone() const {
        const ScreenLines lines = screen();
        if (QS::editor(lines, answer.question, answer.options)) return false;
        return PromptBoxDetector::probe(pane->promptBoxLines(), AgentKind::codex).has_value() ||
               QS::pendingCount(lines).has_value() || QS::questionFooterShown(lines, kNextQuestionDepth);
    }

    void submit() {
        type("\r");
        after(kSettleDelay, &Call::settle);
    }

    void settle() {
        if (questionGone()) return finish(true, std::nullopt);
        confirmLeft = kConfirmLooks;
        after(kStepDelay, &Call::confirm);
    }

    int confirmLeft = 0;
    void confirm() {
        if (questionGone()) return finish(true, std::nullopt);
        // Fails on the 15th look: the first sees confirmLeft at 15, the last sees 1. With settle's
        // own look after 150 ms, the waits add up to about 1.65 s. Enter is not pressed again, as
        // the first one may have been taken.
        if (confirmLeft - 1 < 1) return fail(messages::unconfirmed);
        --confirmLeft;
        after(kStepDelay, &Call::confirm);
    }

    // Entered again after every navigation key and every verified Down, so it decides from the
    // current screen and carries over only the counters and the direction.
    void fill() {
        const auto ed = editor();
        if (!ed) return navigate();
        if (!ed->typedText.empty()) return fail(messages::userText);
        const int n = static_cast<int>(answer.options.size());
        for (int k = 0; k < n; ++k) {
            // Rows 0 to n-1 are the options and row n is the free row. A match on the third option
            // types "3", and among equal options the first wins. With the free row highlighted no
            // digit is sent, and the answer's text is pasted there instead.
            if (answer.options[k] != answer.answer || ed->highlighted == n) continue;
            if (!gate()) return fail(messages::changed);
            type(std::to_string(k + 1));
            return after(kSettleDelay, &Call::settle);
        }
        if (ed->notesLayout && !ed->textOnly) {
            // Text typed here while an option is highlighted becomes a note on
            // that option: free text goes only into the free row.
            if (!ed->hasFreeRow) return fail(messages::refused);
            if (ed->highlighted != n) return move(*ed);
        }
        if (!gate()) return fail(messages::changed);
        type("\x1b[200~" + answer.answer + "\x1b[201~");
        after(kPasteDelay, &Call::pasteCheck);
    }

    // One Down/Up towards the free row, checked before the next one.
    int expectedHighlight = 0;
    // From row 0 with three options, three Downs reach row 3. The cap allows n + 1 presses, so a
    // highlight that never lands on the free row can't keep this going.
    void move(const QS::Editor& ed) {
        const int n = static_cast<int>(answer.options.size());
        if (moves > n) return fail(messages::unverified);
        if (!gate()) return fail(messages::changed);
        ++moves;
        expectedHighlight = ed.highlighted + 1;
        type(kDown);
        after(kStepDelay, &Call::moveCheck);
    }
    void moveCheck() {
        const auto ed = editor();
        if (!ed || ed->highlighted != expectedHighlight) return fail(messages::unverified);
        fill();
    }

    // Goes forward until no forward key is offered, then backward for the rest of the call, so
    // that questions on both sides of the starting one are reached. After 64 keys it gives up.
    void navigate() {
        const ScreenLines lines = screen();
        if (!backward && !QS::navigation(lines, false)) backward = true;
        if (navigationSteps > kMaxNavigationSteps) return fail(messages::notFound);
        const auto key = QS::navigation(lines, backward);
        if (!key) return fail(messages::notFound);
        if (!gate()) return fail(messages::notFound);
        type(*key);
        ++navigationSteps;
        after(kStepDelay, &Call::fill);
    }

    // Enter is pressed only if the editor shows exactly the answer; a paste that is altered or
    // only partly drawn stops here, unsent.
    void pasteCheck() {
        const auto ed = editor();
        if (!ed || ed->typedText != answer.answer) return fail(messages::unverified);
        if (!gate()) return fail(messages::unverified);
        submit();
    }

    void opened() { fill(); }
};

}  // namespace

void answerCodexQuestion(const CodexQuestionAnswer& answer, CodexAnswerPane* into, std::function<bool()> stillValid,
                         Completion completion, AnswerEnvironment env) {
    if (!env.now) env.now = [] { return CodexAnswerPane::Clock::now(); };
    if (!env.after)
        env.after = [](std::chrono::milliseconds d, std::function<void()> fn) {
            QTimer::singleShot(d, std::move(fn));
        };
    auto refuse = [&](const char* m) { completion(false, std::string(m)); };
    if (!into) return refuse(messages::refused);
    if (answer.question.size() > kMaxTextBytes || answer.options.size() > kMaxOptions ||
        !CommandSafety::isCleanSingleLine(answer.answer, kMaxTextBytes) || into->injectionHold() ||
        into->keeperReplayActive() || into->broadcastParticipating().value_or(false) || !into->hasProcess() ||
        into->childFd() < 0)
        return refuse(messages::refused);

    auto call = std::make_shared<Call>();
    call->answer = answer;
    call->pane = into;
    call->stillValid = std::move(stillValid);
    call->completion = std::move(completion);
    call->env = std::move(env);
    call->processGroup = into->foregroundProcessGroup();
    call->ptyGeneration = into->ptyGeneration();
    call->inputGeneration = into->userInputGeneration();
    const auto lastKey = into->lastUserKeyAt();
    // Reports directly instead of through finish, because this call hasn't taken the hold yet. A
    // user key 300 ms ago refuses; a pane with no key on record passes this test.
    if (!call->gate() || (lastKey && call->env.now() - *lastKey < kRecentUserKey))
        return call->completion(false, std::string(messages::busy));

    // From here every exit must go through finish, or the pane stays held.
    into->setInjectionHold(true);
    if (call->editor()) return call->fill();
    const auto key = QS::openKey(call->screen());
    if (!key) return call->fail(messages::noScreen);
    if (!call->gate()) return call->fail(messages::changed);
    call->type(*key);
    call->after(kOpenDelay, &Call::opened);
}

}  // namespace AgentInjector
}  // namespace tarnwick
