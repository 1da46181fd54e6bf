#include "Tarnwick/Core/Panes/GitBranchQuery.h"

#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace tarnwick::panes {

namespace {

std::optional<std::string> runGit(const std::string& git, const std::string& cwd,
                                  std::initializer_list<const char*> call) {
    QProcess p;
    QStringList args;
    for (const auto& a : gitArguments(cwd, call)) args << QString::fromStdString(a);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_ASKPASS"), QStringLiteral("/bin/false"));
    env.insert(QStringLiteral("SSH_ASKPASS"), QStringLiteral("/bin/false"));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QString::fromStdString(git), args);
    if (!p.waitForStarted(gitCallTimeoutMs)) return std::nullopt;
    if (!p.waitForFinished(gitCallTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

}  // namespace

std::vector<std::string> gitArguments(const std::string& cwd, std::initializer_list<const char*> call) {
    // A repository's own config must not run anything for us.
    std::vector<std::string> args = {"-c", "core.fsmonitor=false", "-C", cwd};
    for (const char* a : call) args.emplace_back(a);
    return args;
}

BranchResult queryGitBranch(const std::string& cwd, const std::string& git) {
    BranchResult r;
    auto branch = runGit(git, cwd, {"symbolic-ref", "--short", "HEAD"});
    if (!branch || branch->empty()) return r;
    r.state.branch = *branch;
    auto status = runGit(git, cwd, {"--no-optional-locks", "status", "--porcelain", "--untracked-files=no"});
    r.state.dirty = status && !status->empty();
    r.root = runGit(git, cwd, {"rev-parse", "--show-toplevel"});
    if (auto counts = runGit(git, cwd, {"rev-list", "--left-right", "--count", "@{u}...HEAD"})) {
        const QStringList parts = QString::fromStdString(*counts).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (parts.size() == 2) {
            r.state.behind = parts[0].toInt();  // not a number: 0
            r.state.ahead = parts[1].toInt();
        }
    }
    return r;
}

BranchQueue::BranchQueue(Done done, Runner runner) : done_(std::move(done)), runner_(std::move(runner)) {}

BranchQueue::~BranchQueue() { *alive_ = false; }

void BranchQueue::request(const std::string& cwd) {
    if (running_) {
        waiting_ = cwd;  // an older waiting folder is dropped
        return;
    }
    start(cwd);
}

void BranchQueue::start(const std::string& cwd) {
    running_ = true;
    std::weak_ptr<bool> alive = alive_;
    runner_(cwd, [this, alive, cwd](BranchResult result) {
        auto a = alive.lock();
        if (!a || !*a) return;
        running_ = false;
        done_(cwd, result);
        if (waiting_) {
            std::string next = std::move(*waiting_);
            waiting_.reset();
            start(next);
        }
    });
}

BranchQueue::Runner BranchQueue::threadRunner() {
    return [](const std::string& cwd, Finish finish) {
        std::thread([cwd, finish = std::move(finish)] {
            BranchResult r = queryGitBranch(cwd);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [finish, r] { finish(r); },
                                      Qt::QueuedConnection);
        }).detach();
    };
}

}  // namespace tarnwick::panes
