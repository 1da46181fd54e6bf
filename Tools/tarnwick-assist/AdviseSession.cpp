/*
 * Runs one command in an interactive shell and turns what the shell reports into a failure and,
 * where the rules have one, advice. Output is parsed on the session's queue, cut at the prompt
 * marks and posted to the main thread. There the bytes go to the recorder, while the marks move
 * the phase from waitingForPrompt through typed and running to finished. A failed start, the
 * shell's end, the timeout and the closing prompt all meet in end.
 */
#include "AdviseSession.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Ansiloom/Host/PromptMarkPieces.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/Secrets/SecretRehydrator.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"

extern char** environ;

namespace tarnwick::assist {

namespace {

// zsh -f reads no start-up file: the hooks are typed as the first line.
constexpr std::string_view zshHooks =
    "precmd() { print -n \"\\e]133;D;$?\\a\\e]133;A\\a\" }; preexec() { print -n \"\\e]133;C\\a\" }; PS1='%% '; "
    "unsetopt PROMPT_SP\r";

// Queued even when the caller is on the main thread already, so tasks run in the order they were
// posted.
void onMain(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace

void MarkedTerminal::dataReceived(std::span<const std::uint8_t> slice) {
    while (!slice.empty()) {
        // Parsed as one lump, a chunk would post all its bytes ahead of all its marks, and text
        // printed after a mark would be recorded before it.
        const auto piece = slice.first(ansiloom::promptMarkPieceEnd(slice));
        slice = slice.subspan(piece.size());
        marks_.clear();
        HeadlessTerminal::dataReceived(piece);
        onMain([session = session_, bytes = std::vector<std::uint8_t>(piece.begin(), piece.end()), marks = marks_] {
            auto s = session.lock();
            if (!s) return;
            s->onOutput(bytes);
            for (const auto& mark : marks) s->onMark(mark);
        });
    }
}

void MarkedTerminal::handle(ansiloom::Terminal& source, ansiloom::TerminalEvent&& event) {
    // Prompt events stop here, collected for the piece that dataReceived is parsing.
    if (const auto* prompt = std::get_if<ansiloom::events::Prompt>(&event))
        marks_.push_back(prompt->event.marker);
    else
        HeadlessTerminal::handle(source, std::move(event));
}

AdviseSession::AdviseSession(Options options, Done done)
    : options_(std::move(options)), done_(std::move(done)), queue_(std::make_shared<ansiloom::SerialQueue>("assist")) {}

AdviseSession::~AdviseSession() {
    // The child is told to end first and the queue stops last, since the terminal parses on it.
    // Tasks still waiting on the main thread hold weak pointers and do nothing.
    if (terminal_ && terminal_->process) terminal_->process->terminate();
    terminal_.reset();
    queue_->stop();
}

void AdviseSession::start() {
    ansiloom::TerminalOptions terminalOptions;
    terminalOptions.cols = 120;
    terminalOptions.rows = 40;
    // A shared pointer in the terminal's callback would keep the session alive through its own
    // member. The session must already be owned by a shared_ptr when start is called.
    std::weak_ptr<AdviseSession> weak = weak_from_this();
    terminal_ = ansiloom::HeadlessTerminal::create<MarkedTerminal>(
        queue_, terminalOptions,
        [weak](std::optional<std::int32_t>) {
            onMain([weak] {
                if (auto s = weak.lock()) s->end(std::nullopt, "the shell ended before the next prompt");
            });
        },
        weak);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // TERM is dropped so that the one pushed below is the only entry, the other two so that no
        // inherited value prints around the command.
        if (entry.rfind("TERM=", 0) != 0 && entry.rfind("PROMPT_COMMAND=", 0) != 0 && entry.rfind("PS0=", 0) != 0)
            env.emplace_back(entry);
    }
    env.push_back("TERM=xterm-256color");
    ansiloom::LocalProcess::Spawn spawn;
    spawn.environment = env;
    spawn.currentDirectory = options_.cwd;
    if (options_.zsh) {
        spawn.executable = "/usr/bin/zsh";
        spawn.args = {"-f", "-i"};
        spawn.execName = "zsh";
    } else {
        spawn.executable = "/bin/bash";
        spawn.args = {"--noprofile", "--rcfile", options_.rcFile, "-i"};
        spawn.execName = "bash";
    }
    if (auto started = terminal_->process->startProcess(spawn); !started) {
        end(std::nullopt, "cannot start the shell: " + started.error().detail);
        return;
    }
    // Typed without waiting for a prompt. The new hook prints D and A ahead of the next one: D is
    // ignored, as nothing is running yet, and A makes onMark type the command.
    if (options_.zsh) type(std::string(zshHooks));
    probe_ = std::make_unique<QTimer>();
    probe_->setInterval(50);
    QObject::connect(probe_.get(), &QTimer::timeout, [weak] {
        if (auto s = weak.lock()) s->probeEcho();
    });
    probe_->start();
    timeout_ = std::make_unique<QTimer>();
    timeout_->setSingleShot(true);
    QObject::connect(timeout_.get(), &QTimer::timeout, [weak] {
        if (auto s = weak.lock()) s->end(std::nullopt, "no prompt came back in time");
    });
    // Counted from here, so the shell's start-up uses part of the time.
    timeout_->start(timeoutMs);
}

void AdviseSession::type(const std::string& text) { terminal_->send(std::string_view(text)); }

void AdviseSession::typeCommand() {
    // As the view does: a line the guard flags is kept with its secrets
    // numbered, never in the clear.
    if (SecretGuard::containsSecret(options_.command)) {
        auto masked = Redactor::redactIndexed(options_.command);
        recorder_.pendingCmd = masked.text;
        recorder_.pendingSecretMap = std::move(masked.secrets);
    } else {
        recorder_.pendingCmd = options_.command;
        recorder_.pendingSecretMap.clear();
    }
    phase_ = Phase::typed;
    // The shell gets the real text, whatever the recorder keeps.
    type(options_.command + "\r");
}

void AdviseSession::probeEcho() {
    if (phase_ != Phase::running || answeredSecretPrompt_ || !terminal_ || !terminal_->process) return;
    const int fd = terminal_->process->childfd();
    PtySnapshot snapshot;
    (void)queue_->sync([&] { snapshot = PtySnapshot::probe(fd, terminal_->terminal()); });
    if (!snapshot.readsSecret()) return;
    // Told before the answer goes out, so the recorder knows of the hidden input first. The flag
    // allows one answer per session; a command left waiting at a later hidden prompt runs into the
    // timeout.
    recorder_.secretInputBegan();
    answeredSecretPrompt_ = true;
    // Answer the prompt with an empty line so the command goes on.
    type("\r");
}

void AdviseSession::onOutput(const std::vector<std::uint8_t>& bytes) {
    if (phase_ != Phase::finished) recorder_.feed(std::span(bytes.data(), bytes.size()));
}

void AdviseSession::onMark(const ansiloom::PromptMarker& marker) {
    using Kind = ansiloom::PromptMarker::Kind;
    switch (marker.kind) {
        case Kind::promptStart:
            if (phase_ == Phase::waitingForPrompt) {
                typeCommand();
            } else if (phase_ == Phase::running) {
                // The hooks print D before A, so finish has run by now. No failure gives a result
                // with both fields empty, not an error.
                Result result;
                result.outcome = recorder_.consumeFailure();
                if (result.outcome)
                    if (auto advice = FailureAdvisor::advise(*result.outcome)) {
                        // If the placeholders can't be filled in again, the advice is dropped and
                        // the outcome reported alone.
                        if (auto text = SecretRehydrator::rehydrate(advice->text, result.outcome->cmd,
                                                                    result.outcome->secretMap)) {
                            advice->text = *text;
                            result.advice = advice;
                        }
                    }
                end(result, "");
            }
            break;
        case Kind::commandExecuted:
            if (phase_ == Phase::typed) {
                phase_ = Phase::running;
                recorder_.commandExecuted(options_.cwd);
            }
            break;
        case Kind::commandFinished:
            if (phase_ == Phase::running) {
                if (marker.exitCode)
                    recorder_.finish(*marker.exitCode);
                else
                    recorder_.finish(std::nullopt);
            }
            break;
        case Kind::commandStart: break;
    }
}

void AdviseSession::end(std::optional<Result> result, const std::string& error) {
    // The first caller wins, so a shell exit after the closing prompt can't run done_ again.
    if (phase_ == Phase::finished) return;
    phase_ = Phase::finished;
    if (probe_) probe_->stop();
    if (timeout_) timeout_->stop();
    if (done_) done_(std::move(result), error);
}

}  // namespace tarnwick::assist
