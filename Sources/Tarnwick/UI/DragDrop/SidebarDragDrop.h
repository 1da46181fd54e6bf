#pragma once
// The sidebar as drag source and drop target: a row dragged out carries its
// group, tab or pane under the private type; a drop on a row or between rows
// is checked and performed by the rules of SidebarDrops.h. Only drags this
// process started are accepted. Main thread.

#include <functional>
#include <optional>

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include "Tarnwick/UI/DragDrop/SidebarDragDropInstall.h"
#include "Tarnwick/UI/DragDrop/SidebarDrops.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

class QDrag;
class QDropEvent;
class QWidget;

namespace tarnwick {

class SidebarListView;

// The image of a dragged row: the snapshot as a lifted card at 96 %, with a
// 32-point margin.
QImage liftedDragImage(const QImage& snapshot, QSize size, bool lightTheme);

class SidebarDragDrop : public QObject {
    Q_OBJECT
public:
    static void install(TerminalWindowController& controller, SidebarListView* list);

    // The proposal at a point of the list's viewport: on a row's middle,
    // else above the nearer row boundary; past the rows, above the count.
    dnd::Proposal proposalAt(QPoint viewportPos) const;
    // Whether a drag of `payload` may drop there, and the drop itself.
    bool validate(const std::string& payload, dnd::Proposal proposal) const;
    bool perform(const std::string& payload, dnd::Proposal proposal);

    // Runs a started drag to its end; `QDrag::exec` unless replaced (tests
    // drive the drag's course without a windowing system).
    std::function<Qt::DropAction(QDrag&)> runDrag;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SidebarDragDrop(TerminalWindowController& controller, SidebarListView* list);
    dnd::Dragged resolve(const std::string& payload) const;
    void startDrag(int row);
    void showIndicator(std::optional<dnd::Proposal> proposal);
    void dimDraggedRows(int row, const std::string& payload);
    void restoreDimmedRows();

    QPointer<TerminalWindowController> controller_;
    SidebarListView* list_;
    QWidget* indicator_ = nullptr;
    std::optional<QPoint> pressAt_;
    int pressRow_ = -1;
};

}  // namespace tarnwick
