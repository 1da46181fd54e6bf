/*
 * Starts git as a child process under a time limit and turns its exit code and output into plain
 * values. Each call launches git twice: run first lists the configured drivers, driverOverrides
 * turns that listing into overriding entries, and the real command then runs with them in its
 * environment. launch does the process work for both, and git and gitResult differ only in how
 * they report the outcome.
 */
#include "Tarnwick/Core/GitTree/GitRunner.h"

#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick::gittree {

namespace {

// The streams are raw bytes, not yet checked as UTF-8. why is filled only when git did not start
// or did not finish.
struct RawRun {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string why;
};

// Config entries added after any the environment already carries: this scope
// wins over the repository's files.
void addConfig(QProcessEnvironment& env, const std::vector<std::pair<std::string, std::string>>& entries) {
    bool ok = false;
    // With a count of 2 already set, two new entries take the numbers 2 and 3 and the count
    // becomes 4. A missing, unreadable or negative count starts from 0.
    int count = env.value(QStringLiteral("GIT_CONFIG_COUNT")).toInt(&ok);
    if (!ok || count < 0) count = 0;
    for (const auto& [key, value] : entries) {
        env.insert(QStringLiteral("GIT_CONFIG_KEY_%1").arg(count), QString::fromStdString(key));
        env.insert(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(count), QString::fromStdString(value));
        ++count;
    }
    env.insert(QStringLiteral("GIT_CONFIG_COUNT"), QString::number(count));
}

// The limit applies to the start and to the run separately.
RawRun launch(const std::string& executable, std::string_view root, const std::vector<std::string>& args,
              const QProcessEnvironment& env, std::chrono::milliseconds limit) {
    RawRun r;
    QProcess p;
    QStringList list;
    // An argument goes through QString, where a folder name that is not
    // UTF-8 loses its bytes: git is started in that folder instead.
    const bool exactRoot = agenttext::isValidUtf8(root);
    for (const auto& a : GitRunner::arguments(exactRoot ? root : std::string_view("."), args))
        list << QString::fromStdString(a);
    // This runs in the child before git is executed, so it makes only plain system calls on a
    // string copied beforehand. If the folder cannot be entered, the child ends with a nonzero
    // code instead of running git elsewhere.
    if (!exactRoot)
        p.setChildProcessModifier([folder = std::string(root)] {
            if (::chdir(folder.c_str()) != 0) ::_exit(127);
        });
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
        // Gives the killed child a moment to be reaped; finished stays false, so its partial
        // output is not used.
        p.waitForFinished(1000);
        r.why = "git did not finish within " + std::to_string(ms) + " ms";
        return r;
    }
    r.finished = true;
    // A git ended by a signal becomes -1, which callers treat like any other failure.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    // Copied by size, because the driver listing contains NUL bytes.
    r.out.assign(out.constData(), static_cast<std::size_t>(out.size()));
    r.err.assign(err.constData(), static_cast<std::size_t>(err.size()));
    return r;
}

RawRun run(const std::string& executable, std::string_view root, const std::vector<std::string>& args,
           std::chrono::milliseconds limit) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_ASKPASS"), QStringLiteral("/bin/false"));
    env.insert(QStringLiteral("SSH_ASKPASS"), QStringLiteral("/bin/false"));
    // The repository's drivers are read first (reading config runs nothing)
    // and switched off for the call; none found exits 1 with no output.
    const RawRun drivers =
        launch(executable, root,
               {"config", "--show-scope", "--name-only", "-z", "--get-regexp", GitRunner::driverPattern}, env, limit);
    if (drivers.finished) addConfig(env, GitRunner::driverOverrides(drivers.out));
    return launch(executable, root, args, env, limit);
}

}  // namespace

// These are options of git itself, so they must stand before the subcommand, which is the first
// element of args.
std::vector<std::string> GitRunner::arguments(std::string_view root, const std::vector<std::string>& args) {
    std::vector<std::string> list = {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                     "-c", "credential.helper=",   "-c", "log.showSignature=false",
                                     "-C", std::string(root)};
    list.insert(list.end(), args.begin(), args.end());
    return list;
}

// The fields alternate between scope and name, each ended by a NUL. A "local" scope with
// "filter.x.clean" yields that name with an empty value, while "global" with "filter.y.clean"
// yields nothing.
std::vector<std::pair<std::string, std::string>> GitRunner::driverOverrides(std::string_view listing) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string_view> fields;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\0');
        fields.push_back(listing.substr(0, end));
        if (end == std::string_view::npos) break;
        listing.remove_prefix(end + 1);
    }
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        const std::string_view scope = fields[i], name = fields[i + 1];
        // The user's own config (the command scope is the user's environment).
        if (scope == "global" || scope == "system" || scope == "command") continue;
        // A required filter that has no command makes git fail, so this flag must be turned off
        // along with the commands.
        const bool required = name.size() > 9 && name.substr(name.size() - 9) == ".required";
        entries.emplace_back(std::string(name), required ? "false" : "");
    }
    return entries;
}

std::optional<std::string> GitRunner::git(std::string_view root, const std::vector<std::string>& args) const {
    RawRun r = run(executable, root, args, limit);
    if (!r.finished || r.exitCode != 0) return std::nullopt;
    if (!agenttext::isValidUtf8(r.out)) return std::nullopt;
    // Output made only of blanks becomes an empty string, not none, so callers can tell a silent
    // success from a failure.
    std::size_t end = r.out.size();
    while (end > 0 &&
           (r.out[end - 1] == '\n' || r.out[end - 1] == '\r' || r.out[end - 1] == ' ' || r.out[end - 1] == '\t'))
        --end;
    r.out.resize(end);
    // A member of a local is not moved implicitly on return; without the move the output would be
    // copied.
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
    // Invalid text empties its own stream but leaves ok as the exit code set it.
    if (agenttext::isValidUtf8(r.out)) result.out = std::move(r.out);
    if (agenttext::isValidUtf8(r.err)) result.err = std::move(r.err);
    return result;
}

// Empty text is refused too; whether the revision exists is not checked.
bool isRevisionArgument(std::string_view text) { return !text.empty() && text.front() != '-'; }

}  // namespace tarnwick::gittree
