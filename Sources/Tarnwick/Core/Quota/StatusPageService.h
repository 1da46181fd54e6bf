#pragma once
// Watches the two agent providers' public status pages every 300 s and
// keeps the set of agents ("claude", "codex") whose provider is in trouble.
// Tells the user of new incidents and of recoveries (never on a provider's
// first check, never in the second test instance, and not while the notch
// companion runs). Main thread.
//
// Hosts: the "endpoints" settings group ("statusClaude", "statusOpenAI") or
// TARNWICK_ENDPOINT_STATUS_CLAUDE / TARNWICK_ENDPOINT_STATUS_OPENAI replace
// the public pages.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QUrl>

#include <nlohmann/json.hpp>

class QNetworkAccessManager;
class QTimer;

namespace tarnwick {

class UserNotifier;

class StatusPageService : public QObject {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 300 * 1000;
    static constexpr int fetchTimeoutMs = 15000;

    struct TroubleItem {
        std::string id;
        std::string name;
        bool operator==(const TroubleItem&) const = default;
    };

    struct Provider {
        std::string agent;
        std::string display;
        QUrl summaryURL;
        std::optional<std::vector<std::string>> incidentComponentPrefixes;
        std::optional<QUrl> componentsURL;
        std::optional<std::set<std::string>> componentNames;
    };

    static StatusPageService& shared();
    explicit StatusPageService(UserNotifier& notifier, QObject* parent = nullptr);

    void start();
    // "off" empties the set; any other key is added. Notifies nobody.
    void debugOutage(const std::string& agent);

    const std::set<std::string>& outage() const { return outage_; }
    const std::vector<Provider>& providers() const { return providers_; }

    static std::vector<TroubleItem> relevantIncidents(const nlohmann::json& incidents,
                                                      const std::optional<std::vector<std::string>>& componentPrefixes);
    static std::vector<TroubleItem> troubledComponents(const nlohmann::json& components,
                                                       const std::set<std::string>& names);
    // Records a provider's current trouble (the end of a successful check).
    void apply(const Provider& provider, const std::vector<TroubleItem>& current);

Q_SIGNALS:
    void didChange();
    // A provider's check ended, successful or not.
    void checked(const QString& agent);

private:
    void poll();
    void check(const Provider& provider);
    void notify(const std::string& title, const std::string& body);

    UserNotifier& notifier_;
    std::set<std::string> outage_;
    std::vector<Provider> providers_;
    QTimer* timer_ = nullptr;
    std::map<std::string, std::set<std::string>> known_;
    QNetworkAccessManager* network_ = nullptr;
};

}  // namespace tarnwick
