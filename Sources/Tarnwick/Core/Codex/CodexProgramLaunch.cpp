// The Codex program services of the app-server supervisor: discovery,
// bounded help and version runs, detached start, liveness.
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

extern char** environ;

namespace tarnwick {

namespace {

constexpr std::string_view shimFolderSuffix = "/tarnwick/codex-shim/bin";
// What a help line contributes to a log line.
constexpr qsizetype maxDetailChars = 120;

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry)
        out.emplace_back(*entry);
    return out;
}

// Splits at the first '=', so "A=b=c" gives the name A and the value b=c. Entries without '=' or
// with an empty name are dropped.
QProcessEnvironment toProcessEnvironment(const std::vector<std::string>& strings) {
    QProcessEnvironment env;
    for (const auto& item : strings) {
        auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        env.insert(QString::fromStdString(item.substr(0, eq)), QString::fromStdString(item.substr(eq + 1)));
    }
    return env;
}

QStringList toArguments(const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& arg : args)
        list << QString::fromStdString(arg);
    return list;
}

// Strict UTF-8 decoding; output that is not UTF-8 counts as empty.
QString decodeOutput(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    // fromUtf8 puts U+FFFD in place of bytes it can't decode. Finding one means bad input, unless
    // the program itself printed that character, whose bytes are EF BF BD.
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        return {};
    return text;
}

QString firstNonEmptyLine(const QString& text) {
    for (const auto& line : text.split('\n')) {
        QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

// Runs a program to its end within runLimitMs; false when it could not be
// started or was killed at the limit (`why` says which).
bool runBounded(QProcess& process, const std::string& exe, const std::vector<std::string>& args, int limitMs,
                std::string& why) {
    process.start(QString::fromStdString(exe), toArguments(args));
    // limitMs applies to starting and to finishing separately, so a run can last nearly twice the
    // limit before it is killed.
    if (!process.waitForStarted(limitMs)) {
        why = exe + " 起動失敗: " + process.errorString().toStdString();
        return false;
    }
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(1000);
        why = exe + " 時間切れ(" + std::to_string(limitMs) + "ms)";
        return false;
    }
    return true;
}

}  // namespace

// Drops every PATH entry before adding one, so the result holds exactly one even if base had none
// or several. The '=' in the prefix keeps variables whose names merely begin with PATH.
std::vector<std::string> CodexLaunchPath::environment(const std::vector<std::string>& base) const {
    std::vector<std::string> out;
    for (const auto& item : base)
        if (!item.starts_with("PATH="))
            out.push_back(item);
    out.push_back("PATH=" + childPath());
    return out;
}

// With no path given and PATH unset, path_ stays empty, and codexExecutable then finds nothing.
FixedLaunchPath::FixedLaunchPath(std::optional<std::string> path) {
    if (path) {
        path_ = *path;
    } else if (const char* own = std::getenv("PATH")) {
        path_ = own;
    }
}

// Takes the first match in search order. An empty entry, which a shell would read as the current
// folder, and a relative one are skipped, so the answer doesn't depend on the working directory:
// "/a::bin:/b" tries /a/codex, then /b/codex.
std::optional<std::string> CodexAppServerSupervisor::codexExecutable(const CodexLaunchPath& path) {
    std::string list = path.childPath();
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/' || folder.ends_with(shimFolderSuffix))
            continue;
        std::string candidate = folder + "/codex";
        struct stat st{};
        // stat follows links, so a link to a program qualifies. The regular-file test is needed
        // because a folder named codex can also pass X_OK.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Runs the program found on the path and looks for needle in its output and error text together. A
// match counts whatever the exit code; otherwise the second member says what happened, in a form
// fit for a log line.
CodexAppServerSupervisor::HelpProbe CodexAppServerSupervisor::helpContains(const CodexLaunchPath& path,
                                                                         const std::vector<std::string>& args,
                                                                         std::string_view needle, int limitMs) {
    auto exe = codexExecutable(path);
    if (!exe)
        return {false, "codex が見つからない PATH=" + path.childPath()};
    QProcess process;
    process.setProcessEnvironment(toProcessEnvironment(path.environment(ownEnvironment())));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    std::string why;
    if (!runBounded(process, *exe, args, limitMs, why))
        return {false, why};
    QString out = decodeOutput(process.readAll());
    if (out.contains(QString::fromUtf8(needle.data(), static_cast<qsizetype>(needle.size()))))
        return {true, {}};
    std::string joined;
    for (const auto& arg : args)
        joined += (joined.empty() ? "" : " ") + arg;
    int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {false, *exe + " " + joined + " exit=" + std::to_string(exitCode) + " needle=" + std::string(needle) +
                       " out=" + firstNonEmptyLine(out).left(maxDetailChars).toStdString()};
}

// Keeps the answer for one program, keyed by its path alone. A failed run is remembered as no
// version, so it isn't repeated until another path has been asked about.
std::optional<std::string> CodexAppServerSupervisor::codexVersion(const CodexLaunchPath& path,
                                                                   const std::string& exe) {
    static std::mutex mutex;
    static std::optional<std::pair<std::string, std::optional<std::string>>> remembered;
    {
        // Released before the program runs, so a slow run doesn't block callers whose answer is
        // remembered. Two callers may then both run it, and the last to finish is kept.
        std::lock_guard lock(mutex);
        if (remembered && remembered->first == exe)
            return remembered->second;
    }
    QProcess process;
    process.setProcessEnvironment(toProcessEnvironment(path.environment(ownEnvironment())));
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    std::optional<std::string> version;
    std::string why;
    if (runBounded(process, exe, {"--version"}, runLimitMs, why)) {
        QString line = firstNonEmptyLine(decodeOutput(process.readAllStandardOutput()));
        if (!line.isEmpty())
            version = line.toStdString();
    }
    std::lock_guard lock(mutex);
    remembered = std::make_pair(exe, version);
    return version;
}

// Starts the program in a session of its own, with the null device as its three standard streams
// and no other inherited descriptors, and returns its pid without waiting. A given env is used as
// it is; path matters only when there is none.
std::optional<pid_t> CodexAppServerSupervisor::spawnDetached(const CodexLaunchPath& path, const std::string& exe,
                                                             const std::vector<std::string>& args,
                                                             const std::optional<std::vector<std::string>>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
              posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    // A server that inherited a blocked or ignored SIGTERM could not be
    // stopped by the reaper.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // posix_spawn ignores the signal mask, the default set and the new session unless their flags
    // are set here.
    ok = ok && posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
         posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    std::optional<pid_t> result;
    if (ok) {
        std::vector<std::string> argvStrings{exe};
        argvStrings.insert(argvStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings = env ? *env : path.environment(ownEnvironment());
        // These pointers borrow the strings' storage, so both string vectors must stay unchanged
        // until posix_spawn returns. The closing null ends each list.
        std::vector<char*> argvPointers, envPointers;
        for (auto& s : argvStrings)
            argvPointers.push_back(s.data());
        argvPointers.push_back(nullptr);
        for (auto& s : envStrings)
            envPointers.push_back(s.data());
        envPointers.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, exe.c_str(), &actions, &attr, argvPointers.data(), envPointers.data()) == 0)
            result = pid;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

bool CodexAppServerSupervisor::processExists(pid_t pid) {
    // waitpid and kill read 0 and negative values as groups of processes, which would answer a
    // different question.
    if (pid <= 0)
        return false;
    int status = 0;
    // Asked before kill, because an exited child that hasn't been reaped still exists for kill.
    // Reaping uses up the exit status, so it can't be collected for this pid afterwards.
    pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid)
        return false;  // our child, exited: now reaped
    if (waited == 0)
        return true;   // our child, running
    // Reached when the pid isn't a child of ours. Signal 0 only tests; EPERM means that the
    // process exists but we may not signal it.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace tarnwick
