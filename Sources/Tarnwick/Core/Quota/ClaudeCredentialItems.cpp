#include "Tarnwick/Core/Quota/ClaudeCredentialItems.h"

#include <sys/stat.h>

#include <cstdlib>

#include <QProcess>

#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/Cloud/Keychain.h"

namespace tarnwick {

namespace {

constexpr const char* defaultService = "Claude Code-credentials";
// An attribute query answers at once or not at all.
constexpr std::chrono::milliseconds attributeQueryDeadline{500};

std::string program() {
    if (const char* tool = std::getenv("TARNWICK_SECRET_TOOL"); tool && *tool) return tool;
    return "secret-tool";
}

}  // namespace

ClaudeCredentialItems::Read ClaudeCredentialItems::read(const std::string& service) {
    Read result;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program()), {"lookup", "service", QString::fromStdString(service)});
    if (!process.waitForStarted()) {
        result.error = process.errorString().toStdString();
        return result;
    }
    if (!process.waitForFinished(readTimeoutMs)) {
        process.terminate();
        if (!process.waitForFinished(terminateGraceMs)) {
            process.kill();
            process.waitForFinished(terminateGraceMs);
        }
        result.outcome = Read::Outcome::timedOut;
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.outcome = Read::Outcome::exitStatus;
        result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }
    result.outcome = Read::Outcome::data;
    result.data = process.readAllStandardOutput().toStdString();
    while (!result.data.empty() && (result.data.back() == ' ' || result.data.back() == '\t' ||
                                    result.data.back() == '\n' || result.data.back() == '\r'))
        result.data.pop_back();
    return result;
}

std::optional<std::string> ClaudeCredentialItems::folderFor(const std::string& service) {
    if (service == defaultService) return AgentHomes::fromEnvironment().claudeConfigDir;
    for (const auto& account : ClaudeAccountStore::extras())
        if (ClaudeAccountStore::keychainService(account.dir) == service) return account.dir;
    return std::nullopt;
}

std::optional<QuotaDate> ClaudeCredentialItems::modifiedAt(const std::string& service) {
    return modifiedAt(service, folderFor(service));
}

std::optional<QuotaDate> ClaudeCredentialItems::modifiedAt(const std::string& service,
                                                           const std::optional<std::string>& folder) {
    if (auto seconds = secretItemModified(service, attributeQueryDeadline)) return static_cast<QuotaDate>(*seconds);
    if (!folder) return std::nullopt;
    struct stat info {};
    if (::stat((*folder + "/.credentials.json").c_str(), &info) != 0) return std::nullopt;
    return static_cast<QuotaDate>(info.st_mtim.tv_sec) + static_cast<QuotaDate>(info.st_mtim.tv_nsec) / 1e9;
}

}  // namespace tarnwick
