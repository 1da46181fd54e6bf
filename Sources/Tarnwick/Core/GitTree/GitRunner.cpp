#include "Tarnwick/Core/GitTree/GitRunner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick::gittree {

namespace {

struct RawRun {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string why;
};

RawRun run(const std::string& executable, std::string_view root, const std::vector<std::string>& args,
           std::chrono::milliseconds limit) {
    RawRun r;
    QProcess p;
    QStringList list;
    for (const auto& a : GitRunner::arguments(root, args)) list << QString::fromStdString(a);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_ASKPASS"), QStringLiteral("/bin/false"));
    env.insert(QStringLiteral("SSH_ASKPASS"), QStringLiteral("/bin/false"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    const int ms = static_cast<int>(limit.count());
    p.start(QString::fromStdString(executable), list);
    if (!p.waitForStarted(ms)) {
        r.why = p.errorString().toStdString();
        return r;
    }
    r.started = true;
    // QProcess reads both pipes while it waits, so a chatty stderr cannot
    // fill its pipe and stall git.
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(1000);
        r.why = "git did not finish within " + std::to_string(ms) + " ms";
        return r;
    }
    r.finished = true;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    r.out.assign(out.constData(), static_cast<std::size_t>(out.size()));
    r.err.assign(err.constData(), static_cast<std::size_t>(err.size()));
    return r;
}

}  // namespace

std::vector<std::string> GitRunner::arguments(std::string_view root, const std::vector<std::string>& args) {
    std::vector<std::string> list = {"-c", "core.fsmonitor=false", "-C", std::string(root)};
    list.insert(list.end(), args.begin(), args.end());
    return list;
}

std::optional<std::string> GitRunner::git(std::string_view root, const std::vector<std::string>& args) const {
    RawRun r = run(executable, root, args, limit);
    if (!r.finished || r.exitCode != 0) return std::nullopt;
    if (!agenttext::isValidUtf8(r.out)) return std::nullopt;
    std::size_t end = r.out.size();
    while (end > 0 &&
           (r.out[end - 1] == '\n' || r.out[end - 1] == '\r' || r.out[end - 1] == ' ' || r.out[end - 1] == '\t'))
        --end;
    r.out.resize(end);
    return std::move(r.out);
}

GitResult GitRunner::gitResult(std::string_view root, const std::vector<std::string>& args) const {
    RawRun r = run(executable, root, args, limit);
    GitResult result;
    if (!r.finished) {
        result.err = r.why;
        return result;
    }
    result.ok = r.exitCode == 0;
    if (agenttext::isValidUtf8(r.out)) result.out = std::move(r.out);
    if (agenttext::isValidUtf8(r.err)) result.err = std::move(r.err);
    return result;
}

bool isRevisionArgument(std::string_view text) { return !text.empty() && text.front() != '-'; }

}  // namespace tarnwick::gittree
