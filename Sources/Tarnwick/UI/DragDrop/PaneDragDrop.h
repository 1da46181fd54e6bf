#pragma once
// Panes dragged by their headers and dropped on other panes: the header's
// drag (a private-type payload, a card following the pointer, a tear-off
// when dropped outside every window) and each pane container's drop target
// (the zone highlight, the refusal of drops that change nothing, the move).
// Only drags started by this process are accepted. Main thread.

#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "Tarnwick/UI/DragDrop/DropZones.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneDragStart.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

class QDropEvent;
class QMimeData;
class QPainter;
class QVariantAnimation;
class QWidget;

namespace tarnwick {

class PaneContainerView;
class PaneHeaderView;

// How a lifted card is drawn: corner radius, a soft shadow of stacked
// translucent layers below it, the fill behind the snapshot and a hairline
// border whose alpha depends on the theme.
struct LiftedCardLook {
    double radius;
    double shadowOffset;
    double shadowSpread;
    int shadowLayers;
    double shadowAlpha;
    QColor fill;
    float borderAlphaLight;
    float borderAlphaDark;
};
void paintLiftedCard(QPainter& painter, const QRectF& card, const QImage& snapshot, const LiftedCardLook& look,
                     bool lightTheme);

// The card shown under the pointer: the snapshot, rounded and shadowed, in
// an image `dnd::cardPad` larger on every side.
QImage paneCardDragImage(const QImage& snapshot, QSizeF size, bool lightTheme);
// True when dropping `dragged` on that zone of `target` changes nothing.
bool paneDropIsNoop(const TerminalWindowController::Pane& dragged, const TerminalWindowController::Pane& target,
                    dnd::DropZone zone);
// The payload of a drag from this process, or none (another program's drag,
// or no payload).
std::optional<std::string> ownDragPayload(const QDropEvent& event);

// The drop target of one pane container (an event filter on it).
class PaneDropTarget : public QObject {
    Q_OBJECT
public:
    static void attach(PaneContainerView* container);
    std::optional<dnd::DropZone> currentZone() const { return current_; }
    static PaneDropTarget* of(const PaneContainerView* container);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PaneDropTarget(PaneContainerView* container);
    std::vector<TerminalWindowController::Pane*> draggedPanes(const std::string& payload) const;
    // The hover rule: the zone shown, or none when the drop is refused.
    std::optional<dnd::DropZone> hover(QDropEvent& event);
    bool perform(QDropEvent& event);
    void show(dnd::DropZone zone, int paneCount);
    void hideOverlay();

    PaneContainerView* container_;
    QWidget* overlay_ = nullptr;
    QWidget* seam_ = nullptr;
    std::vector<QWidget*> guides_;
    std::optional<dnd::DropZone> current_;
    QPointer<QVariantAnimation> glide_;
};

}  // namespace tarnwick
