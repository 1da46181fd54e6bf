// The desktop keyring backend of Keychain, over libsecret: items of one
// schema with the attributes "service" (our fixed name) and "account" (the
// item key) in the default collection.
#include "Tarnwick/Core/Cloud/Keychain.h"

#ifdef TARNWICK_HAVE_LIBSECRET

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

namespace tarnwick {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        Keychain::serviceName,
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// Runs `call` with a cancellable that a watchdog cancels after the deadline,
// so a locked keyring or a hung service gives up instead of blocking.
template <typename F>
auto bounded(F&& call, std::chrono::milliseconds deadline = Keychain::callDeadline) {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        if (!done.wait_for(guard, deadline, [&] { return finished; })) g_cancellable_cancel(cancellable);
    });
    auto result = call(cancellable);
    {
        std::lock_guard guard(lock);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    g_object_unref(cancellable);
    return result;
}

class SecretServiceBackend final : public KeychainBackend {
public:
    std::optional<std::string> get(const std::string& key) override { return getItem(Keychain::serviceName, key); }
    void set(const std::string& key, const std::string& value) override { setItem(Keychain::serviceName, key, value); }
    void remove(const std::string& key) override {
        bounded([&](GCancellable* c) {
            return secret_password_clear_sync(schema(), c, nullptr, "service", Keychain::serviceName, "account",
                                              key.c_str(), nullptr);
        });
    }
    std::optional<std::string> getItem(const std::string& service, const std::string& account) override {
        gchar* found = bounded([&](GCancellable* c) {
            return secret_password_lookup_sync(schema(), c, nullptr, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
        });
        if (!found) return std::nullopt;
        std::string value(found);
        secret_password_free(found);
        // libsecret hands text back; anything it could not decode is missing.
        if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return std::nullopt;
        return value;
    }
    void setItem(const std::string& service, const std::string& account, const std::string& value) override {
        const std::string label = std::string("Tarnwick ") + account;
        bounded([&](GCancellable* c) {
            return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), c,
                                              nullptr, "service", service.c_str(), "account", account.c_str(), nullptr);
        });
    }
};

constexpr const char* secretsName = "org.freedesktop.secrets";

// Whether a Secret Service owns its name now. Asking the bus, not the
// service: a call to the service by name could start one.
bool serviceRunning(GDBusConnection* bus, GCancellable* cancellable, int timeoutMs) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", secretsName), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, cancellable, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool haveSessionBus() {
    // Without an address GLib would try to launch a bus.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

}  // namespace

std::optional<std::uint64_t> secretItemModified(const std::string& service, std::chrono::milliseconds deadline) {
    if (!haveSessionBus()) return std::nullopt;
    return bounded(
        [&](GCancellable* c) -> std::optional<std::uint64_t> {
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, c, nullptr);
            if (!bus) return std::nullopt;
            const bool running = serviceRunning(bus, c, static_cast<int>(deadline.count()));
            g_object_unref(bus);
            if (!running) return std::nullopt;
            SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, c, nullptr);
            if (!secrets) return std::nullopt;
            GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
            g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
            // The first match, unlocked before locked; no unlock, no secret.
            GList* items = secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_NONE, c, nullptr);
            g_hash_table_unref(attributes);
            g_object_unref(secrets);
            std::optional<std::uint64_t> modified;
            if (items) {
                const guint64 seconds = secret_item_get_modified(SECRET_ITEM(items->data));
                if (seconds > 0) modified = seconds;
            }
            g_list_free_full(items, g_object_unref);
            return modified;
        },
        deadline);
}

std::unique_ptr<KeychainBackend> makeSecretServiceBackend() {
    if (!haveSessionBus()) return nullptr;
    SecretService* service =
        bounded([](GCancellable* c) { return secret_service_get_sync(SECRET_SERVICE_NONE, c, nullptr); });
    if (!service) return nullptr;
    // The service answers only when its own interface replies: look up the
    // default collection. Without one there is nowhere to store, so the file
    // serves.
    GError* error = nullptr;
    SecretCollection* collection = bounded([&](GCancellable* c) {
        return secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, &error);
    });
    g_object_unref(service);
    if (error) g_error_free(error);
    if (!collection) return nullptr;
    g_object_unref(collection);
    return std::make_unique<SecretServiceBackend>();
}

}  // namespace tarnwick

#else

namespace tarnwick {
std::unique_ptr<KeychainBackend> makeSecretServiceBackend() { return nullptr; }
std::optional<std::uint64_t> secretItemModified(const std::string&, std::chrono::milliseconds) { return std::nullopt; }
}  // namespace tarnwick

#endif
