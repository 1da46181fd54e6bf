/*
 * Locates the claude and codex programs and runs one of them to completion with a time limit.
 * runClaude() and runCodex() resolve the executable, then hand it to runAgentOnce() with the
 * environment variable that points the agent at one account's folder. Search and child use the
 * same PATH from LoginShellPath::childPath(). Nothing is remembered between calls, so each run
 * searches again.
 */
#include "Tarnwick/Core/Accounts/AgentPrograms.h"

#include <cstdlib>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeProgram.h"
#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "Tarnwick/Core/Quota/CodexQuotaSource.h"
#include "TarnwickBase/ProgramSearch.h"

namespace tarnwick {

namespace {

constexpr qsizetype outputTailCharacters = 200;
constexpr int terminateGraceMs = 1000;

}  // namespace

// No value means the program did not start or ran out of time. The exit code is not part of the
// result: a program that ran and reported failure still returns its output, error stream included.
std::optional<std::string> runAgentOnce(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& variable, const std::string& value, double timeoutSeconds) {
    QProcess process;
    QStringList arguments;
    for (const auto& a : args) arguments << QString::fromStdString(a);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The PATH the program was found on: its interpreter (node) is there too.
    environment.insert(QStringLiteral("PATH"), QString::fromStdString(LoginShellPath::childPath()));
    environment.insert(QString::fromStdString(variable), QString::fromStdString(value));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), arguments);
    if (!process.waitForStarted()) return std::nullopt;
    // QProcess takes milliseconds, so 1.5 seconds becomes 1500. On timeout the program is first
    // asked to end and gets one second before it is killed; the last wait lets it be reaped before
    // `process` is destroyed.
    if (!process.waitForFinished(static_cast<int>(timeoutSeconds * 1000))) {
        process.terminate();
        if (!process.waitForFinished(terminateGraceMs)) {
            process.kill();
            process.waitForFinished(terminateGraceMs);
        }
        return std::nullopt;
    }
    const QByteArray bytes = process.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Output that is not valid UTF-8 becomes an empty string, which still counts as a completed
    // run.
    if (decoder.hasError()) text.clear();
    return text.trimmed().right(outputTailCharacters).toStdString();
}

std::optional<std::string> findAgentProgram(std::string_view name, std::string_view searchPath,
                                            const std::vector<std::string>& extraFolders) {
    std::vector<std::string> dirs = accounts::absolutePathEntries(searchPath);
    dirs.insert(dirs.end(), extraFolders.begin(), extraFolders.end());
    return accounts::findExecutable(dirs, name);
}

std::optional<std::string> ClaudeAccountLogin::claudeExecutable() {
    std::vector<std::string> extra;
    // With searchPathOnly() set, the home folder's install is left out and the PATH alone decides.
    if (!base::searchPathOnly()) extra.push_back(accounts::homeFolder() + "/.claude/local");
    return findAgentProgram("claude", LoginShellPath::childPath(), extra);
}

std::optional<std::string> claudeProgramPath() { return ClaudeAccountLogin::claudeExecutable(); }

std::optional<std::string> ClaudeAccountLogin::runClaude(const std::vector<std::string>& args,
                                                         const std::string& configDir, double timeoutSeconds) {
    auto exe = claudeExecutable();
    if (!exe) return std::nullopt;
    return runAgentOnce(*exe, args, "CLAUDE_CONFIG_DIR", configDir, timeoutSeconds);
}

// A non-empty override is returned without a check that it exists; a wrong path shows up later as
// a failed start.
std::optional<std::string> CodexQuotaSource::executable() {
    // Tests point the lookup at a fake program.
    if (const char* fake = std::getenv("TARNWICK_CODEX_BIN"); fake && *fake) return std::string(fake);
    std::vector<std::string> extra;
    if (!base::searchPathOnly()) extra.push_back(accounts::homeFolder() + "/.npm-global/bin");
    return findAgentProgram("codex", LoginShellPath::childPath(), extra);
}

std::optional<std::string> CodexAccountLogin::runCodex(const std::vector<std::string>& args,
                                                       const std::string& configDir, double timeoutSeconds) {
    auto exe = CodexQuotaSource::executable();
    if (!exe) return std::nullopt;
    // The override has to stand before the caller's arguments, so {"logout"} runs as codex -c …
    // logout. With file storage the credentials belong to the folder named by CODEX_HOME.
    std::vector<std::string> all{"-c", "cli_auth_credentials_store=\"file\""};
    all.insert(all.end(), args.begin(), args.end());
    return runAgentOnce(*exe, all, "CODEX_HOME", configDir, timeoutSeconds);
}

}  // namespace tarnwick
