#pragma once
// The application's own secrets (the cloud token, account e-mail and plan,
// the device id), short UTF-8 texts told apart by an item key. Stored in the
// desktop keyring when a Secret Service answers on the session bus, else in
// <data>/keychain.json (0600 in the 0700 data folder). The backend is chosen
// at the first call and kept for the process.
//
// Nothing is reported: a read that fails reads as missing, a write or removal
// that fails is silent. A keyring call is cancelled after callDeadline so a
// locked keyring never holds the main thread. Any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    virtual std::optional<std::string> get(const std::string& key) = 0;
    virtual void set(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Items of another service (the remote viewing host's key and pairing
    // secret). The file store keeps them as "<service>/<account>"; the
    // keyring under their own service attribute.
    virtual std::optional<std::string> getItem(const std::string& service, const std::string& account) {
        return get(service + "/" + account);
    }
    virtual void setItem(const std::string& service, const std::string& account, const std::string& value) {
        set(service + "/" + account, value);
    }
};

// The file store. Written atomically; a link in the file's place is neither
// read nor written through; a file that is not a JSON object of texts reads
// as empty.
class FileKeychainBackend final : public KeychainBackend {
public:
    // Empty: <data>/keychain.json, looked up at each call.
    explicit FileKeychainBackend(std::string path = {});
    std::optional<std::string> get(const std::string& key) override;
    void set(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    std::string path() const;

    // A keychain file holds a few short items; anything bigger is not ours.
    static constexpr std::size_t maxFileBytes = 1024 * 1024;

private:
    std::string path_;
};

class Keychain {
public:
    Keychain() = delete;

    static constexpr const char* serviceName = "dev.tarnwick.Tarnwick";
    static constexpr std::chrono::milliseconds callDeadline{2000};

    static std::optional<std::string> get(const std::string& key);
    // Nothing removes the item.
    static void set(const std::string& key, const std::optional<std::string>& value);
    static void remove(const std::string& key);
    // An item of another service; UTF-8 text only, like the others.
    static std::optional<std::string> getItem(const std::string& service, const std::string& account);
    static void setItem(const std::string& service, const std::string& account, const std::string& value);

    // "secret-service" or "file": the backend this process uses.
    static std::string backendName();
    // Tests only, before any other call or between cases.
    static void useBackend(std::unique_ptr<KeychainBackend> backend, std::string name);
};

// Present only when built with libsecret and a Secret Service answers within
// the deadline.
std::unique_ptr<KeychainBackend> makeSecretServiceBackend();

// The modification time (seconds since 1970) of the first Secret Service item
// of any schema whose "service" attribute is `service`: an attribute of the
// item, so nothing is unlocked and no secret is read. None without libsecret,
// when no Secret Service runs (none is started), without such an item, or
// past the deadline. Any thread.
std::optional<std::uint64_t> secretItemModified(const std::string& service, std::chrono::milliseconds deadline);

}  // namespace tarnwick
