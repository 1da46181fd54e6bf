#include "Tarnwick/Core/Quota/ClaudeCredentialItems.h"

#include <sys/stat.h>

#include <cstdlib>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>

#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"

namespace tarnwick {

namespace {

constexpr const char* defaultService = "Claude Code-credentials";
constexpr const char* secretsName = "org.freedesktop.secrets";
// An attribute query answers at once or not at all.
constexpr int attributeQueryTimeoutMs = 500;

std::string program() {
    if (const char* tool = std::getenv("TARNWICK_SECRET_TOOL"); tool && *tool) return tool;
    return "secret-tool";
}

std::optional<QuotaDate> secretServiceModified(const std::string& service) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return std::nullopt;
    // Only a running store: asking by name could start one.
    if (!bus.interface()->isServiceRegistered(secretsName).value()) return std::nullopt;
    QDBusInterface secrets(secretsName, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", bus);
    secrets.setTimeout(attributeQueryTimeoutMs);
    QMap<QString, QString> attributes{{"service", QString::fromStdString(service)}};
    QDBusMessage found = secrets.call("SearchItems", QVariant::fromValue(attributes));
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() < 2) return std::nullopt;
    QList<QDBusObjectPath> items;
    for (int i = 0; i < 2 && items.isEmpty(); ++i) items = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(i));
    if (items.isEmpty()) return std::nullopt;
    QDBusInterface properties(secretsName, items.front().path(), "org.freedesktop.DBus.Properties", bus);
    properties.setTimeout(attributeQueryTimeoutMs);
    QDBusReply<QDBusVariant> modified = properties.call("Get", "org.freedesktop.Secret.Item", "Modified");
    if (!modified.isValid()) return std::nullopt;
    bool ok = false;
    const qulonglong seconds = modified.value().variant().toULongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<QuotaDate>(seconds);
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
    if (auto date = secretServiceModified(service)) return date;
    if (!folder) return std::nullopt;
    struct stat info {};
    if (::stat((*folder + "/.credentials.json").c_str(), &info) != 0) return std::nullopt;
    return static_cast<QuotaDate>(info.st_mtim.tv_sec) + static_cast<QuotaDate>(info.st_mtim.tv_nsec) / 1e9;
}

}  // namespace tarnwick
