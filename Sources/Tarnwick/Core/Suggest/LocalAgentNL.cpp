/*
 * Answers a plain-language request by running a locally installed agent program and reading its
 * JSON reply. run() starts a detached worker that finds the program through a login shell, runs
 * it, and posts the result back to this object's thread. Meanwhile the program's output events
 * drive a presentation state that turns to "stalled" after a silence. Workers, timers and callers
 * share one State behind a single lock, and a generation number keeps an older run from changing
 * the presentation of a newer one. The lock is not recursive, so it is released before calling a
 * method that takes it.
 */
#include "Tarnwick/Core/Suggest/LocalAgentNL.h"

#include <unistd.h>

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/AgentConfig/ClaudeUserSettings.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"
#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Suggest/LocalAgentProcess.h"
#include "Tarnwick/Core/Suggest/StreamAccumulator.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/Utf8.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

// Lines are separated by one line feed; the request follows the closing
// ": " directly.
constexpr std::string_view instruction =
    "あなたはターミナル内アシスタント。以下のユーザー依頼を読み、必ず次のどちらかで応答する:\n"
    "1) 依頼が「情報を知りたい」(例: メモリの空き容量を知りたい)なら、必要な読み取り系コマンドを実行して、\n"
    "   {\"kind\":\"answer\",\"text\":\"<答え。200字以内・結論から>\"} を返す。\n"
    "2) 依頼が「コマンドを教えて」なら、実行せず {\"kind\":\"command\",\"text\":\"<1行のシェルコマンド>\"} を返す。\n"
    "規則:\n"
    "- 出力は上記 JSON 1 オブジェクトのみ。前後に説明・マークダウン・コードフェンスを書かない。\n"
    "- 書き込み・削除・インストール等の破壊的コマンドは実行しない。command でも破壊的コマンドは出さない。\n"
    "- どちらもできない場合は {\"kind\":\"answer\",\"text\":\"<できない理由を1文で>\"}。\n"
    "\n"
    "ユーザー依頼: ";

// The lookup goes through a shell command line: only plain program names.
bool isPlainProgramName(std::string_view name) {
    // A leading '-' would be read by `command -v` as an option. Bytes outside ASCII fail the
    // ranges below, as do spaces, quotes and '/', so the name stays one shell word.
    if (name.empty() || name.size() > 255 || name.front() == '-') return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-' || c == '+';
    });
}

std::string folderOf(const std::string& path) {
    // "/usr/bin/codex" gives "/usr/bin", "/codex" gives "/", and a name without a slash gives ".".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

long long millisSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

struct LocalAgentNL::State {
    mutable std::mutex lock;
    std::map<std::string, std::string> resolved;
    // The child that cancel() stops: the one most recently registered by runSync().
    std::shared_ptr<LocalAgentProcess> current;
    std::string phase = "thinking";
    std::optional<Clock::time_point> lastEventAt;  // none: the distant past
    // Goes up with each beginPresentation(); events that carry an older number are dropped.
    std::int64_t generation = 0;
    // Bumped to cancel the pending stall re-check; a re-check fires only
    // while its number is still this one.
    std::uint64_t stallSerial = 0;
    std::chrono::milliseconds stallAfter = defaultStallAfter;
    std::chrono::milliseconds timeLimit = defaultTimeLimit;
    std::string claudeConfigDir;

    // Workers still running, and every child they started, so the
    // destructor can end them and wait.
    int workers = 0;
    bool closing = false;
    // Weak, so the list does not keep a finished child alive; runSync() prunes expired entries.
    std::vector<std::weak_ptr<LocalAgentProcess>> children;
    std::condition_variable workersDone;

    std::string stateLocked(Clock::time_point now) const {
        // No event yet counts as stalled. The comparison is strict, so a silence of exactly
        // stallAfter still reports the phase.
        return !lastEventAt || now - *lastEventAt > stallAfter ? "stalled" : phase;
    }
};

LocalAgentNL& LocalAgentNL::shared() {
    // Never destroyed: a run may still be going at exit.
    static auto* instance = new LocalAgentNL();
    return *instance;
}

LocalAgentNL::LocalAgentNL(QObject* parent) : QObject(parent), state_(std::make_shared<State>()) {
    state_->claudeConfigDir = ClaudeUserSettings(AgentHomes::fromEnvironment().claudeConfigDir).configDir();
}

LocalAgentNL::~LocalAgentNL() {
    // Setting `closing` under the same lock that runSync() registers children under leaves no gap:
    // a child is either in the list here or sees `closing`. The wait releases the lock so that
    // workers can finish, and they must, since their jobs use this object.
    std::unique_lock guard(state_->lock);
    state_->closing = true;
    for (const auto& weak : state_->children)
        if (auto child = weak.lock()) child->requestStop();
    state_->workersDone.wait(guard, [this] { return state_->workers == 0; });
}

void LocalAgentNL::startWorker(std::function<void()> job) {
    {
        // Counted before the thread exists, so the destructor cannot see zero while a worker is
        // about to start.
        std::lock_guard guard(state_->lock);
        ++state_->workers;
    }
    // The worker holds its own reference to State, because the object may be destroyed as soon as
    // the count reaches zero.
    std::thread([state = state_, job = std::move(job)] {
        job();
        std::lock_guard guard(state->lock);
        --state->workers;
        state->workersDone.notify_all();
    }).detach();
}

void LocalAgentNL::isAvailable(const std::string& name, std::function<void(bool)> done) {
    startWorker([this, name, done = std::move(done)] {
        const bool found = resolveBinary(name).has_value();
        // Queued to this object's thread; Qt drops the call if the object is destroyed first, and
        // then `done` is not run.
        QMetaObject::invokeMethod(
            this, [done, found] { done(found); }, Qt::QueuedConnection);
    });
}

void LocalAgentNL::autoBackend(std::function<void(std::string)> done) {
    startWorker([this, done = std::move(done)] {
        // The first program found wins, and the second lookup runs only when the first fails.
        // "cloud" names no local program: runSync() returns none for it.
        std::string backend = resolveBinary("codex") ? "codex" : resolveBinary("claude") ? "claude" : "cloud";
        QMetaObject::invokeMethod(
            this, [done, backend] { done(backend); }, Qt::QueuedConnection);
    });
}

void LocalAgentNL::run(const std::string& query, const std::optional<std::string>& cwd, const std::string& backend,
                       std::function<void(std::optional<NLResult>)> done) {
    startWorker([this, query, cwd, backend, done = std::move(done)] {
        auto result = runSync(query, cwd, backend);
        QMetaObject::invokeMethod(
            this, [done, result] { done(result); }, Qt::QueuedConnection);
    });
}

void LocalAgentNL::cancel() {
    std::shared_ptr<LocalAgentProcess> child;
    std::int64_t generation = 0;
    {
        std::lock_guard guard(state_->lock);
        // The generation is read under this lock too, so that a run that begins before the last
        // call below keeps its presentation.
        child = std::move(state_->current);
        state_->current.reset();
        generation = state_->generation;
    }
    if (child) child->requestStop();
    endPresentation(generation);
}

std::int64_t LocalAgentNL::beginPresentation(const std::string& phase) {
    std::int64_t generation = 0;
    {
        std::lock_guard guard(state_->lock);
        // The new number disowns the previous run: once runs 1 and 2 have begun,
        // notePhase("running", 1) changes nothing.
        generation = ++state_->generation;
        state_->phase = phase;
        state_->lastEventAt = Clock::now();
    }
    armStall(generation);
    presentationChanged();
    return generation;
}

void LocalAgentNL::notePhase(const std::string& phase, std::int64_t generation) { noteEvent(&phase, generation); }

void LocalAgentNL::noteProgress(std::int64_t generation) { noteEvent(nullptr, generation); }

void LocalAgentNL::noteEvent(const std::string* phase, std::int64_t generation) {
    {
        std::lock_guard guard(state_->lock);
        if (generation != state_->generation) return;
        if (phase) state_->phase = *phase;
        state_->lastEventAt = Clock::now();
    }
    armStall(generation);
    presentationChanged();
}

void LocalAgentNL::endPresentation(std::int64_t generation) {
    {
        std::lock_guard guard(state_->lock);
        if (generation != state_->generation) return;
        // A pending stall re-check then finds a different serial and does nothing.
        ++state_->stallSerial;
    }
    presentationChanged();
}

std::string LocalAgentNL::presentationState() const {
    std::lock_guard guard(state_->lock);
    return state_->stateLocked(Clock::now());
}

void LocalAgentNL::armStall(std::int64_t generation) {
    std::uint64_t serial = 0;
    std::chrono::milliseconds after{};
    {
        std::lock_guard guard(state_->lock);
        if (generation != state_->generation) return;
        // Each event retires the re-check armed by the one before, so a steady stream of output
        // leaves only the last timer able to report.
        serial = ++state_->stallSerial;
        after = state_->stallAfter;
    }
    // The timer lives on the main thread; a worker only asks for it.
    QMetaObject::invokeMethod(
        this,
        [this, serial, generation, after] {
            // The state is worked out from the clock when the timer fires, and the strict
            // comparison in stateLocked() needs more than stallAfter to have passed; the slack
            // provides that.
            QTimer::singleShot(after + stallSlack, this, [this, serial, generation] {
                {
                    std::lock_guard guard(state_->lock);
                    if (serial != state_->stallSerial || generation != state_->generation) return;
                }
                presentationChanged();
            });
        },
        Qt::QueuedConnection);
}

void LocalAgentNL::presentationChanged() {
    // The state is fixed here and delivered later as an argument, so listeners get the value as of
    // this call, also when it came from a worker.
    const QString state = QString::fromStdString(presentationState());
    QMetaObject::invokeMethod(
        this, [this, state] { Q_EMIT presentationDidChange(state); }, Qt::QueuedConnection);
}

void LocalAgentNL::setTimeLimit(std::chrono::milliseconds limit) {
    std::lock_guard guard(state_->lock);
    state_->timeLimit = limit;
}

void LocalAgentNL::setStallAfter(std::chrono::milliseconds after) {
    std::lock_guard guard(state_->lock);
    state_->stallAfter = after;
}

void LocalAgentNL::setClaudeConfigDir(std::string dir) {
    std::lock_guard guard(state_->lock);
    state_->claudeConfigDir = std::move(dir);
}

const std::string& LocalAgentNL::instructionPrompt() {
    static const std::string text(instruction);
    return text;
}

// Only the user's words go through the redactor, before they reach the child's arguments.
std::string LocalAgentNL::prompt(std::string_view query) { return instructionPrompt() + Redactor::redact(query); }

std::vector<std::string> LocalAgentNL::arguments(std::string_view backend, const std::string& prompt) {
    if (backend == "claude")
        return {"-p", prompt, "--allowedTools", "Bash", "--output-format", "stream-json", "--verbose"};
    return {"exec", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral", "--json", prompt};
}

std::string LocalAgentNL::childPath(const std::string& agentFolder, const std::string& merged) {
    // For agent folder "/a" and merged "/usr/bin::/usr/local/bin" the result is
    // "/usr/local/bin:/a:/usr/bin". Repeats keep their first place, and empty entries are dropped
    // because in a search path they mean the current folder.
    std::vector<std::string> parts{"/usr/local/bin"};
    if (agentFolder != parts.front()) parts.push_back(agentFolder);
    std::size_t start = 0;
    while (start <= merged.size()) {
        auto colon = merged.find(':', start);
        if (colon == std::string::npos) colon = merged.size();
        std::string part = merged.substr(start, colon - start);
        start = colon + 1;
        // Homebrew folders are a macOS layout; here they only shadow.
        if (part.empty() || part.starts_with("/opt/homebrew")) continue;
        if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(std::move(part));
    }
    std::string path;
    for (const auto& p : parts) path += (path.empty() ? "" : ":") + p;
    return path;
}

std::optional<std::string> LocalAgentNL::resolveBinary(const std::string& name) {
    if (!isPlainProgramName(name)) return std::nullopt;
    {
        std::lock_guard guard(state_->lock);
        // A cached path is checked again because the program may have been removed since. Failed
        // lookups are not cached, so a later call asks the shell again.
        if (const auto it = state_->resolved.find(name); it != state_->resolved.end())
            return ::access(it->second.c_str(), X_OK) == 0 ? std::optional(it->second) : std::nullopt;
    }
    LocalAgentProcess shell;
    const std::string home = base::homeFolder();
    const auto error = shell.launch({.program = userShell(),
                                     .arguments = {"-lc", "command -v " + name},
                                     .cwd = home,
                                     .environment = environmentList(processEnvironment())});
    if (error) return std::nullopt;
    std::string output;
    const auto outcome = shell.wait(
        [&output](std::string_view chunk) {
            // Output beyond the bound is dropped, with the last chunk cut to fit, so the string
            // does not exceed maxResolveOutput bytes.
            if (output.size() < maxResolveOutput) output.append(chunk.substr(0, maxResolveOutput - output.size()));
        },
        Clock::now() + resolveTimeout);
    if (outcome.status != 0 || outcome.signalled || outcome.timedOut) return std::nullopt;
    // A profile may print a banner first; the answer is the last line, and
    // only a path counts (an alias or a function is not a program to run).
    const QString text = QString::fromStdString(base::repairUtf8(output)).trimmed();
    const std::string path = text.section(QLatin1Char('\n'), -1).trimmed().toStdString();
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::lock_guard guard(state_->lock);
    state_->resolved[name] = path;
    return path;
}

std::optional<NLResult> LocalAgentNL::runSync(const std::string& query, const std::optional<std::string>& cwd,
                                              const std::string& backend) {
    const auto start = Clock::now();
    std::optional<std::string> program;
    if (backend == "claude" || backend == "codex") program = resolveBinary(backend);
    if (!program) {
        TWDebugLog::log("aiInvoke: local backend=" + backend + " 未検出");
        return std::nullopt;
    }
    // The steady clock measures durations; the wall-clock start is for removeClaudeTranscript(),
    // which is told when the run began.
    const auto execStart = Clock::now();
    const auto execStartWall = std::chrono::system_clock::now();

    const std::string folder = cwd.value_or(base::homeFolder());
    EnvironmentMap environment = processEnvironment();
    // The agent's own folder goes on the path so that helpers installed beside it, such as an
    // interpreter, can be found by the child.
    environment["PATH"] = childPath(folderOf(*program), LoginShellPath::childPath());
    const LocalAgentProcess::Spec spec{.program = *program,
                                       .arguments = arguments(backend, prompt(query)),
                                       .cwd = folder,
                                       .environment = environmentList(environment)};

    auto child = std::make_shared<LocalAgentProcess>();
    std::chrono::milliseconds timeLimit{};
    std::string claudeConfigDir;
    {
        std::lock_guard guard(state_->lock);
        // Started while the service is going away: ended at once.
        if (state_->closing) child->requestStop();
        state_->current = child;
        std::erase_if(state_->children, [](const auto& weak) { return weak.expired(); });
        state_->children.push_back(child);
        timeLimit = state_->timeLimit;
        claudeConfigDir = state_->claudeConfigDir;
    }
    // Begun before the launch, so even a failed start has a presentation to end. From here each
    // return goes through finish(), which also retires the stall re-check.
    const std::int64_t generation = beginPresentation("thinking");
    StreamAccumulator accumulator;

    const auto finish = [&] {
        {
            std::lock_guard guard(state_->lock);
            // A newer run may have put its own child here, and that one must stay cancellable.
            if (state_->current == child) state_->current.reset();
        }
        endPresentation(generation);
    };

    if (const auto error = child->launch(spec)) {
        TWDebugLog::log("aiInvoke: local spawn 失敗 " + *error);
        finish();
        return std::nullopt;
    }
    // The output serves twice: its lines drive the presentation as they arrive, and the
    // accumulator keeps the text that is parsed once the child has ended.
    const auto outcome = child->wait(
        [&](std::string_view chunk) {
            if (chunk.empty()) return;
            for (const auto& line : accumulator.ingest(chunk)) {
                switch (LocalAgentOutput::classifyEvent(line, backend)) {
                    case LocalAgentOutput::Event::running: notePhase("running", generation); break;
                    case LocalAgentOutput::Event::thinking: notePhase("thinking", generation); break;
                    case LocalAgentOutput::Event::progress: noteProgress(generation); break;
                    case LocalAgentOutput::Event::ignored: break;
                }
            }
        },
        Clock::now() + timeLimit);
    // The exit is judged before the text, so the output of a failed or killed child is not parsed
    // as an answer.
    if (outcome.status != 0 || outcome.signalled) {
        TWDebugLog::log("aiInvoke: local exit=" + std::to_string(outcome.status));
        finish();
        return std::nullopt;
    }

    // Repaired rather than dropped when not UTF-8: the kept output may
    // begin inside a character once it outgrew its bound.
    std::string text = base::repairUtf8(accumulator.data());
    // Each backend wraps its answer in its own event stream; when no answer is found in it,
    // parse() gets the whole output.
    if (backend == "codex") {
        if (auto message = LocalAgentOutput::codexLastMessage(text)) text = std::move(*message);
    } else {
        if (auto result = LocalAgentOutput::claudeResultText(text)) text = std::move(*result);
        LocalAgentOutput::removeClaudeTranscript(claudeConfigDir, folder, execStartWall);
    }
    auto result = LocalAgentOutput::parse(text);

    const auto now = Clock::now();
    // The log carries timings, kind and length, not the request or the answer.
    std::string line = "aiInvoke: local(" + backend + ") resolve=" + std::to_string(millisSince(start, execStart)) +
                       "ms exec=" + std::to_string(millisSince(execStart, now)) +
                       "ms total=" + std::to_string(millisSince(start, now)) + "ms ";
    if (result)
        line += "kind=" + std::string(kindName(result->kind)) +
                " len=" + std::to_string(LocalAgentOutput::characterCount(result->text));
    else
        line += "parse失敗";
    TWDebugLog::log(line);
    finish();
    return result;
}

}  // namespace tarnwick
