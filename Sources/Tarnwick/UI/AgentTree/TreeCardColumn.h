#pragma once
// The record cards of a tree model in one column, with their popovers and
// the stop dialog: what the test tool draws, and the pieces the canvas
// places in its own columns. Rebuilt whenever the model or a selection
// changes; a popover follows its record and closes with it. Main thread.

#include <map>
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "Tarnwick/UI/AgentTree/AgentTreeCards.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"

class QVBoxLayout;

namespace tarnwick {

class TreeCardView;

class TreeCardColumn : public QWidget {
    Q_OBJECT
public:
    TreeCardColumn(AgentTreeCards& cards, QWidget* parent = nullptr);

    void rebuild();
    TreeCardView* view(const std::string& key) const;
    std::vector<TreeCardView*> views() const;
    TreePopover* popover() const;
    QMessageBox* stopDialog() const { return dialog_; }
    QAbstractButton* dialogStopButton() const { return dialogStop_; }

    // The popover content of a card key, or null when the card is gone.
    static QWidget* popoverContent(AgentTreeCards& cards, const std::string& key, AgentTreeRecords::Time now);

private:
    void syncPopovers();
    void syncDialog();
    std::string signature(const std::string& key) const;

    AgentTreeCards& cards_;
    QVBoxLayout* column_ = nullptr;
    std::map<std::string, TreeCardView*> views_;
    std::map<std::string, QPointer<TreePopover>> popovers_;
    std::map<std::string, std::string> shown_;  // key → what its popover shows
    QPointer<QMessageBox> dialog_;
    QPointer<QAbstractButton> dialogStop_;
    bool rebuildQueued_ = false;
};

}  // namespace tarnwick
