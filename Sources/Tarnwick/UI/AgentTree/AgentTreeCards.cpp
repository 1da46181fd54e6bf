/*
 * Turns one tree model's records into cards and routes what the user does with a card to the model
 * or to the selections held here. A key such as "proc-12" carries kind and id; tap, dismiss and
 * popoverClosed split it and act by kind. A sub-agent's selection is the model's log target, while
 * calls, peers and processes have one selection each in this object. Stopping a process takes two
 * steps: requestStop copies the record, and answerStop passes that copy to the model or drops it.
 * The model is held weakly, so methods check it before use.
 */
#include "Tarnwick/UI/AgentTree/AgentTreeCards.h"

#include <algorithm>
#include <array>

namespace tarnwick {

// The id is whatever follows the prefix, hyphens included: "sub-a-b" gives "a-b" and "proc-" an
// empty id. No prefix begins another, so the table's order doesn't matter.
std::optional<std::pair<TreeCard::Kind, std::string>> parseCardKey(const std::string& key) {
    static const std::array<std::pair<std::string_view, TreeCard::Kind>, 4> prefixes{{
        {"sub-", TreeCard::Kind::subagent},
        {"ext-", TreeCard::Kind::external},
        {"peer-", TreeCard::Kind::peer},
        {"proc-", TreeCard::Kind::proc},
    }};
    for (const auto& [prefix, kind] : prefixes)
        if (key.starts_with(prefix)) return std::make_pair(kind, key.substr(prefix.size()));
    return std::nullopt;
}

AgentTreeCards::AgentTreeCards(AgentTreeModel& model, QObject* parent) : QObject(parent), model_(&model) {
    // A record that leaves takes its confirmation with it.
    connect(&model, &AgentTreeModel::procsChanged, this, [this] {
        // The check is queued, so it reads the process list on a later turn of the event loop
        // rather than in the middle of the signal. By then the model may be gone or the dialog
        // answered, hence the tests inside.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!model_ || !confirmingStopProc_) return;
                const auto& procs = model_->procs();
                // Compared by id alone, so a record that merely changed keeps its confirmation.
                const bool present =
                    std::any_of(procs.begin(), procs.end(),
                                [this](const AgentTreeModel::ChildProc& p) { return p.id == confirmingStopProc_->id; });
                if (!present) {
                    confirmingStopProc_.reset();
                    Q_EMIT selectionChanged();
                }
            },
            Qt::QueuedConnection);
    });
}

// The selections are copied in either case; without a model the remaining fields keep their
// defaults.
CardContext AgentTreeCards::context(Time now) const {
    CardContext c;
    c.now = now;
    c.selectedExternal = selectedExternal_;
    c.selectedPeer = selectedPeer_;
    c.selectedProc = selectedProc_;
    if (model_) {
        c.agentKind = model_->agentKind();
        c.logTarget = model_->logTarget();
        c.modelEnded = model_->ended();
    }
    return c;
}

std::vector<TreeCard> AgentTreeCards::cards(Time now) const {
    std::vector<TreeCard> out;
    if (!model_) return out;
    const CardContext c = context(now);
    for (const auto& s : model_->subagents()) out.push_back(subagentCard(s, c));
    for (const auto& e : model_->externalCalls()) out.push_back(externalCard(e, c));
    for (const auto& p : model_->peerSessions()) out.push_back(peerCard(p, c));
    for (const auto& p : model_->procs()) out.push_back(procCard(p, c));
    return out;
}

// Builds the whole list and takes the first match, so a lookup costs as much as cards().
std::optional<TreeCard> AgentTreeCards::card(const std::string& key, Time now) const {
    for (auto& c : cards(now))
        if (c.key == key) return c;
    return std::nullopt;
}

std::vector<std::string> AgentTreeCards::openPopovers() const {
    std::vector<std::string> out;
    // A log target of "main" belongs to the main card and yields no key here. The four selections
    // are independent, so up to four keys can come back.
    if (model_ && model_->logTarget() && *model_->logTarget() != "main") out.push_back("sub-" + *model_->logTarget());
    if (selectedExternal_) out.push_back("ext-" + *selectedExternal_);
    if (selectedPeer_) out.push_back("peer-" + *selectedPeer_);
    if (selectedProc_) out.push_back("proc-" + *selectedProc_);
    return out;
}

namespace {
// With "a" selected, tapping "b" moves the selection to "b", and tapping "b" again clears it.
void toggle(std::optional<std::string>& selection, const std::string& id) {
    if (selection && *selection == id)
        selection.reset();
    else
        selection = id;
}
}  // namespace

void AgentTreeCards::tap(const std::string& key) {
    auto parsed = parseCardKey(key);
    if (!parsed || !model_) return;
    const auto& [kind, id] = *parsed;
    switch (kind) {
        case TreeCard::Kind::subagent: {
            // Toggles a copy and writes it back through the setter; the refresh comes last so that
            // it runs with the new target in place.
            std::optional<std::string> target = model_->logTarget();
            toggle(target, id);
            model_->setLogTarget(target);
            model_->refresh();
            break;
        }
        case TreeCard::Kind::external: toggle(selectedExternal_, id); break;
        case TreeCard::Kind::peer: toggle(selectedPeer_, id); break;
        case TreeCard::Kind::proc: toggle(selectedProc_, id); break;
    }
    Q_EMIT selectionChanged();
}

void AgentTreeCards::dismiss(const std::string& key) {
    auto parsed = parseCardKey(key);
    if (!parsed || !model_) return;
    const auto& [kind, id] = *parsed;
    switch (kind) {
        case TreeCard::Kind::subagent: model_->dismissSubagent(id); break;
        case TreeCard::Kind::external: model_->dismissExternal(id); break;
        case TreeCard::Kind::peer: model_->dismissPeer(id); break;
        case TreeCard::Kind::proc: model_->dismissProc(id); break;
    }
}

void AgentTreeCards::popoverClosed(const std::string& key) {
    auto parsed = parseCardKey(key);
    if (!parsed || !model_) return;
    const auto& [kind, id] = *parsed;
    // Clears only a selection that still names this card, so a close that comes after another card
    // of the kind was picked leaves the newer choice alone.
    auto clear = [&id](std::optional<std::string>& selection) {
        if (selection && *selection == id) selection.reset();
    };
    switch (kind) {
        case TreeCard::Kind::subagent:
            if (model_->logTarget() && *model_->logTarget() == id) model_->setLogTarget(std::nullopt);
            break;
        case TreeCard::Kind::external: clear(selectedExternal_); break;
        case TreeCard::Kind::peer: clear(selectedPeer_); break;
        case TreeCard::Kind::proc: clear(selectedProc_); break;
    }
    Q_EMIT selectionChanged();
}

void AgentTreeCards::requestStop(const std::string& procId) {
    if (!model_) return;
    for (const auto& p : model_->procs()) {
        if (p.id != procId) continue;
        // Happens only once the record is found: an unknown id leaves the selection as it was and
        // emits nothing.
        selectedProc_.reset();
        confirmingStopProc_ = p;
        Q_EMIT selectionChanged();
        return;
    }
}

std::optional<ProcessCardScan::StopOutcome> AgentTreeCards::answerStop(bool stop) {
    // Moving out of an optional leaves it engaged with a moved-from value, so the reset is what
    // really ends the confirmation. It is cleared before the model acts. The outcome stays empty
    // when the answer is no, nothing was pending or the model is gone.
    auto copy = std::move(confirmingStopProc_);
    confirmingStopProc_.reset();
    std::optional<ProcessCardScan::StopOutcome> outcome;
    if (stop && copy && model_) outcome = model_->stop(*copy);
    Q_EMIT selectionChanged();
    return outcome;
}

std::vector<AgentTreeCards::Time> AgentTreeCards::arrivals(const std::string& key,
                                                           const std::map<std::string, std::string>& owners) const {
    std::vector<Time> out;
    if (!model_) return out;
    for (const auto& [cardKey, at] : model_->returnPulses()) {
        // A pulse that started at 10 s from a card owned by "sub-a" counts for "sub-a" at 11 s.
        // With no owner entry it counts for "main", so the default empty map sends all pulses
        // there.
        auto owner = owners.find(cardKey);
        const std::string receiver = owner == owners.end() ? "main" : owner->second;
        if (receiver == key) out.push_back(at + pulseTravel);
    }
    return out;
}

}  // namespace tarnwick
