#include "Tarnwick/Core/Cloud/Keychain.h"

#include <unistd.h>

#include <mutex>

#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using Items = std::map<std::string, std::string>;

bool isUtf8(const std::string& text) {
    // Stateless: a sequence cut at the end is an error, not "more to come".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

// The items of the file: empty when nothing is there, or a link, a file of
// another user or not an object of texts, all of which a write replaces.
// None when something that cannot be read whole is there (a pipe, a device,
// a folder, a file past the bound): it is the user's, and nothing is
// written over it.
std::optional<Items> readItems(const std::string& path) {
    auto file = base::openRegularFile(path, base::FinalLink::refuse);
    if (!file) {
        if (base::isMissingFileError(file.error()) || file.error().code == ELOOP) return Items{};
        TWDebugLog::log("keychain: file refused: " + file.error().detail);
        return std::nullopt;
    }
    if (file->status.st_uid != ::getuid()) return Items{};
    const auto text = base::readUpTo(file->fd.get(), FileKeychainBackend::maxFileBytes,
                                     static_cast<std::uint64_t>(file->status.st_size));
    if (!text || text->size() > FileKeychainBackend::maxFileBytes) {
        TWDebugLog::log("keychain: file refused: " + path +
                        (text ? ": larger than the bound" : ": " + text.error().detail));
        return std::nullopt;
    }
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object()) return Items{};
    Items items;
    for (const auto& [key, value] : json.items())
        if (value.is_string()) items[key] = value.get<std::string>();
    return items;
}

void writeItems(const std::string& path, const Items& items) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!ensurePrivateFolder(folder)) return;
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : items) json[key] = value;
    // The atomic write makes its file 0600 and renames over a link, never
    // through it.
    (void)base::writeFileAtomically(path, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

struct Chosen {
    std::mutex lock;
    std::unique_ptr<KeychainBackend> backend;
    std::string name;
};

Chosen& chosen() {
    static Chosen c;
    return c;
}

// The process's backend, chosen at the first call. The lock also serialises
// the file store's read-modify-write.
template <typename F>
auto withBackend(F&& f) {
    Chosen& c = chosen();
    std::lock_guard guard(c.lock);
    if (!c.backend) {
        if (auto secret = makeSecretServiceBackend()) {
            c.backend = std::move(secret);
            c.name = "secret-service";
        } else {
            c.backend = std::make_unique<FileKeychainBackend>();
            c.name = "file";
        }
    }
    return f(*c.backend);
}

}  // namespace

FileKeychainBackend::FileKeychainBackend(std::string path) : path_(std::move(path)) {}

std::string FileKeychainBackend::path() const {
    return path_.empty() ? appFolderPath(AppFolder::data) + "/keychain.json" : path_;
}

std::optional<std::string> FileKeychainBackend::get(const std::string& key) {
    const auto items = readItems(path());
    if (!items) return std::nullopt;
    auto it = items->find(key);
    if (it == items->end() || !isUtf8(it->second)) return std::nullopt;
    return it->second;
}

void FileKeychainBackend::set(const std::string& key, const std::string& value) {
    const std::string p = path();
    auto items = readItems(p);
    if (!items) return;
    (*items)[key] = value;
    writeItems(p, *items);
}

void FileKeychainBackend::remove(const std::string& key) {
    const std::string p = path();
    auto items = readItems(p);
    if (!items || items->erase(key) == 0) return;
    writeItems(p, *items);
}

std::optional<std::string> Keychain::get(const std::string& key) {
    return withBackend([&](KeychainBackend& b) { return b.get(key); });
}

void Keychain::set(const std::string& key, const std::optional<std::string>& value) {
    if (!value) return remove(key);
    if (!isUtf8(*value)) return;
    withBackend([&](KeychainBackend& b) { b.set(key, *value); });
}

void Keychain::remove(const std::string& key) {
    withBackend([&](KeychainBackend& b) { b.remove(key); });
}

std::optional<std::string> Keychain::getItem(const std::string& service, const std::string& account) {
    return withBackend([&](KeychainBackend& b) { return b.getItem(service, account); });
}

void Keychain::setItem(const std::string& service, const std::string& account, const std::string& value) {
    if (!isUtf8(value)) return;
    withBackend([&](KeychainBackend& b) { b.setItem(service, account, value); });
}

std::string Keychain::backendName() {
    return withBackend([](KeychainBackend&) { return chosen().name; });
}

void Keychain::useBackend(std::unique_ptr<KeychainBackend> backend, std::string name) {
    Chosen& c = chosen();
    std::lock_guard guard(c.lock);
    c.backend = std::move(backend);
    c.name = std::move(name);
}

}  // namespace tarnwick
