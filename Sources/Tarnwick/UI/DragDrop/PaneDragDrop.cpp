#include "Tarnwick/UI/DragDrop/PaneDragDrop.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Controls/ColorAlpha.h"
#include "Tarnwick/UI/DragDrop/DragPayload.h"
#include "Tarnwick/UI/DragDrop/DragUX.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Window/WindowRegistry.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;

namespace {

// The containers' shared accent.
const QColor accent(10, 132, 255);
constexpr double overlayFillAlpha = 0.14;
constexpr double draggedPaneOpacity = 0.4;

QRect toQRect(const dnd::Rect& r) { return QRectF(r.x, r.y, r.width, r.height).toAlignedRect(); }

// The highlight: a translucent accent fill with a border.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    double borderWidth = 1, borderAlpha = 0.42, radius = 4;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
        p.setPen(QPen(withAlpha(accent, borderAlpha), borderWidth));
        p.setBrush(withAlpha(accent, overlayFillAlpha));
        p.drawRoundedRect(r, radius, radius);
    }
};

// The seam and the guides: solid accent lines.
class AccentLine : public QWidget {
public:
    explicit AccentLine(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), accent); }
};

// Dims the dragged pane's card while its drag lasts.
class DragDim : public QWidget {
public:
    explicit DragDim(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), withAlpha(CanvasView::background, 1 - draggedPaneOpacity));
    }
};

dnd::Rect lerp(const QRect& a, const dnd::Rect& b, double t) {
    return {a.x() + (b.x - a.x()) * t, a.y() + (b.y - a.y()) * t, a.width() + (b.width - a.width()) * t,
            a.height() + (b.height - a.height()) * t};
}

std::string zoneName(dnd::DropZone z) {
    if (!z.edge) return "center";
    switch (*z.edge) {
        case PaneDropEdge::left: return "left";
        case PaneDropEdge::right: return "right";
        case PaneDropEdge::top: return "top";
        case PaneDropEdge::bottom: return "bottom";
    }
    return "?";
}

std::string pointText(QPointF p) { return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")"; }

bool insideAnyWindow(QPoint screenPoint) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::ToolTip && w->frameGeometry().contains(screenPoint)) return true;
    return false;
}

}  // namespace

void paintLiftedCard(QPainter& p, const QRectF& card, const QImage& snapshot, const LiftedCardLook& look,
                     bool lightTheme) {
    p.setPen(Qt::NoPen);
    for (int i = look.shadowLayers; i >= 1; --i) {
        const double spread = look.shadowSpread * i / look.shadowLayers / 2;
        p.setBrush(QColor(0, 0, 0, static_cast<int>(look.shadowAlpha * 255 / look.shadowLayers)));
        p.drawRoundedRect(card.translated(0, look.shadowOffset).adjusted(-spread, -spread, spread, spread),
                          look.radius + spread, look.radius + spread);
    }
    QPainterPath path;
    path.addRoundedRect(card, look.radius, look.radius);
    p.fillPath(path, look.fill);
    p.save();
    p.setClipPath(path);
    p.drawImage(card, snapshot);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(
        lightTheme ? QColor::fromRgbF(0, 0, 0, look.borderAlphaLight) : QColor::fromRgbF(1, 1, 1, look.borderAlphaDark),
        0.5));
    p.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), look.radius, look.radius);
}

QImage paneCardDragImage(const QImage& snapshot, QSizeF size, bool lightTheme) {
    const int pad = dnd::cardPad;
    QImage image(QSize(static_cast<int>(std::ceil(size.width())) + 2 * pad,
                       static_cast<int>(std::ceil(size.height())) + 2 * pad),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card(pad, pad, size.width(), size.height());
    static const LiftedCardLook look{8, 14, 36, 12, 0.56, QColor::fromRgbF(0.043f, 0.043f, 0.051f), 0.234f, 0.18f};
    paintLiftedCard(p, card, snapshot, look, lightTheme);
    return image;
}

std::optional<std::string> ownDragPayload(const QDropEvent& event) {
    // Another program could offer the type and move or tear off panes: only
    // drags this process started carry a source.
    if (!event.source()) return std::nullopt;
    const QMimeData* mime = event.mimeData();
    const QString type = QString::fromLatin1(dnd::rowMimeType);
    if (!mime || !mime->hasFormat(type)) return std::nullopt;
    return mime->data(type).toStdString();
}

bool paneDropIsNoop(const Pane& dragged, const Pane& target, dnd::DropZone zone) {
    dnd::Placement at;
    at.sameTab = dragged.session().data() == target.session().data();
    PaneContainerView* d = dragged.container();
    PaneContainerView* t = target.container();
    auto* split = t ? qobject_cast<PaneSplitView*>(t->parentWidget()) : nullptr;
    if (split && d && d->parentWidget() == split) {
        at.sameSplit = true;
        at.sideBySide = split->isVertical();
        at.draggedIndex = split->indexOf(d);
        at.targetIndex = split->indexOf(t);
    }
    return dnd::dropIsNoop(at, zone);
}

void startPaneDrag(PaneHeaderView& header) {
    QPointer<Pane> pane = header.pane;
    if (!pane || !pane->container()) return;
    QPointer<PaneContainerView> container = pane->container();
    const std::string payload = dnd::panePayload(pane->dragID());

    auto* drag = new QDrag(&header);
    auto* mime = new QMimeData;
    // The private type only: as text an "id:…" would be typed into editors
    // and other terminals.
    mime->setData(QString::fromLatin1(dnd::rowMimeType), QByteArray::fromStdString(payload));
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap());

    const QImage snapshot = container->grab().toImage();
    const dnd::Size card = dnd::cardSize(container->width(), container->height());
    const QImage image =
        paneCardDragImage(snapshot, QSizeF(card.width, card.height), ThemeStore::shared().theme().isLight);

    QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    QPointer<QWidget> dim = new DragDim(container);
    DragUX::shared().begin(drag, payload, [dim] {
        QGuiApplication::restoreOverrideCursor();
        if (dim) dim->deleteLater();
    });
    DragUX::shared().showCard(image);

    QPointer<QDrag> running(drag);
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    const QPoint endPoint = QCursor::pos();
    // Tracking always ends here, whatever the button state said.
    const bool handled = DragUX::shared().end(running.data(), result);
    if (running) running->deleteLater();
    if (handled || result != Qt::IgnoreAction || !pane) return;
    if (insideAnyWindow(endPoint)) return;  // a window that refused the drop
    WindowHost* delegate = WindowHost::shared();
    if (!delegate) return;
    TWDebugLog::log("drag: tear-off " + payload);
    if (TerminalWindowController* target =
            registry::tearOffController(*pane, [delegate] { return delegate->makeTearOffWindow(); }))
        registry::showAt(*target, endPoint);
}

// --- Drop target

PaneDropTarget::PaneDropTarget(PaneContainerView* container) : QObject(container), container_(container) {
    overlay_ = new DropOverlay(container);
    seam_ = new AccentLine(container);
    for (int i = 0; i < dnd::guideViews; ++i) guides_.push_back(new AccentLine(container));
}

void PaneDropTarget::attach(PaneContainerView* container) {
    container->setAcceptDrops(true);
    container->installEventFilter(new PaneDropTarget(container));
}

void attachPaneDropTarget(PaneContainerView* container) { PaneDropTarget::attach(container); }

PaneDropTarget* PaneDropTarget::of(const PaneContainerView* container) {
    return container ? container->findChild<PaneDropTarget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

std::vector<Pane*> PaneDropTarget::draggedPanes(const std::string& payload) const {
    Pane* own = container_->pane;
    Session* tab = own ? own->session().data() : nullptr;
    TerminalWindowController* controller = tab ? tab->controller.data() : nullptr;
    if (!controller) return {};
    const dnd::Payload parsed = dnd::parsePayload(payload);
    if (parsed.kind == dnd::Payload::Kind::group) return {};
    if (parsed.kind == dnd::Payload::Kind::tab) {
        Session* dragged = registry::findSession({controller}, parsed.id);
        if (!dragged) dragged = registry::findSession(registry::openWindows(), parsed.id);
        if (!dragged || dragged == tab) return {};
        std::vector<Pane*> out;
        for (const auto& p : dragged->panes) out.push_back(p.get());
        return out;
    }
    if (Pane* p = controller->resolvePane(payload)) return {p};
    return {};
}

std::optional<dnd::DropZone> PaneDropTarget::hover(QDropEvent& event) {
    const auto payload = ownDragPayload(event);
    const std::vector<Pane*> panes = payload ? draggedPanes(*payload) : std::vector<Pane*>{};
    Pane* own = container_->pane;
    if (panes.empty() || !own || panes.front() == own) return std::nullopt;
    const QPointF pos = event.position();
    std::optional<dnd::Point> grabbed;
    if (const auto center = DragUX::shared().grabbedCenterOnScreen())
        grabbed = dnd::Point{double(center->x()), double(center->y())};
    const QPoint cursor = QCursor::pos();
    const dnd::Point probe = dnd::probePoint({pos.x(), pos.y()}, dnd::Point{double(cursor.x()), double(cursor.y())},
                                             grabbed, container_->width(), container_->height());
    const bool sameTab = panes.front()->session().data() == own->session().data();
    const dnd::DropZone zone =
        dnd::hoverZone(probe, {0, 0, double(container_->width()), double(container_->height())}, sameTab);
    if (panes.size() == 1 && paneDropIsNoop(*panes.front(), *own, zone)) return std::nullopt;
    if (current_ != zone)
        TWDebugLog::log("paneDrop: zone=" + zoneName(zone) + " probe=" + pointText({probe.x, probe.y}) +
                        " cursor=" + pointText(pos) + " bounds=" + std::to_string(container_->width()) + "x" +
                        std::to_string(container_->height()));
    show(zone, static_cast<int>(panes.size()));
    return zone;
}

bool PaneDropTarget::perform(QDropEvent& event) {
    const auto payload = ownDragPayload(event);
    const std::vector<Pane*> found = payload ? draggedPanes(*payload) : std::vector<Pane*>{};
    QPointer<Pane> own = container_->pane.data();
    Session* tab = own ? own->session().data() : nullptr;
    TerminalWindowController* controller = tab ? tab->controller.data() : nullptr;
    const std::optional<dnd::DropZone> zone = current_;
    hideOverlay();
    if (found.empty() || !own || found.front() == own || !controller || !zone) return false;
    std::vector<QPointer<Pane>> panes(found.begin(), found.end());
    QPointer<Session> target(tab);
    for (std::size_t i = 0; i < panes.size(); ++i) {
        if (!panes[i] || !target) continue;
        if (i == 0 && zone->edge && own)
            controller->movePane(*panes[i], *target, zone->edge, own);
        else
            controller->movePane(*panes[i], *target, std::nullopt, nullptr);
    }
    return true;
}

void PaneDropTarget::show(dnd::DropZone zone, int paneCount) {
    const bool wasHidden = overlay_->isHidden();
    const std::optional<dnd::DropZone> previous = current_;
    current_ = zone;
    const dnd::Highlight h = dnd::highlight(zone, container_->width(), container_->height(), paneCount);
    auto* overlay = static_cast<DropOverlay*>(overlay_);
    overlay->borderWidth = h.borderWidth;
    overlay->borderAlpha = h.borderAlpha;
    overlay->radius = h.cornerRadius;
    overlay_->raise();
    seam_->raise();
    for (QWidget* g : guides_) g->raise();
    seam_->setVisible(h.seam.has_value());
    if (h.seam) seam_->setGeometry(toQRect(*h.seam));
    for (std::size_t i = 0; i < guides_.size(); ++i) guides_[i]->setVisible(i < h.guides.size());
    if (glide_) glide_->stop();
    auto place = [this, h](double t, const QRect& from, const std::vector<QRect>& guidesFrom) {
        overlay_->setGeometry(toQRect(lerp(from, h.overlay, t)));
        for (std::size_t i = 0; i < h.guides.size() && i < guides_.size(); ++i)
            guides_[i]->setGeometry(
                toQRect(lerp(i < guidesFrom.size() ? guidesFrom[i] : toQRect(h.guides[i]), h.guides[i], t)));
        overlay_->update();
    };
    if (!dnd::zoneChangeGlides(previous, zone, wasHidden)) {
        place(1, overlay_->geometry(), {});
    } else {
        const QRect from = overlay_->geometry();
        std::vector<QRect> guidesFrom;
        for (QWidget* g : guides_) guidesFrom.push_back(g->geometry());
        auto* glide = new QVariantAnimation(this);
        glide->setDuration(dnd::glideMs);
        glide->setStartValue(0.0);
        glide->setEndValue(1.0);
        connect(glide, &QVariantAnimation::valueChanged, this,
                [place, from, guidesFrom](const QVariant& v) { place(v.toDouble(), from, guidesFrom); });
        glide_ = glide;
        glide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    overlay_->show();
}

void PaneDropTarget::hideOverlay() {
    if (glide_) glide_->stop();
    overlay_->hide();
    seam_->hide();
    for (QWidget* g : guides_) g->hide();
    current_.reset();
}

bool PaneDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != container_) return false;
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (hover(*e)) {
                e->setDropAction(Qt::MoveAction);
                e->accept();
            } else if (event->type() == QEvent::DragEnter && ownDragPayload(*e)) {
                // Taken, so that the moves that follow arrive here: a spot
                // that changes nothing is refused at the drop.
                hideOverlay();
                e->setDropAction(Qt::MoveAction);
                e->accept();
            } else {
                hideOverlay();
                e->ignore();
            }
            return true;
        }
        case QEvent::DragLeave: hideOverlay(); return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            if (perform(*e)) {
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
