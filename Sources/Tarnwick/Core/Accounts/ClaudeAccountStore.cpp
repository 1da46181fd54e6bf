#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <QCoreApplication>
#include <QThreadPool>

#include <openssl/sha.h>
#include <utf8proc.h>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AccountsNotifier.h"
#include "Tarnwick/Core/Accounts/AgentPrograms.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/AppSettings.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "TarnwickBase/JsonFields.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

constexpr const char* accountsKey = "claudeAccounts";
constexpr const char* ignoredKey = "claudeAccountsIgnoredDirs";
constexpr double logoutTimeoutSeconds = 15;

// The oauthAccount object of a folder's .claude.json.
std::optional<json> oauthAccount(const std::string& path) {
    auto text = accounts::readFile(path, ClaudeAccountSetup::maxClaudeJSONBytes);
    if (!text) return std::nullopt;
    json root = json::parse(*text, nullptr, false);
    if (!root.is_object()) return std::nullopt;
    auto it = root.find("oauthAccount");
    if (it == root.end() || !it->is_object()) return std::nullopt;
    return *it;
}

// Runs `work` on the main thread (the event loop of the application object).
void onMainThread(std::function<void()> work) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    else
        work();
}

}  // namespace

std::optional<std::string> ClaudeAccountStore::encode(const std::vector<ClaudeAccount>& accounts) {
    json array = json::array();
    for (const auto& a : accounts)
        array.push_back({{"name", a.name}, {"dir", a.dir}, {"addedAt", base::toReferenceSeconds(a.addedAt)}});
    try {
        return array.dump();
    } catch (const json::exception&) {
        return std::nullopt;  // a name or folder that is not UTF-8
    }
}

std::vector<ClaudeAccount> ClaudeAccountStore::decode(const std::string& text) {
    json array = json::parse(text, nullptr, false);
    if (!array.is_array()) return {};
    std::vector<ClaudeAccount> out;
    for (const auto& item : array) {
        ClaudeAccount account;
        if (!item.is_object() || !item.contains("name") || !item.contains("dir") || !item.contains("addedAt") ||
            !base::readValue(item["name"], account.name) || !base::readValue(item["dir"], account.dir) ||
            !base::readValue(item["addedAt"], account.addedAt))
            return {};  // one bad element makes the whole list undecodable
        out.push_back(std::move(account));
    }
    return out;
}

std::vector<ClaudeAccount> ClaudeAccountStore::extras() {
    auto text = AppSettings::readString(accountsKey);
    return text ? decode(*text) : std::vector<ClaudeAccount>{};
}

void ClaudeAccountStore::setExtras(const std::vector<ClaudeAccount>& accounts) {
    if (auto text = encode(accounts)) AppSettings::writeString(accountsKey, *text);
    emit AccountsNotifier::shared().claudeAccountsDidChange();
}

std::vector<std::string> ClaudeAccountStore::ignoredDirs() { return AppSettings::readStringList(ignoredKey); }

void ClaudeAccountStore::setIgnoredDirs(const std::vector<std::string>& dirs) {
    AppSettings::writeStringList(ignoredKey, dirs);
}

std::optional<ClaudeAccount> ClaudeAccountStore::account(const std::string& name) {
    for (auto& a : extras())
        if (a.name == name) return a;
    return std::nullopt;
}

bool ClaudeAccountStore::isValidName(const std::string& name) { return accounts::isValidName(name); }

ClaudeAccountStore::AddResult ClaudeAccountStore::add(const std::string& rawName) {
    const std::string name = accounts::trimmed(rawName);
    if (!isValidName(name)) return {.kind = AddResult::Kind::invalidName};
    if (account(name)) return {.kind = AddResult::Kind::exists};
    const std::string path = accounts::homeFolder() + "/.claude-" + name;
    const bool existed = accounts::exists(path);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!ec && !existed && ::chmod(path.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
    if (ec || !accounts::isDirectory(path))
        return {.kind = AddResult::Kind::failed, .error = ec ? ec.message() : std::strerror(ENOTDIR)};
    if (!existed) (void)ClaudeAccountSetup::prepare(path, defaultDir());

    ClaudeAccount account{.name = name, .dir = path, .addedAt = std::chrono::system_clock::now()};
    auto ignored = ignoredDirs();
    std::erase(ignored, path);
    setIgnoredDirs(ignored);
    auto list = extras();
    list.push_back(account);
    setExtras(list);
    TWDebugLog::log("claudeAccounts: 追加 " + name + " → " + path +
                    " loggedIn=" + (isLoggedIn(path) ? "true" : "false") + " new=" + (existed ? "false" : "true"));
    return {.kind = AddResult::Kind::added, .account = account, .alreadyLoggedIn = isLoggedIn(path)};
}

std::string ClaudeAccountStore::nextAutoName() {
    std::set<std::string> names;
    for (const auto& a : extras()) names.insert(a.name);
    for (int n = 2;; ++n)
        if (!names.contains(std::to_string(n))) return std::to_string(n);
}

std::vector<ClaudeAccount> ClaudeAccountStore::importExistingDirectories() {
    const std::string home = accounts::homeFolder();
    DIR* dir = ::opendir(home.c_str());
    if (!dir) return {};
    std::vector<std::string> entries;
    while (dirent* entry = ::readdir(dir)) entries.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());

    const auto known = extras();
    const auto ignored = ignoredDirs();
    const auto now = std::chrono::system_clock::now();
    std::vector<ClaudeAccount> adopted;
    constexpr std::string_view prefix = ".claude-";
    for (const auto& entry : entries) {
        if (!entry.starts_with(prefix)) continue;
        const std::string name = entry.substr(prefix.size());
        const std::string path = home + "/" + entry;
        if (!isValidName(name)) continue;
        if (std::any_of(known.begin(), known.end(), [&](const auto& a) { return a.name == name; })) continue;
        if (std::find(ignored.begin(), ignored.end(), path) != ignored.end()) continue;
        if (!accounts::isDirectory(path) || !isLoggedIn(path)) continue;
        adopted.push_back({.name = name, .dir = path, .addedAt = now});
    }
    if (adopted.empty()) return adopted;
    auto list = known;
    list.insert(list.end(), adopted.begin(), adopted.end());
    setExtras(list);
    std::vector<std::string> names;
    for (const auto& a : adopted) names.push_back(a.name);
    TWDebugLog::log("claudeAccounts: 既存ディレクトリを取り込み " + accounts::quotedList(names));
    return adopted;
}

void ClaudeAccountStore::remove(const std::string& name) {
    auto list = extras();
    std::erase_if(list, [&](const auto& a) { return a.name == name; });
    setExtras(list);
    TWDebugLog::log("claudeAccounts: 除外 " + name);
}

void ClaudeAccountStore::removeAndIgnore(const std::string& name) {
    if (auto found = account(name)) {
        auto ignored = ignoredDirs();
        if (std::find(ignored.begin(), ignored.end(), found->dir) == ignored.end()) {
            ignored.push_back(found->dir);
            setIgnoredDirs(ignored);
        }
    }
    remove(name);
}

bool ClaudeAccountStore::removeAndDelete(const std::string& name, std::function<void()> finished) {
    auto found = account(name);
    if (!found) return false;
    const std::string owner = "delete:" + name;
    if (!ClaudeAccountLocks::tryAcquire({{.dir = accounts::lockKeyDir(found->dir), .sessionId = std::nullopt}},
                                        owner)) {
        TWDebugLog::log("claudeAccounts: " + name + " は使用中(ロック)— 削除しない");
        return false;
    }
    remove(name);
    auto ignored = ignoredDirs();
    std::erase(ignored, found->dir);
    setIgnoredDirs(ignored);
    if (found->dir != accounts::homeFolder() + "/.claude-" + name) {
        TWDebugLog::log("claudeAccounts: 削除をスキップ(想定外のパス)" + found->dir);
        ClaudeAccountLocks::release(owner);
        return false;
    }
    const std::string dir = found->dir;
    QThreadPool::globalInstance()->start([name, dir, owner, finished = std::move(finished)]() mutable {
        auto output = ClaudeAccountLogin::runClaude({"auth", "logout"}, dir, logoutTimeoutSeconds);
        // The folder links to the default account's shared folders: they are
        // removed as links, never followed.
        if (auto error = accounts::removeTree(dir))
            TWDebugLog::log("claudeAccounts: " + name + " の削除失敗 " + *error);
        else
            TWDebugLog::log("claudeAccounts: " + name + " をログアウトして削除(logout: " + output.value_or("timeout") +
                            ")");
        onMainThread([owner, finished = std::move(finished)] {
            ClaudeAccountLocks::release(owner);
            if (finished) finished();
        });
    });
    return true;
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
