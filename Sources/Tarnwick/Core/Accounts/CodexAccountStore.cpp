#include "Tarnwick/Core/Accounts/CodexAccountStore.h"

#include <cstdlib>

#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AccountsNotifier.h"
#include "Tarnwick/Core/Accounts/AgentPrograms.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexAccountSetup.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

constexpr double logoutTimeoutSeconds = 15;
// auth.json holds a few tokens.
constexpr std::size_t maxAuthBytes = 4u * 1024 * 1024;

bool nonEmptyString(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

}  // namespace

const AccountRegistry& CodexAccountStore::registry() {
    static const AccountRegistry registry{
        .accountsKey = "codexAccounts",
        .ignoredKey = "codexAccountsIgnoredDirs",
        .dirPrefix = ".codex-",
        .announce = [] { Q_EMIT AccountsNotifier::shared().codexAccountsDidChange(); },
        .isLoggedIn = [](const std::string& dir) { return isLoggedIn(dir); },
    };
    return registry;
}

std::vector<CodexAccount> CodexAccountStore::extras() { return registry().extras(); }
void CodexAccountStore::setExtras(const std::vector<CodexAccount>& accounts) { registry().setExtras(accounts); }
std::vector<std::string> CodexAccountStore::ignoredDirs() { return registry().ignoredDirs(); }
void CodexAccountStore::setIgnoredDirs(const std::vector<std::string>& dirs) { registry().setIgnoredDirs(dirs); }
std::optional<CodexAccount> CodexAccountStore::account(const std::string& name) { return registry().account(name); }
bool CodexAccountStore::isValidName(const std::string& name) { return accounts::isValidName(name); }
std::string CodexAccountStore::nextAutoName() { return registry().nextAutoName(); }

std::string CodexAccountStore::defaultDir() {
    // An empty CODEX_HOME counts as unset: "" would make "/auth.json" the
    // default account's file.
    const std::string home = accounts::homeFolder();
    if (const char* value = std::getenv("CODEX_HOME"); value && *value) return expandTilde(value, home);
    return home + "/.codex";
}

bool CodexAccountStore::isLoggedIn(const std::string& dir) {
    auto text = base::readWholeFile(dir + "/auth.json", maxAuthBytes);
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

CodexAccountStore::AddResult CodexAccountStore::add(const std::string& name) {
    bool created = false;
    AddResult result = registry().add(name, created);
    if (result.kind != AddResult::Kind::added) return result;
    const std::string path = result.account.dir;
    auto ignored = ignoredDirs();
    std::erase(ignored, path);
    setIgnoredDirs(ignored);
    auto list = extras();
    list.push_back(result.account);
    setExtras(list);
    // Also for a folder that existed: the preparation skips what is there.
    QThreadPool::globalInstance()->start(
        [path, defaultHome = defaultDir()] { (void)CodexAccountSetup::prepare(path, defaultHome); });
    result.alreadyLoggedIn = isLoggedIn(path);
    TWDebugLog::log("codexAccounts: add " + result.account.name + " -> " + path +
                    " loggedIn=" + (result.alreadyLoggedIn ? "true" : "false"));
    return result;
}

std::vector<CodexAccount> CodexAccountStore::importExistingDirectories() {
    auto adopted = registry().adoptable();
    if (adopted.empty()) return adopted;
    auto list = extras();
    list.insert(list.end(), adopted.begin(), adopted.end());
    setExtras(list);
    std::vector<std::string> names;
    for (const auto& a : adopted) names.push_back(a.name);
    TWDebugLog::log("codexAccounts: imported " + accounts::quotedList(names));
    return adopted;
}

void CodexAccountStore::remove(const std::string& name) {
    registry().forget(name);
    TWDebugLog::log("codexAccounts: remove " + name);
}

void CodexAccountStore::removeAndIgnore(const std::string& name) {
    registry().ignore(name);
    remove(name);
}

bool CodexAccountStore::removeAndDelete(const std::string& name, std::function<void()> finished) {
    AccountRegistry::Deletion deletion{
        .owner = "codex-delete:" + name,
        .forget = [name] { remove(name); },
        .lockedLog = "codexAccounts: " + name + " はアカウント切替が使用中 — 削除しない",
        .unexpectedLog = "codexAccounts: refusing unexpected delete path ",
        .signOut =
            [](const std::string& dir) { return CodexAccountLogin::runCodex({"logout"}, dir, logoutTimeoutSeconds); },
        .doneLog =
            [name](const std::optional<std::string>& output) {
                return "codexAccounts: logout/delete " + name + " (logout: " + output.value_or("timeout") + ")";
            },
        .failedLog = [name](const std::string& error) { return "codexAccounts: delete failed " + name + ": " + error; },
    };
    return registry().removeAndDelete(name, deletion, std::move(finished));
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

std::vector<std::string> RegisteredAccountFolders::claudeFormerAccountDirs() const {
    return ClaudeAccountStore::ignoredDirs();
}

std::vector<std::string> RegisteredAccountFolders::codexAccountDirs() const {
    return CodexAccountStore::Dirs().extras();
}

}  // namespace tarnwick
