#pragma once
// The detail popovers of the tree's cards: a process's command with its
// Stop button, a call to another agent (request and reply), a peer session's
// messages and a card's log. Contents are rebuilt from the records; every
// text from an agent's files is shown as plain text. `TreePopover` is the
// frame: a popup under the card that reports when the user closed it
// (a click outside, Escape). Main thread.

#include <functional>
#include <string>
#include <vector>

#include <QFrame>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

class QPushButton;

namespace tarnwick {

struct PopoverCaps {
    static constexpr int prompt = 140;
    static constexpr int reply = 260;
    static constexpr int command = 300;
    static constexpr int log = 300;
    static constexpr int peer = 360;
};

// `onStop` runs when the Stop button (shown only where a stop is offered)
// is pressed.
QWidget* procPopover(const AgentTreeModel::ChildProc& proc, bool modelEnded, AgentTreeRecords::Time now,
                     std::function<void()> onStop);
QWidget* externalPopover(const AgentTreeModel::ExternalAgentCall& call);
QWidget* peerPopover(const AgentTreeModel::PeerSession& peer);
QWidget* logPopover(const std::string& title, const std::vector<AgentTreeModel::LogRow>& rows);

class TreePopover : public QFrame {
    Q_OBJECT
public:
    // Takes `content`; `key` is the card's.
    TreePopover(std::string key, QWidget* content, QWidget* parent = nullptr);
    const std::string& key() const { return key_; }
    // Below `card` (global coordinates), its left edge aligned.
    void showUnder(const QRect& card);
    // Closes without reporting a dismissal (the selection moved on).
    void closeQuietly();
    // The texts shown, in order, as drawn (labels and buttons).
    std::vector<std::string> texts() const;
    QPushButton* stopButton() const;

Q_SIGNALS:
    void dismissed(const std::string& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::string key_;
    bool quiet_ = false;
};

}  // namespace tarnwick
