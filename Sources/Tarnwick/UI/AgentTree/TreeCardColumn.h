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
#include "Tarnwick/UI/AgentTree/TreeCardPopovers.h"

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
    QMessageBox* stopDialog() const;
    QAbstractButton* dialogStopButton() const;

private:
    AgentTreeCards& cards_;
    QVBoxLayout* column_ = nullptr;
    std::map<std::string, TreeCardView*> views_;
    TreeCardPopovers* popovers_ = nullptr;
    bool rebuildQueued_ = false;
};

}  // namespace tarnwick
