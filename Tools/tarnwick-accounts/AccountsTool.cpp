#include "AccountsTool.h"

#include "SwitchCommands.h"

#include <QEventLoop>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AgentAccountReader.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexAccountSetup.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "TarnwickBase/JsonFields.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

constexpr std::size_t maxConfigBytes = 4u * 1024 * 1024;

int usage(std::string& err) {
    err =
        "usage: tarnwick-accounts claude|codex add NAME | list | import | remove NAME [--ignore|--delete]\n"
        "                         claude|codex prepare DIR DEFAULT\n"
        "                         claude mcp-sync SRC DST [--cwd C] [--create]\n"
        "                         codex filter-config FILE\n"
        "                         identity claude|codex [DIR]\n"
        "                         relaunch | check | compare | stamp | place | rollout ...  (run one for its usage)\n";
    return 2;
}

json optional(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

json identityJson(const std::optional<AgentAccountReader::Info>& info) {
    if (!info) return nullptr;
    return {{"name", optional(info->name)}, {"plan", optional(info->plan)}, {"line", optional(info->line())}};
}

template <typename Account>
json accountJson(const Account& account) {
    return {{"name", account.name}, {"dir", account.dir}, {"addedAt", base::toReferenceSeconds(account.addedAt)}};
}

template <typename Result>
const char* resultName(typename Result::Kind kind) {
    switch (kind) {
        case Result::Kind::added: return "added";
        case Result::Kind::failed: return "failed";
        case Result::Kind::invalidName: return "invalidName";
        case Result::Kind::exists: return "exists";
    }
    return "failed";
}

json listEntry(const ClaudeAccountStore*, const ClaudeAccount& a, const std::vector<ClaudeAccount>& visible) {
    const auto uuid = ClaudeAccountStore::accountUUID(a.dir);
    const bool shown = std::any_of(visible.begin(), visible.end(), [&](const auto& v) { return v.name == a.name; });
    return {{"name", a.name},
            {"dir", a.dir},
            {"loggedIn", ClaudeAccountStore::isLoggedIn(a.dir)},
            {"identity", identityJson(AgentAccountReader::claude(a.dir))},
            {"uuid", optional(uuid)},
            {"visible", shown},
            {"keychainService", ClaudeAccountStore::keychainService(a.dir)}};
}

json listEntry(const CodexAccountStore*, const CodexAccount& a, const std::vector<CodexAccount>&) {
    return {{"name", a.name},
            {"dir", a.dir},
            {"loggedIn", CodexAccountStore::isLoggedIn(a.dir)},
            {"identity", identityJson(AgentAccountReader::codex(a.dir))}};
}

std::vector<ClaudeAccount> visibleOf(const ClaudeAccountStore*) { return ClaudeAccountStore::visibleExtras(); }
std::vector<CodexAccount> visibleOf(const CodexAccountStore*) { return {}; }

json reportJson(const ClaudeAccountSetup::Report& r) {
    return {{"done", r.done}, {"skipped", r.skipped}, {"failed", r.failed}, {"warnings", r.warnings}};
}
json reportJson(const CodexAccountSetup::Report& r) {
    return {{"done", r.done}, {"skipped", r.skipped}, {"failed", r.failed}};
}

// The commands both registries share.
template <typename Store, typename Setup>
int registryCommand(const std::vector<std::string>& a, std::string& out, std::string& err) {
    const std::string& command = a[1];
    if (command == "add" && a.size() == 3) {
        auto result = Store::add(a[2]);
        json j = {{"result", resultName<typename Store::AddResult>(result.kind)}};
        if (result.kind == Store::AddResult::Kind::added) {
            j["account"] = accountJson(result.account);
            j["alreadyLoggedIn"] = result.alreadyLoggedIn;
        }
        if (result.kind == Store::AddResult::Kind::failed) j["error"] = result.error;
        QThreadPool::globalInstance()->waitForDone();  // the home's preparation
        out = j.dump() + "\n";
        return result.kind == Store::AddResult::Kind::added ? 0 : 1;
    }
    if (command == "list" && a.size() == 2) {
        const Store* store = nullptr;  // picks the registry's overloads
        const auto visible = visibleOf(store);
        json extras = json::array();
        for (const auto& account : Store::extras()) extras.push_back(listEntry(store, account, visible));
        out = json{{"extras", extras}}.dump() + "\n";
        return 0;
    }
    if (command == "import" && a.size() == 2) {
        json names = json::array();
        for (const auto& account : Store::importExistingDirectories()) names.push_back(account.name);
        out = json{{"adopted", names}}.dump() + "\n";
        return 0;
    }
    if (command == "remove" && (a.size() == 3 || a.size() == 4)) {
        const std::string mode = a.size() == 4 ? a[3] : "";
        if (mode == "--ignore") {
            Store::removeAndIgnore(a[2]);
        } else if (mode == "--delete") {
            QEventLoop loop;
            bool finished = false;
            const bool started = Store::removeAndDelete(a[2], [&] {
                finished = true;
                loop.quit();
            });
            if (started && !finished) loop.exec();
            out = json{{"deleted", started}}.dump() + "\n";
            return started ? 0 : 1;
        } else if (mode.empty()) {
            Store::remove(a[2]);
        } else {
            return usage(err);
        }
        out = json{{"removed", a[2]}}.dump() + "\n";
        return 0;
    }
    if (command == "prepare" && a.size() == 4) {
        out = reportJson(Setup::prepare(a[2], a[3])).dump() + "\n";
        return 0;
    }
    return usage(err);
}

int mcpSync(const std::vector<std::string>& a, std::string& out, std::string& err) {
    if (a.size() < 4) return usage(err);
    std::optional<std::string> cwd;
    bool create = false;
    for (std::size_t i = 4; i < a.size(); ++i) {
        if (a[i] == "--cwd" && i + 1 < a.size())
            cwd = a[++i];
        else if (a[i] == "--create")
            create = true;
        else
            return usage(err);
    }
    auto sync = ClaudeAccountSetup::syncMCPServers(a[2], a[3], cwd, create);
    out = json{{"added", sync.added}, {"error", optional(sync.error)}}.dump() + "\n";
    return sync.error ? 1 : 0;
}

int identity(const std::vector<std::string>& a, std::string& out, std::string& err) {
    if (a.size() < 2 || a.size() > 3 || (a[1] != "claude" && a[1] != "codex")) return usage(err);
    std::optional<AgentAccountReader::Info> info;
    if (a[1] == "claude")
        info = a.size() == 3 ? AgentAccountReader::claude(a[2]) : AgentAccountReader::claude();
    else
        info = a.size() == 3 ? AgentAccountReader::codex(a[2]) : AgentAccountReader::codex();
    out = identityJson(info).dump() + "\n";
    return 0;
}

}  // namespace

int runAccountsTool(const std::vector<std::string>& a, std::string& out, std::string& err) {
    if (auto code = runSwitchCommand(a, out, err)) return *code;
    if (a.size() < 2) return usage(err);
    if (a[0] == "identity") return identity(a, out, err);
    if (a[0] == "claude" && a[1] == "mcp-sync") return mcpSync(a, out, err);
    if (a[0] == "codex" && a[1] == "filter-config" && a.size() == 3) {
        auto text = base::readWholeFile(a[2], maxConfigBytes);
        if (!text) {
            err = "cannot read " + text.error().detail + "\n";
            return 1;
        }
        out = CodexAccountSetup::filteredConfig(*text);
        return 0;
    }
    if (a[0] == "claude") return registryCommand<ClaudeAccountStore, ClaudeAccountSetup>(a, out, err);
    if (a[0] == "codex") return registryCommand<CodexAccountStore, CodexAccountSetup>(a, out, err);
    return usage(err);
}

}  // namespace tarnwick
