#pragma once
// The user-visible record of what the cloud suggestion client sent: the
// last 50 requests, newest first, each with its mode, the masked body
// exactly as sent (pretty-printed, sorted keys), when, and the HTTP status
// that came back. Kept in <data>/cloud-ledger.json (0600, rewritten
// atomically, compact). A file that does not decode loads as an empty
// ledger and is left as it is until the next record replaces it.
// Main thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <nlohmann/json.hpp>

namespace tarnwick {

class CloudLedger : public QObject {
    Q_OBJECT
public:
    struct Entry {
        std::string id;  // upper-case UUID
        std::chrono::system_clock::time_point date;
        std::string mode;
        std::string payload;
        std::optional<int> status;
        bool operator==(const Entry&) const = default;
    };

    static constexpr std::size_t maxEntries = 50;
    static constexpr const char* encodeErrorPayload = "(encode error)";

    static CloudLedger& shared();
    // Loads `path` (empty: <data>/cloud-ledger.json, its folder made 0700).
    explicit CloudLedger(std::string path = {});

    const std::vector<Entry>& entries() const { return entries_; }
    const std::string& path() const { return path_; }

    // A request about to be sent; gives its id.
    std::string record(const std::string& mode, const nlohmann::json& body);
    // The outcome of a recorded request; nothing for an id no longer kept.
    void note(const std::string& id, std::optional<int> status);

    // The body as the ledger shows it: two-space indentation, " : ", sorted
    // keys, "/" written "\/"; "(encode error)" for a value JSON cannot hold
    // (a non-finite number, text that is not UTF-8).
    static std::string payloadText(const nlohmann::json& body);
    // The file's form of the entries, and its reader (nothing when any
    // entry lacks a field or has a wrong type).
    static std::string encode(const std::vector<Entry>& entries);
    static std::optional<std::vector<Entry>> decode(const std::string& text);

Q_SIGNALS:
    void entriesChanged();

private:
    void save();

    std::string path_;
    std::vector<Entry> entries_;
};

}  // namespace tarnwick
