#pragma once
// The live or ended chip in an agent tree pane's header: "Live" with a
// pulsing green dot while the agent runs, a plain faint "Ended" after.
// Follows the model's `ended` and the window palette. Main thread.

#include <QPointer>
#include <QWidget>

#include "Tarnwick/Core/Appearance/TerminalTheme.h"
#include "Tarnwick/UI/AgentTree/TreeChip.h"

namespace tarnwick {

class AgentTreeModel;

class TreeHeaderBadge : public QWidget {
    Q_OBJECT
public:
    TreeHeaderBadge(AgentTreeModel& model, UIPalette palette, QWidget* parent = nullptr);
    ~TreeHeaderBadge() override;
    void setPalette(UIPalette palette);
    // The chip for an ended or live tree in a light or dark window.
    static ChipValues chipFor(bool ended, bool lightPalette);
    const ChipValues& chip() const { return chip_.values; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshChip();
    QPointer<AgentTreeModel> model_;
    UIPalette palette_;
    TreeChip chip_;
};

}  // namespace tarnwick
