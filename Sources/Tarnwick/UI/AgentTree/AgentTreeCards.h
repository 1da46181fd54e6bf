#pragma once
// The record cards of one tree model with the selections they share: which
// card's popover is open (the log target lives in the model; calls, peers
// and processes here) and which process the stop dialog asks about. Taps,
// dismissals and the stop go through here, so every view of the cards
// (the canvas, the test tool) behaves alike. Main thread.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/UI/AgentTree/TreeCards.h"

namespace tarnwick {

class AgentTreeCards : public QObject {
    Q_OBJECT
public:
    using Time = AgentTreeRecords::Time;
    // A return pulse travels one second along its edge before it lands.
    static constexpr std::chrono::seconds pulseTravel{1};

    explicit AgentTreeCards(AgentTreeModel& model, QObject* parent = nullptr);

    AgentTreeModel* model() const { return model_; }
    CardContext context(Time now) const;
    // Sub-agents, calls, peers, then processes, each in the model's order.
    std::vector<TreeCard> cards(Time now) const;
    std::optional<TreeCard> card(const std::string& key, Time now) const;

    const std::optional<std::string>& selectedExternal() const { return selectedExternal_; }
    const std::optional<std::string>& selectedPeer() const { return selectedPeer_; }
    const std::optional<std::string>& selectedProc() const { return selectedProc_; }
    const std::optional<AgentTreeModel::ChildProc>& confirmingStopProc() const { return confirmingStopProc_; }
    // The key of the card whose popover is open, if any ("sub-…" when a
    // sub-agent's log is shown).
    std::vector<std::string> openPopovers() const;

    // A tap on a card toggles its selection (a sub-agent's also refreshes
    // the model so its log rows are read at once).
    void tap(const std::string& key);
    // The dismiss button: the model drops the record for good.
    void dismiss(const std::string& key);
    // The popover of `key` was closed by the user.
    void popoverClosed(const std::string& key);
    // The process popover's Stop: the popover closes and the dialog asks
    // about a copy of the record as it is now.
    void requestStop(const std::string& procId);
    // The dialog's answer. Stop hands the copy, start ticks included, to the
    // model, which signals nothing unless the pid still names that process.
    std::optional<ProcessCardScan::StopOutcome> answerStop(bool stop);

    // When results land at the card `key`; `owners` maps a card key to the
    // card it returns to (absent: the main card).
    std::vector<Time> arrivals(const std::string& key, const std::map<std::string, std::string>& owners = {}) const;

Q_SIGNALS:
    // Selections or the confirmation changed.
    void selectionChanged();

private:
    QPointer<AgentTreeModel> model_;
    std::optional<std::string> selectedExternal_;
    std::optional<std::string> selectedPeer_;
    std::optional<std::string> selectedProc_;
    std::optional<AgentTreeModel::ChildProc> confirmingStopProc_;
};

// Splits "proc-12" into its kind and id; nothing for another prefix.
std::optional<std::pair<TreeCard::Kind, std::string>> parseCardKey(const std::string& key);

}  // namespace tarnwick
