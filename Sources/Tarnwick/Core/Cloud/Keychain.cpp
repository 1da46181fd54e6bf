#include "Tarnwick/Core/Cloud/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {

using Items = std::map<std::string, std::string>;

bool isUtf8(const std::string& text) {
    // Stateless: a sequence cut at the end is an error, not "more to come".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

// The items of the file; empty when it is missing, a link, too big or not an
// object of texts.
Items readItems(const std::string& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        static_cast<std::size_t>(st.st_size) > FileKeychainBackend::maxFileBytes)
        return {};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return {};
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
    const Items items = readItems(path());
    auto it = items.find(key);
    if (it == items.end() || !isUtf8(it->second)) return std::nullopt;
    return it->second;
}

void FileKeychainBackend::set(const std::string& key, const std::string& value) {
    const std::string p = path();
    Items items = readItems(p);
    items[key] = value;
    writeItems(p, items);
}

void FileKeychainBackend::remove(const std::string& key) {
    const std::string p = path();
    Items items = readItems(p);
    if (items.erase(key) == 0) return;
    writeItems(p, items);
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
