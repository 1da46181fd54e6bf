#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <openssl/sha.h>
#include <utf8proc.h>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AccountsNotifier.h"
#include "Tarnwick/Core/Accounts/AgentPrograms.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/ClaudeQuotaSource.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

constexpr double logoutTimeoutSeconds = 15;

// The oauthAccount object of a folder's .claude.json.
std::optional<json> oauthAccount(const std::string& path) {
    auto text = base::readWholeFile(path, ClaudeAccountSetup::maxClaudeJSONBytes);
    if (!text) return std::nullopt;
    json root = base::parseAgentJson(*text);
    if (!root.is_object()) return std::nullopt;
    auto it = root.find("oauthAccount");
    if (it == root.end() || !it->is_object()) return std::nullopt;
    return *it;
}

}  // namespace

const AccountRegistry& ClaudeAccountStore::registry() {
    static const AccountRegistry registry{
        .accountsKey = "claudeAccounts",
        .ignoredKey = "claudeAccountsIgnoredDirs",
        .dirPrefix = ".claude-",
        .announce = [] { Q_EMIT AccountsNotifier::shared().claudeAccountsDidChange(); },
        .isLoggedIn = [](const std::string& dir) { return isLoggedIn(dir); },
    };
    return registry;
}

std::vector<ClaudeAccount> ClaudeAccountStore::extras() { return registry().extras(); }
void ClaudeAccountStore::setExtras(const std::vector<ClaudeAccount>& accounts) { registry().setExtras(accounts); }
std::vector<std::string> ClaudeAccountStore::ignoredDirs() { return registry().ignoredDirs(); }
void ClaudeAccountStore::setIgnoredDirs(const std::vector<std::string>& dirs) { registry().setIgnoredDirs(dirs); }
std::optional<ClaudeAccount> ClaudeAccountStore::account(const std::string& name) { return registry().account(name); }
bool ClaudeAccountStore::isValidName(const std::string& name) { return accounts::isValidName(name); }
std::string ClaudeAccountStore::nextAutoName() { return registry().nextAutoName(); }

ClaudeAccountStore::AddResult ClaudeAccountStore::add(const std::string& name) {
    bool created = false;
    AddResult result = registry().add(name, created);
    if (result.kind != AddResult::Kind::added) return result;
    const std::string& path = result.account.dir;
    if (created) (void)ClaudeAccountSetup::prepare(path, defaultDir());
    auto ignored = ignoredDirs();
    std::erase(ignored, path);
    setIgnoredDirs(ignored);
    auto list = extras();
    list.push_back(result.account);
    setExtras(list);
    TWDebugLog::log("claudeAccounts: 追加 " + result.account.name + " → " + path +
                    " loggedIn=" + (isLoggedIn(path) ? "true" : "false") + " new=" + (created ? "true" : "false"));
    result.alreadyLoggedIn = isLoggedIn(path);
    return result;
}

std::vector<ClaudeAccount> ClaudeAccountStore::importExistingDirectories() {
    auto adopted = registry().adoptable();
    if (adopted.empty()) return adopted;
    auto list = extras();
    list.insert(list.end(), adopted.begin(), adopted.end());
    setExtras(list);
    std::vector<std::string> names;
    for (const auto& a : adopted) names.push_back(a.name);
    TWDebugLog::log("claudeAccounts: 既存ディレクトリを取り込み " + accounts::quotedList(names));
    return adopted;
}

void ClaudeAccountStore::remove(const std::string& name) {
    registry().forget(name);
    TWDebugLog::log("claudeAccounts: 除外 " + name);
}

void ClaudeAccountStore::removeAndIgnore(const std::string& name) {
    registry().ignore(name);
    remove(name);
}

bool ClaudeAccountStore::removeAndDelete(const std::string& name, std::function<void()> finished) {
    AccountRegistry::Deletion deletion{
        .owner = "delete:" + name,
        .forget = [name] { remove(name); },
        .lockedLog = "claudeAccounts: " + name + " は使用中(ロック)— 削除しない",
        .unexpectedLog = "claudeAccounts: 削除をスキップ(想定外のパス)",
        .signOut =
            [](const std::string& dir) {
                return ClaudeAccountLogin::runClaude({"auth", "logout"}, dir, logoutTimeoutSeconds);
            },
        .doneLog =
            [name](const std::optional<std::string>& output) {
                return "claudeAccounts: " + name + " をログアウトして削除(logout: " + output.value_or("timeout") + ")";
            },
        .failedLog = [name](const std::string& error) { return "claudeAccounts: " + name + " の削除失敗 " + error; },
    };
    return registry().removeAndDelete(name, deletion, std::move(finished));
}

std::string ClaudeAccountStore::defaultDir() { return accounts::homeFolder() + "/.claude"; }

std::string ClaudeAccountStore::claudeJSONPath(const std::string& dir) {
    if (dir == defaultDir() && !std::getenv("CLAUDE_CONFIG_DIR")) return accounts::homeFolder() + "/.claude.json";
    return dir + "/.claude.json";
}

std::optional<std::string> ClaudeAccountStore::accountUUID(const std::string& dir) {
    auto oauth = oauthAccount(claudeJSONPath(dir));
    if (!oauth) return std::nullopt;
    auto it = oauth->find("accountUuid");
    if (it == oauth->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

bool ClaudeAccountStore::isLoggedIn(const std::string& dir) { return accountUUID(dir).has_value(); }

std::vector<ClaudeAccount> ClaudeAccountStore::visibleExtras() {
    std::set<std::string> seen;
    if (auto id = ClaudeQuotaSource::accountID(); !id.empty()) seen.insert(id);
    std::vector<ClaudeAccount> out;
    for (auto& a : extras()) {
        auto uuid = accountUUID(a.dir);
        if (uuid && !seen.insert(*uuid).second) continue;
        out.push_back(std::move(a));
    }
    return out;
}

bool ClaudeAccountStore::isHiddenDuplicate(const ClaudeAccount& account) {
    const auto visible = visibleExtras();
    return std::none_of(visible.begin(), visible.end(), [&](const auto& a) { return a.name == account.name; });
}

std::string ClaudeAccountStore::keychainService(const std::string& dir) {
    std::string composed = dir;
    if (auto* nfc = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(dir.c_str()))) {
        composed = reinterpret_cast<const char*>(nfc);
        std::free(nfc);
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(composed.data()), composed.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "Claude Code-credentials-";
    for (int i = 0; i < 4; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

std::string ClaudeQuotaSource::accountID() {
    const AgentHomes homes = AgentHomes::fromEnvironment();
    const std::string path =
        std::getenv("CLAUDE_CONFIG_DIR") ? homes.claudeConfigDir + "/.claude.json" : homes.home + "/.claude.json";
    auto oauth = oauthAccount(path);
    if (!oauth) return {};
    if (auto it = oauth->find("accountUuid"); it != oauth->end() && it->is_string()) return it->get<std::string>();
    if (auto it = oauth->find("emailAddress"); it != oauth->end() && it->is_string()) return it->get<std::string>();
    return {};
}

}  // namespace tarnwick
