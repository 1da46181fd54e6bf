/*
 * Polls the providers' status pages and turns each answer into a set of trouble ids per agent.
 * poll queues a check for each provider, check fetches a document and picks the incidents or
 * components that matter, and apply compares their ids with those of the last usable answer. From
 * that comparison apply updates the outage set, emits didChange and asks notify to tell the user.
 * An answer without a usable list leaves this state alone, so a network failure neither raises nor
 * clears an outage.
 */
#include "Tarnwick/Core/Quota/StatusPageService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/CompanionLink.h"
#include "Tarnwick/Core/Quota/DesktopNotifier.h"
#include "Tarnwick/Core/Quota/QuotaRequest.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

// Status documents are a few hundred kilobytes at most.
constexpr qint64 maxDocumentBytes = 8 * 1024 * 1024;

// The two providers are judged differently. Claude goes by incidents that touch a component with
// one of the given name prefixes. Codex has both component fields set, so check fetches its
// components document and looks at the named ones.
std::vector<StatusPageService::Provider> defaultProviders() {
    const QUrl claudeSummary = QuotaRequest::endpoint("statusClaude", "TARNWICK_ENDPOINT_STATUS_CLAUDE",
                                                      "https://status.claude.com", "/api/v2/summary.json");
    const QUrl openAISummary = QuotaRequest::endpoint("statusOpenAI", "TARNWICK_ENDPOINT_STATUS_OPENAI",
                                                      "https://status.openai.com", "/api/v2/summary.json");
    const QUrl openAIComponents = QuotaRequest::endpoint("statusOpenAI", "TARNWICK_ENDPOINT_STATUS_OPENAI",
                                                         "https://status.openai.com", "/api/v2/components.json");
    return {
        {.agent = "claude",
         .display = "Claude",
         .summaryURL = claudeSummary,
         .incidentComponentPrefixes = std::vector<std::string>{"Claude Code", "Claude API"},
         .componentsURL = std::nullopt,
         .componentNames = std::nullopt},
        {.agent = "codex",
         .display = "Codex",
         .summaryURL = openAISummary,
         .incidentComponentPrefixes = std::nullopt,
         .componentsURL = openAIComponents,
         .componentNames = std::set<std::string>{"CLI", "Codex API"}},
    };
}

}  // namespace

StatusPageService& StatusPageService::shared() {
    static DesktopNotifier notifier;
    // Never deleted, so the service, its timer and its network manager are not torn down during
    // static destruction.
    static StatusPageService* service = new StatusPageService(notifier);
    return *service;
}

StatusPageService::StatusPageService(UserNotifier& notifier, QObject* parent)
    : QObject(parent), notifier_(notifier), providers_(defaultProviders()) {}

void StatusPageService::start() {
    // The timer doubles as the started flag, which makes a second call harmless.
    if (timer_) return;
    timer_ = new QTimer(this);
    timer_->setInterval(pollIntervalMs);
    connect(timer_, &QTimer::timeout, this, &StatusPageService::poll);
    timer_->start();
    // The timer first fires after a full interval, so the first round is run by hand.
    poll();
}

void StatusPageService::poll() {
    for (const auto& provider : providers_) {
        QPointer<StatusPageService> self(this);
        // The zero timer moves each check to a later turn of the event loop, so start returns
        // before a request is made. The provider is captured by value and the pending call is
        // dropped if the service goes away.
        QTimer::singleShot(0, this, [self, provider] {
            if (self) self->check(provider);
        });
    }
}

void StatusPageService::check(const Provider& provider) {
    if (!network_) network_ = new QNetworkAccessManager(this);
    // Both fields are needed; with either one missing the provider is judged by the incidents in
    // its summary.
    const bool byComponents = provider.componentsURL && provider.componentNames;
    QNetworkRequest request(byComponents ? *provider.componentsURL : provider.summaryURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(fetchTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, provider, byComponents] {
        reply->deleteLater();
        // The HTTP status is not examined: an error page simply lacks the array.
        std::optional<json> document;
        // A status code shows that a server answered, even where Qt reports an error for it, such
        // as a 404. Without one, as after a failed host lookup, there is no body worth parsing.
        if (reply->error() == QNetworkReply::NoError ||
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            // A longer body is cut here; the cut object then fails to parse and is dropped like
            // any other bad answer.
            const QByteArray body = reply->read(maxDocumentBytes);
            json parsed = json::parse(body.begin(), body.end(), nullptr, false);
            if (parsed.is_object()) document = std::move(parsed);
        }
        if (document) {
            const char* key = byComponents ? "components" : "incidents";
            auto list = document->find(key);
            // An empty array still reaches apply, because it means no trouble and may end an
            // outage. A missing array says nothing about the provider and is skipped.
            if (list != document->end() && list->is_array()) {
                if (byComponents)
                    apply(provider, troubledComponents(*list, *provider.componentNames));
                else
                    apply(provider, relevantIncidents(*list, provider.incidentComponentPrefixes));
            }
        }
        Q_EMIT checked(QString::fromStdString(provider.agent));
    });
}

// Without prefixes, each incident that has a string id counts. With prefixes, an incident must
// also list a component whose name starts with one of them, so one without a components array is
// left out.
std::vector<StatusPageService::TroubleItem> StatusPageService::relevantIncidents(
    const json& incidents, const std::optional<std::vector<std::string>>& componentPrefixes) {
    std::vector<TroubleItem> items;
    if (!incidents.is_array()) return items;
    for (const auto& incident : incidents) {
        if (!incident.is_object()) continue;
        auto id = incident.find("id");
        if (id == incident.end() || !id->is_string()) continue;
        auto name = incident.find("name");
        // An incident without a name still counts as trouble; apply just leaves it out of the
        // message text.
        TroubleItem item{.id = id->get<std::string>(),
                         .name = name != incident.end() && name->is_string() ? name->get<std::string>() : ""};
        if (!componentPrefixes) {
            items.push_back(std::move(item));
            continue;
        }
        bool counts = false;
        auto components = incident.find("components");
        if (components != incident.end() && components->is_array()) {
            for (const auto& component : *components) {
                if (!component.is_object()) continue;
                auto componentName = component.find("name");
                if (componentName == component.end() || !componentName->is_string()) continue;
                const auto& text = componentName->get_ref<const std::string&>();
                // Searching backwards from position 0 can match only at the start: "Claude Code"
                // matches "Claude Code beta" but not "New Claude Code".
                for (const auto& prefix : *componentPrefixes)
                    if (text.rfind(prefix, 0) == 0) counts = true;
            }
        }
        if (counts) items.push_back(std::move(item));
    }
    return items;
}

// Names must match whole here, not by prefix. Any status but "operational" counts, and since the
// id is the component's own, a move from one bad status to another is not new trouble.
std::vector<StatusPageService::TroubleItem> StatusPageService::troubledComponents(const json& components,
                                                                                  const std::set<std::string>& names) {
    std::vector<TroubleItem> items;
    if (!components.is_array()) return items;
    for (const auto& component : components) {
        if (!component.is_object()) continue;
        auto id = component.find("id");
        auto name = component.find("name");
        auto status = component.find("status");
        if (id == component.end() || !id->is_string() || name == component.end() || !name->is_string() ||
            status == component.end() || !status->is_string())
            continue;
        if (!names.count(name->get<std::string>()) || status->get<std::string>() == "operational") continue;
        items.push_back({.id = id->get<std::string>(), .name = name->get<std::string>()});
    }
    return items;
}

// Outage and messages follow different comparisons. From {a} to {a, b} the outage stays, so there
// is no didChange, but b is announced. From {a} to {} both didChange and the recovery message go
// out. From {a} to {b} only the message about b does.
void StatusPageService::apply(const Provider& provider, const std::vector<TroubleItem>& current) {
    std::set<std::string> ids;
    for (const auto& item : current) ids.insert(item.id);
    std::optional<std::set<std::string>> previous;
    // The old ids are copied out before the next statement overwrites them. No entry means a first
    // check, while an empty set means the last one found no trouble; only the second lets new
    // trouble be announced.
    if (auto entry = known_.find(provider.agent); entry != known_.end()) previous = entry->second;
    known_[provider.agent] = ids;

    // Compared with outage_ itself and not with known_, because debugOutage can change the set
    // between checks.
    const bool was = outage_.count(provider.agent) > 0;
    if (ids.empty())
        outage_.erase(provider.agent);
    else
        outage_.insert(provider.agent);
    const bool now = !ids.empty();
    if (was != now) {
        TWDebugLog::log("status: " + provider.agent + " outage=" + (now ? "true" : "false"));
        Q_EMIT didChange();
    }
    if (!previous) return;  // the first check never tells the user

    std::string body;
    bool anyNew = false;
    for (const auto& item : current) {
        if (previous->count(item.id)) continue;
        anyNew = true;
        if (item.name.empty()) continue;
        if (!body.empty()) body += " / ";
        body += item.name;
    }
    // The flag decides, not the text, since new items may all be nameless and leave the body
    // empty.
    if (anyNew) return notify(provider.display + " — " + L10n::shared().string("status.down"), body);
    if (ids.empty() && !previous->empty()) notify(provider.display + " — " + L10n::shared().string("status.up"), "");
}

// The new ids are already stored when this runs, so a message held back here is not sent by a
// later check.
void StatusPageService::notify(const std::string& title, const std::string& body) {
    if (base::isSecondTestInstance()) return;
    if (CompanionLink::companionRunning()) {
        TWDebugLog::log("status: notify suppressed (harborlight running): " + title);
        return;
    }
    notifier_.notify(title, body);
}

// Leaves known_ alone, so a provider's next usable answer brings its entry back in line with the
// page. A key that belongs to no provider stays until "off".
void StatusPageService::debugOutage(const std::string& agent) {
    if (agent == "off")
        outage_.clear();
    else
        outage_.insert(agent);
    Q_EMIT didChange();
}

}  // namespace tarnwick
