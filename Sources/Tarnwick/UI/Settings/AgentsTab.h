#pragma once
// The agents page: each coding agent's hook connection with a button that
// connects or disconnects it, the agent pane CLI and codex app-server
// switches, how Claude Code treats messages from the user's other sessions
// (a key of Claude's own settings file), closing finished tree cards, and
// the model routing card. The hook status and whether Claude's settings
// file can be edited are read again each time the page is shown and after
// every button. Main thread.

#include <utility>
#include <vector>

#include <QWidget>

#include "Tarnwick/Core/AgentConfig/HookInstaller.h"
#include "Tarnwick/Core/Settings/SettingsModel.h"

class QLabel;
class QPushButton;

namespace tarnwick {

class AgentServices;
class SettingsRow;

class AgentsTab : public QWidget {
    Q_OBJECT
public:
    using Agent = HookInstaller::Agent;
    AgentsTab(SettingsModel& model, AgentServices& services, QWidget* parent = nullptr);

    const HookInstaller::Status& status() const { return status_; }
    bool claudeWritable() const { return claudeWritable_; }
    // "connected", "notConnected" or "notFound".
    static QString statusName(bool detected, bool installed);
    // Connects an agent that is not connected, else disconnects it.
    void toggle(Agent agent);
    QString inboundSubtitle() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct AgentRow {
        Agent agent;
        class StatusDot* dot = nullptr;
        QLabel* text = nullptr;
        QPushButton* button = nullptr;
        SettingsRow* row = nullptr;
    };
    QWidget* agentRow(const QString& name, Agent agent);
    QWidget* crossSessionCard();
    void refresh();
    void updateRows();
    std::pair<bool, bool> flags(Agent agent) const;

    SettingsModel& model_;
    AgentServices& services_;
    HookInstaller::Status status_;
    bool claudeWritable_ = false;
    std::vector<AgentRow> rows_;
    SettingsRow* inboundRow_ = nullptr;
};

}  // namespace tarnwick
