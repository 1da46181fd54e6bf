#pragma once
// The status sprites of the sidebar's agent rows: one sprite view per row
// with an agent, laid over the row's icon box in the list's viewport and
// following the agent pane's presentation. Main thread.

#include <map>
#include <string>

#include <QObject>
#include <QPointer>

class QListView;

namespace tarnwick {

class AgentDotSpriteView;
class SidebarModel;

class SidebarSprites : public QObject {
    Q_OBJECT
public:
    SidebarSprites(QListView* list, SidebarModel* model);
    // Places, makes or drops the sprites after the rows or their places
    // changed (coalesced to the next turn of the event loop).
    void scheduleSync();
    void sync();
    AgentDotSpriteView* sprite(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListView* list_;
    SidebarModel* model_;
    std::map<int, QPointer<AgentDotSpriteView>> sprites_;
    bool pending_ = false;
};

}  // namespace tarnwick
