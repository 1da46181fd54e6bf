/*
 * Keeps a list of extra agent accounts as JSON text in the application settings, and creates,
 * adopts and deletes their home folders. No list is held in memory: reads go through extras(),
 * which decodes the stored text anew, and changes rewrite the whole list through setExtras(),
 * which then calls announce. Deletion runs in two halves: the calling thread claims the folder's
 * lock and drops the list entry, then a pool worker signs out and removes the tree. The lock stays
 * held until that worker's completion step has run.
 */
#include "Tarnwick/Core/Accounts/AccountRegistry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <QCoreApplication>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "TarnwickBase/JsonFields.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

}  // namespace

std::optional<std::string> AccountRegistry::encode(const std::vector<AgentAccount>& accounts) {
    json array = json::array();
    for (const auto& a : accounts)
        array.push_back({{"name", a.name}, {"dir", a.dir}, {"addedAt", base::toReferenceSeconds(a.addedAt)}});
    // dump() throws on text that is not valid UTF-8; setExtras() then leaves the stored list as it
    // was.
    try {
        return array.dump();
    } catch (const json::exception&) {
        return std::nullopt;  // a name or folder that is not UTF-8
    }
}

std::vector<AgentAccount> AccountRegistry::decode(const std::string& text) {
    // The parse runs without exceptions: malformed text yields a discarded value, which fails the
    // array test and gives an empty list.
    json array = json::parse(text, nullptr, false);
    if (!array.is_array()) return {};
    std::vector<AgentAccount> out;
    for (const auto& item : array) {
        AgentAccount account;
        if (!item.is_object() || !item.contains("name") || !item.contains("dir") || !item.contains("addedAt") ||
            !base::readValue(item["name"], account.name) || !base::readValue(item["dir"], account.dir) ||
            !base::readValue(item["addedAt"], account.addedAt))
            return {};  // one bad element makes the whole list undecodable
        out.push_back(std::move(account));
    }
    return out;
}

std::vector<AgentAccount> AccountRegistry::extras() const {
    auto text = AppSettings::readString(accountsKey);
    return text ? decode(*text) : std::vector<AgentAccount>{};
}

void AccountRegistry::setExtras(const std::vector<AgentAccount>& accounts) const {
    if (auto text = encode(accounts)) AppSettings::writeString(accountsKey, *text);
    announce();
}

std::vector<std::string> AccountRegistry::ignoredDirs() const { return AppSettings::readStringList(ignoredKey); }

void AccountRegistry::setIgnoredDirs(const std::vector<std::string>& dirs) const {
    AppSettings::writeStringList(ignoredKey, dirs);
}

std::optional<AgentAccount> AccountRegistry::account(const std::string& name) const {
    for (auto& a : extras())
        if (a.name == name) return a;
    return std::nullopt;
}

// Counts up from 2 to the first number no registered account uses as its name: with "2", "3" and
// "5" taken the result is "4". Folders on disk are not consulted.
std::string AccountRegistry::nextAutoName() const {
    std::set<std::string> names;
    for (const auto& a : extras()) names.insert(a.name);
    for (int n = 2;; ++n)
        if (!names.contains(std::to_string(n))) return std::to_string(n);
}

AccountRegistry::AddResult AccountRegistry::add(const std::string& rawName, bool& created) const {
    const std::string name = accounts::trimmed(rawName);
    if (!accounts::isValidName(name)) return {.kind = AddResult::Kind::invalidName};
    if (account(name)) return {.kind = AddResult::Kind::exists};
    const std::string path = accounts::homeFolder() + "/" + dirPrefix + name;
    // Has to be read before create_directories, which also succeeds for a folder that is already
    // there; it decides both the chmod and `created`.
    const bool existed = accounts::exists(path);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // An existing folder keeps its permissions; a failed chmod on a new one counts as a failed
    // add.
    if (!ec && !existed && ::chmod(path.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
    if (ec || !accounts::isDirectory(path))
        return {.kind = AddResult::Kind::failed, .error = ec ? ec.message() : std::strerror(ENOTDIR)};
    // Set on success only, so it says nothing for the other kinds. The stored list is not written
    // here: the new account travels back in the result.
    created = !existed;
    return {.kind = AddResult::Kind::added,
            .account = {.name = name, .dir = path, .addedAt = std::chrono::system_clock::now()}};
}

std::vector<AgentAccount> AccountRegistry::adoptable() const {
    const std::string home = accounts::homeFolder();
    DIR* dir = ::opendir(home.c_str());
    if (!dir) return {};
    std::vector<std::string> entries;
    while (dirent* entry = ::readdir(dir)) entries.emplace_back(entry->d_name);
    ::closedir(dir);
    // readdir() returns entries in no defined order; sorting makes the adoption order repeatable.
    std::sort(entries.begin(), entries.end());

    const auto known = extras();
    const auto ignored = ignoredDirs();
    const auto now = std::chrono::system_clock::now();
    const std::string_view prefix = dirPrefix;
    std::vector<AgentAccount> adopted;
    for (const auto& entry : entries) {
        if (!entry.starts_with(prefix)) continue;
        const std::string name = entry.substr(prefix.size());
        const std::string path = home + "/" + entry;
        if (!accounts::isValidName(name)) continue;
        // Registered accounts are matched by name, ignored ones by full path, since the ignore
        // list stores folders.
        if (std::any_of(known.begin(), known.end(), [&](const auto& a) { return a.name == name; })) continue;
        if (std::find(ignored.begin(), ignored.end(), path) != ignored.end()) continue;
        if (!accounts::isDirectory(path) || !isLoggedIn(path)) continue;
        adopted.push_back({.name = name, .dir = path, .addedAt = now});
    }
    return adopted;
}

void AccountRegistry::forget(const std::string& name) const {
    auto list = extras();
    std::erase_if(list, [&](const auto& a) { return a.name == name; });
    setExtras(list);
}

// Finds the folder through the stored list, so it has to run before forget() drops the entry; an
// unknown name changes nothing.
void AccountRegistry::ignore(const std::string& name) const {
    auto found = account(name);
    if (!found) return;
    auto ignored = ignoredDirs();
    if (std::find(ignored.begin(), ignored.end(), found->dir) != ignored.end()) return;
    ignored.push_back(found->dir);
    setIgnoredDirs(ignored);
}

// Returns true only when the worker was started; on false, `finished` is never called. If the lock
// is refused nothing has changed yet, but a false from the folder check comes after
// deletion.forget has run, and the folder stays on disk.
bool AccountRegistry::removeAndDelete(const std::string& name, const Deletion& deletion,
                                      std::function<void()> finished) const {
    auto found = account(name);
    if (!found) return false;
    if (!ClaudeAccountLocks::tryAcquire({{.dir = accounts::lockKeyDir(found->dir), .sessionId = std::nullopt}},
                                        deletion.owner)) {
        TWDebugLog::log(deletion.lockedLog);
        return false;
    }
    deletion.forget();
    // Once off the ignore list, a folder made later at the same path can be adopted again.
    auto ignored = ignoredDirs();
    std::erase(ignored, found->dir);
    setIgnoredDirs(ignored);
    // A stored name is not checked when the list is read: one holding "/" or
    // ".." would make the expected folder point outside the home's account
    // folders.
    if (!accounts::isValidName(name) || found->dir != accounts::homeFolder() + "/" + dirPrefix + name) {
        TWDebugLog::log(deletion.unexpectedLog + found->dir);
        ClaudeAccountLocks::release(deletion.owner);
        return false;
    }
    // The captures are copies because the worker outlives this call. Sign-out comes first, while
    // the folder still exists.
    QThreadPool::globalInstance()->start([dir = found->dir, deletion, finished = std::move(finished)]() mutable {
        auto output = deletion.signOut(dir);
        // The folder links to the default account's shared folders: they are
        // removed as links, never followed.
        if (auto error = accounts::removeTree(dir))
            TWDebugLog::log(deletion.failedLog(*error));
        else
            TWDebugLog::log(deletion.doneLog(output));
        // The lock table has no mutex, so the release is queued to the application object's
        // thread. Without an application object it runs directly on the worker.
        auto done = [owner = deletion.owner, finished = std::move(finished)] {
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

}  // namespace tarnwick
