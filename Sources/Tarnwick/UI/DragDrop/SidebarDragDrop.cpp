/*
 * Makes sidebar rows draggable and turns drops on the sidebar into moves of panes, tabs and
 * groups, within a window or between windows. An event filter on the list's viewport sees the
 * whole exchange: a press is remembered, a long enough move starts a drag carrying a text payload,
 * and drag events over the list are mapped to a row or a gap between rows. That proposal is
 * checked against the rows and tabs as they are now, shown as a thin bar, and on drop checked
 * again and carried out by the window's controller. Payloads hold only ids, so each step looks the
 * dragged object up afresh.
 */
#include "Tarnwick/UI/DragDrop/SidebarDragDrop.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/DragDrop/DragUX.h"
#include "Tarnwick/UI/DragDrop/PaneDragDrop.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Window/WindowRegistry.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;
using sidebar::Row;

namespace {

const QColor indicatorColour(10, 132, 255);

// Copies a window's tabs into plain ids and groups for the drop rules. Slots and panes keep the
// controller's order, so an index the rules return can be used directly on sessions() and on a
// session's panes.
dnd::TabSlots tabSlotsOf(const TerminalWindowController& controller) {
    dnd::TabSlots out;
    for (const auto& s : controller.sessions()) {
        dnd::TabSlot slot{s->dragID, s->group, {}};
        for (const auto& p : s->panes) slot.panes.push_back(p->dragID());
        out.push_back(std::move(slot));
    }
    return out;
}

// Guarantees that the caller's own window is in the result, at the front when the registry doesn't
// list it. resolve() relies on this to find its own index.
registry::Windows windowsWith(TerminalWindowController* self) {
    registry::Windows windows = registry::openWindows();
    if (std::find(windows.begin(), windows.end(), self) == windows.end()) windows.insert(windows.begin(), self);
    return windows;
}

}  // namespace

// Draws the row's snapshot as a card at 96% of its size, centred in an image padded on every side.
// For a 200 by 40 row the card is 192 by 38.4, starting 4 and 0.8 pixels inside the padding, which
// leaves room for the shadow.
QImage liftedDragImage(const QImage& snapshot, QSize size, bool lightTheme) {
    const int pad = dnd::cardPad;
    QImage image(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(pad + 0.02 * size.width(), pad + 0.02 * size.height(), 0.96 * size.width(), 0.96 * size.height());
    static const LiftedCardLook look{6, 10, 28, 10, 0.5, QColor::fromRgbF(0.12f, 0.12f, 0.13f), 0.208f, 0.16f};
    paintLiftedCard(p, card, snapshot, look, lightTheme);
    return image;
}

SidebarDragDrop::SidebarDragDrop(TerminalWindowController& controller, SidebarListView* list)
    : QObject(list), controller_(&controller), list_(list) {
    // Blocks until the drag ends, since exec runs its own event loop. startDrag goes through this
    // member instead of calling exec itself.
    runDrag = [](QDrag& drag) { return drag.exec(Qt::MoveAction); };
    // A child of the viewport, so its geometry uses the same coordinates as visualRect and
    // indexAt. Mouse events pass through it to the rows beneath.
    indicator_ = new QWidget(list->viewport());
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator_->setAutoFillBackground(true);
    QPalette palette = indicator_->palette();
    palette.setColor(QPalette::Window, indicatorColour);
    indicator_->setPalette(palette);
    indicator_->hide();
}

// The list owns the new object through its QObject parent, so nothing here deletes it. Drops and
// the filter are set on the viewport, the only widget eventFilter responds to.
void SidebarDragDrop::install(TerminalWindowController& controller, SidebarListView* list) {
    auto* dnd = new SidebarDragDrop(controller, list);
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(dnd);
}

void installSidebarDragDrop(TerminalWindowController& controller, SidebarListView* list) {
    SidebarDragDrop::install(controller, list);
}

// Finds what the payload's id refers to across the open windows. Both callers check controller_
// for null first.
dnd::Dragged SidebarDragDrop::resolve(const std::string& payload) const {
    const registry::Windows windows = windowsWith(controller_);
    std::vector<dnd::TabSlots> all;
    std::size_t self = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i] == controller_) self = i;
        all.push_back(tabSlotsOf(*windows[i]));
    }
    // The addresses are taken only once `all` is complete: a push_back can reallocate the vector
    // and would leave earlier pointers dangling.
    std::vector<const dnd::TabSlots*> pointers;
    for (const auto& s : all) pointers.push_back(&s);
    return dnd::resolveDragged(dnd::parsePayload(payload), pointers, self);
}

// Splits a row into a top quarter (the gap above), a bottom quarter (the gap below) and a middle
// (the row itself). For a row 24 high with its top at 48, the quarter is 6: y below 54 gives the
// gap above, y over 65 gives the gap of the next row, and 54 to 65 means on the row. A point on no
// row gives the gap after the last one. The quarter is at least 1, even for very low rows.
dnd::Proposal SidebarDragDrop::proposalAt(QPoint pos) const {
    const int count = list_->model() ? list_->model()->rowCount() : 0;
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid()) return {count, true};
    const QRect r = list_->visualRect(index);
    const int quarter = std::max(1, r.height() / 4);
    if (pos.y() < r.top() + quarter) return {index.row(), true};
    if (pos.y() > r.bottom() - quarter) return {index.row() + 1, true};
    return {index.row(), false};
}

bool SidebarDragDrop::validate(const std::string& payload, dnd::Proposal proposal) const {
    if (!controller_) return false;
    const dnd::Dragged dragged = resolve(payload);
    // Only pane payloads name a single pane. For a tab or group it stays null, and noop then
    // answers false, so the check for drops that change nothing applies to panes alone.
    Pane* pane = (dragged.kind == dnd::Payload::Kind::pane || dragged.kind == dnd::Payload::Kind::panePosition)
                     ? controller_->resolvePane(payload)
                     : nullptr;
    const auto& sessions = controller_->sessions();
    auto noop = [pane, &sessions](int tab, int index, PaneDropEdge edge) {
        if (!pane) return false;
        return paneDropIsNoop(*pane, *sessions[static_cast<std::size_t>(tab)]->panes[static_cast<std::size_t>(index)],
                              dnd::DropZone::at(edge));
    };
    return dnd::validateDrop(controller_->sidebarRows(), tabSlotsOf(*controller_), dragged, proposal, noop);
}

bool SidebarDragDrop::perform(const std::string& payload, dnd::Proposal proposal) {
    if (!controller_) return false;
    TerminalWindowController& c = *controller_;
    // Row, tab and pane indices in the action describe the state at this moment. The cases turn
    // them into pointers before changing anything, or pass them on in a single call, because a
    // move can shift them.
    const dnd::DropAction action = dnd::acceptDrop(c.sidebarRows(), tabSlotsOf(c), resolve(payload), proposal);
    const dnd::Payload parsed = dnd::parsePayload(payload);
    const registry::Windows windows = windowsWith(controller_);
    // Null for an index outside the tab list, so the cases below can refuse instead of reading
    // past the end.
    auto tabAt = [&c](int i) -> Session* {
        return i >= 0 && i < static_cast<int>(c.sessions().size()) ? c.sessions()[static_cast<std::size_t>(i)].get()
                                                                   : nullptr;
    };
    // Searches this window first and then all windows.
    auto draggedTab = [&]() -> Session* {
        if (Session* own = registry::findSession({&c}, parsed.id)) return own;
        return registry::findSession(windows, parsed.id);
    };
    using K = dnd::DropAction::Kind;
    switch (action.kind) {
        case K::none: return false;
        case K::moveGroup: c.moveGroup(*action.group, action.gap); return true;
        case K::adoptGroup: {
            const auto found = registry::findGroup(windows, parsed.id);
            // Adopting is for groups from another window; a group already here is refused.
            if (!found || found->controller == &c) return false;
            c.adoptGroup(found->members, action.gap);
            return true;
        }
        case K::stackTab: {
            Session* dragged = draggedTab();
            Session* target = tabAt(action.targetTab);
            if (!dragged || !target || dragged == target) return false;
            c.stackTab(*dragged, *target);
            return true;
        }
        case K::moveSession: c.moveSession(action.fromTab, action.gap, action.group); return true;
        case K::adoptSession: {
            Session* dragged = draggedTab();
            if (!dragged || dragged->controller == &c) return false;
            c.adoptSession(*dragged, action.gap, action.group);
            return true;
        }
        case K::moveTabPanes: {
            Session* dragged = draggedTab();
            QPointer<Session> target = tabAt(action.targetTab);
            if (!dragged || !target) return false;
            // The pane list is copied before the first move, as movePane may change dragged->panes
            // while the loop runs. The guarded pointers are tested before every move, so a pane,
            // target or anchor destroyed by an earlier one ends up skipped.
            QPointer<Pane> anchor = target->panes[static_cast<std::size_t>(action.targetPane)].get();
            std::vector<QPointer<Pane>> panes;
            for (const auto& p : dragged->panes) panes.emplace_back(p.get());
            for (const auto& p : panes)
                if (p && target && anchor) c.movePane(*p, *target, action.edge, anchor);
            return true;
        }
        case K::adoptPaneAsNewSession: {
            Pane* pane = c.resolvePane(payload);
            if (!pane) return false;
            c.adoptPaneAsNewSession(*pane, action.gap, action.group);
            return true;
        }
        case K::movePane: {
            Pane* pane = c.resolvePane(payload);
            Session* target = tabAt(action.targetTab);
            if (!pane || !target) return false;
            // A negative targetPane means the tab as a whole: without an anchor no edge is passed
            // either.
            Pane* anchor =
                action.targetPane >= 0 ? target->panes[static_cast<std::size_t>(action.targetPane)].get() : nullptr;
            c.movePane(*pane, *target, anchor ? action.edge : std::nullopt, anchor);
            return true;
        }
    }
    return false;
}

void SidebarDragDrop::showIndicator(std::optional<dnd::Proposal> proposal) {
    if (!proposal) {
        indicator_->hide();
        return;
    }
    const int count = list_->model() ? list_->model()->rowCount() : 0;
    const int width = list_->viewport()->width();
    // The bar for a gap is 2 pixels high and straddles the boundary: a row with its top at 48 gets
    // it on 47 and 48. The gap after the last row uses bottom() + 1, as QRect's bottom is the last
    // pixel inside. In an empty list, or at the very top, it is clamped to 0.
    if (proposal->above) {
        int y = 0;
        if (proposal->row < count)
            y = list_->visualRect(list_->model()->index(proposal->row, 0)).top();
        else if (count > 0)
            y = list_->visualRect(list_->model()->index(count - 1, 0)).bottom() + 1;
        indicator_->setGeometry(8, std::max(0, y - 1), width - 16, 2);
    } else {
        // For a drop on a row, the bar covers the row's last two pixel lines, inset by 4 on both
        // sides.
        const QRect r = list_->visualRect(list_->model()->index(proposal->row, 0));
        indicator_->setGeometry(r.left() + 4, r.bottom() - 1, r.width() - 8, 2);
    }
    indicator_->raise();
    indicator_->show();
}

void SidebarDragDrop::dimDraggedRows(int row, const std::string& payload) {
    if (!controller_) return;
    const std::vector<int> rows =
        dnd::dimmedDragRows(controller_->sidebarRows(), tabSlotsOf(*controller_), row, dnd::parsePayload(payload));
    // Only rows on screen now fade; rows scrolled into view later draw as usual.
    const QRect visible = list_->viewport()->rect();
    std::vector<int> shown;
    for (int r : rows)
        if (list_->visualRect(list_->model()->index(r, 0)).intersects(visible)) shown.push_back(r);
    list_->sidebarModel()->setDimmedRows(std::move(shown));
}

void SidebarDragDrop::restoreDimmedRows() { list_->sidebarModel()->clearDimmedRows(); }

void SidebarDragDrop::startDrag(int row) {
    if (!controller_) return;
    const auto& rows = controller_->sidebarRows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    const Row& r = rows[static_cast<std::size_t>(row)];
    const auto& sessions = controller_->sessions();
    std::string payload;
    if (r.kind == Row::Kind::group && r.group) {
        payload = dnd::groupPayload(r.group->id);
    } else if (r.tab >= 0 && r.tab < static_cast<int>(sessions.size())) {
        const Session& tab = *sessions[static_cast<std::size_t>(r.tab)];
        if (r.kind == Row::Kind::tab)
            payload = dnd::tabPayload(tab.dragID);
        else if (r.pane >= 0 && r.pane < static_cast<int>(tab.panes.size()))
            payload = dnd::panePayload(tab.panes[static_cast<std::size_t>(r.pane)]->dragID());
    }
    // A row whose tab or pane index is out of range yields no payload and starts no drag.
    if (payload.empty()) return;

    auto* drag = new QDrag(list_);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(dnd::rowMimeType), QByteArray::fromStdString(payload));
    drag->setMimeData(mime);
    const QRect rect = list_->visualRect(list_->model()->index(row, 0));
    // Grabbed before dimDraggedRows below, so the card shows the row at full strength.
    const QImage snapshot = list_->viewport()->grab(rect).toImage();
    drag->setPixmap(QPixmap::fromImage(liftedDragImage(snapshot, rect.size(), ThemeStore::shared().theme().isLight)));
    // Keeps the card under the pointer where it was grabbed: the press position within the row,
    // shifted by the card's padding.
    if (pressAt_) drag->setHotSpot(*pressAt_ - rect.topLeft() + QPoint(dnd::cardPad, dnd::cardPad));
    dimDraggedRows(row, payload);
    // The list, and this object with it, can be destroyed while the drag's event loop runs, so the
    // callback and the code after runDrag test this pointer before touching members.
    QPointer<SidebarDragDrop> self(this);
    DragUX::shared().begin(drag, payload, [self] {
        if (self && self->controller_) self->restoreDimmedRows();
    });
    QPointer<QDrag> running(drag);
    const Qt::DropAction result = runDrag(*drag);
    // Runs before the test of self, so the shared drag state is ended even when the sidebar has
    // gone. The drag is passed as null if it was deleted meanwhile.
    DragUX::shared().end(running.data(), result);
    if (running) running->deleteLater();
    if (!self) return;
    restoreDimmedRows();
    showIndicator(std::nullopt);
}

bool SidebarDragDrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                pressAt_ = e->position().toPoint();
                // A press on empty space gives row -1, which the move case below takes as nothing
                // to drag. Returning false leaves the click to the list.
                pressRow_ = list_->indexAt(*pressAt_).row();
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both axes: with a threshold of 10, moving 6 across and 4
            // down is enough.
            if (pressAt_ && pressRow_ >= 0 && (e->buttons() & Qt::LeftButton) &&
                (e->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
                // Cleared before the drag, so one press starts at most one. pressAt_ is kept until
                // startDrag returns, because the hot spot is computed from it.
                const int row = std::exchange(pressRow_, -1);
                startDrag(row);
                pressAt_.reset();
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            pressAt_.reset();
            pressRow_ = -1;
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            const auto payload = ownDragPayload(*e);
            const dnd::Proposal proposal = proposalAt(e->position().toPoint());
            if (payload && validate(*payload, proposal)) {
                showIndicator(proposal);
                e->setDropAction(Qt::MoveAction);
                // A drag with no payload from this process falls through to the last branch and is
                // ignored on enter and move alike.
                e->accept();
            } else if (payload && event->type() == QEvent::DragEnter) {
                showIndicator(std::nullopt);
                e->setDropAction(Qt::MoveAction);
                e->accept();  // later moves arrive; this spot is refused at the drop
            } else {
                showIndicator(std::nullopt);
                e->ignore();
            }
            return true;
        }
        case QEvent::DragLeave: showIndicator(std::nullopt); return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            showIndicator(std::nullopt);
            const auto payload = ownDragPayload(*e);
            const dnd::Proposal proposal = proposalAt(e->position().toPoint());
            // Validated again because the rows may have changed since the last move, and because
            // an accepted enter doesn't mean the spot was valid. perform runs only if that passes,
            // and its own refusal also leaves the event ignored.
            const bool done = payload && validate(*payload, proposal) && perform(*payload, proposal);
            if (done) {
                TWDebugLog::log("sidebar: drop " + *payload + " row=" + std::to_string(proposal.row) +
                                (proposal.above ? " above" : " on"));
                e->setDropAction(Qt::MoveAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace tarnwick
