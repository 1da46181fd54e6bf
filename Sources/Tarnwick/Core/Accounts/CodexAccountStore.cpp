#include "Tarnwick/Core/Accounts/CodexAccountStore.h"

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

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AccountsNotifier.h"
#include "Tarnwick/Core/Accounts/AgentPrograms.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexAccountSetup.h"
#include "Tarnwick/Core/AppSettings.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "TarnwickBase/JsonFields.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

constexpr const char* accountsKey = "codexAccounts";
constexpr const char* ignoredKey = "codexAccountsIgnoredDirs";
constexpr double logoutTimeoutSeconds = 15;
// auth.json holds a few tokens.
constexpr std::size_t maxAuthBytes = 4u * 1024 * 1024;

bool nonEmptyString(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

std::vector<CodexAccount> fromClaude(std::vector<ClaudeAccount> list) {
    std::vector<CodexAccount> out;
    for (auto& a : list) out.push_back({.name = std::move(a.name), .dir = std::move(a.dir), .addedAt = a.addedAt});
    return out;
}

std::vector<ClaudeAccount> toClaude(const std::vector<CodexAccount>& list) {
    std::vector<ClaudeAccount> out;
    for (const auto& a : list) out.push_back({.name = a.name, .dir = a.dir, .addedAt = a.addedAt});
    return out;
}

}  // namespace

std::vector<CodexAccount> CodexAccountStore::extras() {
    auto text = AppSettings::readString(accountsKey);
    return text ? fromClaude(ClaudeAccountStore::decode(*text)) : std::vector<CodexAccount>{};
}

void CodexAccountStore::setExtras(const std::vector<CodexAccount>& accounts) {
    if (auto text = ClaudeAccountStore::encode(toClaude(accounts))) AppSettings::writeString(accountsKey, *text);
    emit AccountsNotifier::shared().codexAccountsDidChange();
}

std::vector<std::string> CodexAccountStore::ignoredDirs() { return AppSettings::readStringList(ignoredKey); }

void CodexAccountStore::setIgnoredDirs(const std::vector<std::string>& dirs) {
    AppSettings::writeStringList(ignoredKey, dirs);
}

std::string CodexAccountStore::defaultDir() {
    // An empty CODEX_HOME counts as unset: "" would make "/auth.json" the
    // default account's file.
    const std::string home = accounts::homeFolder();
    if (const char* value = std::getenv("CODEX_HOME"); value && *value) return expandTilde(value, home);
    return home + "/.codex";
}

bool CodexAccountStore::isLoggedIn(const std::string& dir) {
    auto text = accounts::readFile(dir + "/auth.json", maxAuthBytes);
    if (!text) return false;
    json root = json::parse(*text, nullptr, false);
    if (!root.is_object()) return false;
    auto mode = root.find("auth_mode");
    if (mode == root.end() || !mode->is_string()) return false;
    const std::string& m = mode->get_ref<const std::string&>();
    if (m.empty()) return false;
    if (m == "chatgpt") {
        auto tokens = root.find("tokens");
        if (tokens == root.end() || !tokens->is_object()) return false;
        return nonEmptyString(*tokens, "access_token") || nonEmptyString(*tokens, "id_token") ||
               nonEmptyString(*tokens, "refresh_token");
    }
    if (m == "apikey") return nonEmptyString(root, "OPENAI_API_KEY");
    return true;
}

std::optional<CodexAccount> CodexAccountStore::account(const std::string& name) {
    for (auto& a : extras())
        if (a.name == name) return a;
    return std::nullopt;
}

bool CodexAccountStore::isValidName(const std::string& name) { return accounts::isValidName(name); }

std::string CodexAccountStore::nextAutoName() {
    std::set<std::string> names;
    for (const auto& a : extras()) names.insert(a.name);
    for (int n = 2;; ++n)
        if (!names.contains(std::to_string(n))) return std::to_string(n);
}

CodexAccountStore::AddResult CodexAccountStore::add(const std::string& rawName) {
    const std::string name = accounts::trimmed(rawName);
    if (!isValidName(name)) return {.kind = AddResult::Kind::invalidName};
    if (account(name)) return {.kind = AddResult::Kind::exists};
    const std::string path = accounts::homeFolder() + "/.codex-" + name;
    const bool existed = accounts::exists(path);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!ec && !existed && ::chmod(path.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
    if (ec || !accounts::isDirectory(path))
        return {.kind = AddResult::Kind::failed, .error = ec ? ec.message() : std::strerror(ENOTDIR)};

    CodexAccount account{.name = name, .dir = path, .addedAt = std::chrono::system_clock::now()};
    auto ignored = ignoredDirs();
    std::erase(ignored, path);
    setIgnoredDirs(ignored);
    auto list = extras();
    list.push_back(account);
    setExtras(list);
    QThreadPool::globalInstance()->start(
        [path, defaultHome = defaultDir()] { (void)CodexAccountSetup::prepare(path, defaultHome); });
    const bool loggedIn = isLoggedIn(path);
    TWDebugLog::log("codexAccounts: add " + name + " -> " + path + " loggedIn=" + (loggedIn ? "true" : "false"));
    return {.kind = AddResult::Kind::added, .account = account, .alreadyLoggedIn = loggedIn};
}

std::vector<CodexAccount> CodexAccountStore::importExistingDirectories() {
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
    std::vector<CodexAccount> adopted;
    constexpr std::string_view prefix = ".codex-";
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
    TWDebugLog::log("codexAccounts: imported " + accounts::quotedList(names));
    return adopted;
}

void CodexAccountStore::remove(const std::string& name) {
    auto list = extras();
    std::erase_if(list, [&](const auto& a) { return a.name == name; });
    setExtras(list);
    TWDebugLog::log("codexAccounts: remove " + name);
}

void CodexAccountStore::removeAndIgnore(const std::string& name) {
    if (auto found = account(name)) {
        auto ignored = ignoredDirs();
        if (std::find(ignored.begin(), ignored.end(), found->dir) == ignored.end()) {
            ignored.push_back(found->dir);
            setIgnoredDirs(ignored);
        }
    }
    remove(name);
}

bool CodexAccountStore::removeAndDelete(const std::string& name, std::function<void()> finished) {
    auto found = account(name);
    if (!found) return false;
    const std::string owner = "codex-delete:" + name;
    if (!ClaudeAccountLocks::tryAcquire({{.dir = accounts::lockKeyDir(found->dir), .sessionId = std::nullopt}},
                                        owner)) {
        TWDebugLog::log("codexAccounts: " + name + " はアカウント切替が使用中 — 削除しない");
        return false;
    }
    remove(name);
    auto ignored = ignoredDirs();
    std::erase(ignored, found->dir);
    setIgnoredDirs(ignored);
    if (found->dir != accounts::homeFolder() + "/.codex-" + name) {
        TWDebugLog::log("codexAccounts: refusing unexpected delete path " + found->dir);
        ClaudeAccountLocks::release(owner);
        return false;
    }
    const std::string dir = found->dir;
    QThreadPool::globalInstance()->start([name, dir, owner, finished = std::move(finished)]() mutable {
        auto output = CodexAccountLogin::runCodex({"logout"}, dir, logoutTimeoutSeconds);
        // "skills" and "prompts" link to the default home: removed as links.
        if (auto error = accounts::removeTree(dir))
            TWDebugLog::log("codexAccounts: delete failed " + name + ": " + *error);
        else
            TWDebugLog::log("codexAccounts: logout/delete " + name + " (logout: " + output.value_or("timeout") + ")");
        auto done = [owner, finished = std::move(finished)] {
            ClaudeAccountLocks::release(owner);
            if (finished) finished();
        };
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(done), Qt::QueuedConnection);
        else
            done();
    });
    return true;
}

std::vector<std::string> CodexAccountStore::Dirs::extras() const {
    std::vector<std::string> out;
    for (auto& a : CodexAccountStore::extras()) out.push_back(std::move(a.dir));
    return out;
}

std::vector<std::string> RegisteredAccountFolders::claudeAccountDirs() const {
    std::vector<std::string> out;
    for (auto& a : ClaudeAccountStore::extras()) out.push_back(std::move(a.dir));
    return out;
}

std::vector<std::string> RegisteredAccountFolders::codexAccountDirs() const {
    return CodexAccountStore::Dirs().extras();
}

}  // namespace tarnwick
