// The test driver's pointer and view-reading commands: "click" (left
// clicks delivered to the widget under a point of a pane), "redraw", "heal"
// (a layout pass), "thumb", "bandshot", "layerpng", "layerscan" and
// "viewdump". Pictures go to the driver's own folder (DriverCapture.h).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/ChromeDiagnostics.h"
#include "Tarnwick/Driver/DriverCapture.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/ViewAgentReads.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// The registry knows terminal panes only; other pane kinds are found by
// walking the windows in window, tab and layout order.
Pane* anyPaneFor(const json& request) {
    // The registry is tried first, and the walk below runs only when it has no match. The returned
    // pointer is borrowed from the session that holds the pane, so it is for use within the
    // current request.
    if (Pane* pane = paneFor(request)) return pane;
    const auto id = field::string(request, "id");
    AppDelegate* app = AppDelegate::shared();
    if (!id || !app) return nullptr;
    for (TerminalWindowController* controller : app->controllers())
        for (const auto& session : controller->sessions())
            for (const auto& pane : session->panes)
                if (pane->dragID() == *id) return pane.get();
    return nullptr;
}

std::string pointString(QPoint p) { return "{" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + "}"; }

// A widget a synthetic press would operate directly, like a button.
bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w);
}

// Starts at the widget itself and climbs its parents, so a cell's viewport or an editor inside a
// list counts. A null widget gives false, which click relies on when nothing was hit.
bool insideItemView(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView*>(w)) return true;
    return false;
}

// A point on the pane's header, 60 in from its left edge and halfway down: a header at (0, 0) that
// is 28 high gives (60, 14). Without a header child it is the middle of the container's width, 14
// down.
QPoint defaultClickPoint(const QWidget& container) {
    for (QObject* child : container.children())
        if (auto* header = qobject_cast<PaneHeaderView*>(child))
            return {header->geometry().left() + 60, header->geometry().top() + header->height() / 2};
    return {container.width() / 2, 14};
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint windowPoint, QWidget* window, bool post) {
    // The event carries one point in three coordinate systems: the target's, the window's and the
    // screen's.
    const QPointF local = target->mapFrom(window, windowPoint);
    const QPointF global = window->mapToGlobal(windowPoint);
    // This is the button state after the event, so a release reports no button held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    if (post) {
        // A posted event must be on the heap, as the event queue takes ownership and deletes it.
        // The sent event below is handled before the call returns and can live on the stack.
        QCoreApplication::postEvent(target, new QMouseEvent(type, local, QPointF(windowPoint), global, Qt::LeftButton,
                                                            buttons, Qt::NoModifier));
        return;
    }
    QMouseEvent event(type, local, QPointF(windowPoint), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

json click(const json& request) {
    Pane* pane = anyPaneFor(request);
    QWidget* container = pane ? pane->container() : nullptr;
    // A container that is its own window is not shown inside one, so it is refused like a missing
    // pane.
    QWidget* window = container && !container->isWindow() ? container->window() : nullptr;
    if (!window) return field::error("pane not found or not in window");
    const QPoint fallback = defaultClickPoint(*container);
    // The request's x and y are in the container's coordinates, and each falls back on its own
    // when absent. Fractions are cut toward zero, so 12.9 becomes 12.
    const QPoint at(static_cast<int>(field::number(request, "x").value_or(fallback.x())),
                    static_cast<int>(field::number(request, "y").value_or(fallback.y())));
    const QPoint wp = container->mapTo(window, at);
    // A point outside the window, or over no child widget, leaves this null. No events are then
    // sent, yet the reply is still ok, with "hit" null.
    QWidget* hit = window->rect().contains(wp) ? window->childAt(wp) : nullptr;
    const bool inTable = insideItemView(hit);
    // A control inside an item view is let through, since item views get the press and release
    // order below; any other control is refused with the point that was tried.
    if (hit && isControl(hit) && !inTable) {
        json refused = field::error("hit is a control (" + unqualifiedClassName(hit) + ") — direct dispatch refused");
        refused["point"] = pointString(at);
        return refused;
    }
    // A missing, zero or negative count becomes one click.
    const long long count = std::max(1LL, field::integer(request, "count").value_or(1));
    for (long long i = 1; hit && i <= count; ++i) {
        // The second press of a pair within the double-click time arrives as
        // a double-click, as the window system delivers it.
        const QEvent::Type press = i == 2 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
        if (inTable) {
            // The release is queued before the press is sent, so a press handler that runs its own
            // event loop, as a drag does, finds the release waiting and can finish. With the order
            // used for other widgets, the release would not be sent until that loop had ended.
            sendMouse(hit, QEvent::MouseButtonRelease, wp, window, true);
            sendMouse(hit, press, wp, window, false);
        } else {
            sendMouse(hit, press, wp, window, false);
            sendMouse(hit, QEvent::MouseButtonRelease, wp, window, false);
        }
    }
    return {{"ok", true},
            {"hit", hit ? json(unqualifiedClassName(hit)) : json(nullptr)},
            {"point", pointString(at)},
            {"keyWindow", window->isActiveWindow()},
            {"zoomed", pane->session() ? json(pane->session()->isZoomed()) : json(nullptr)}};
}

json redraw(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    // With "full" the view is first told to redraw everything; otherwise the repaint draws what
    // the view itself decides is needed.
    if (field::boolean(request, "full").value_or(false)) view->requestFullRedraw();
    view->update();
    // An update alone only schedules painting for later; the repaint paints before the reply goes
    // out.
    view->repaint();
    return {{"ok", true}};
}

json heal(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    QWidget* container = pane->container();
    if (QLayout* layout = container->layout()) {
        // A layout that counts as activated ignores activate(), so it is invalidated first to
        // force the geometry to be worked out again.
        layout->invalidate();
        layout->activate();
    }
    QEvent layoutRequest(QEvent::LayoutRequest);
    // Sent rather than posted, so the container handles it before the view's frame is read for the
    // reply.
    QCoreApplication::sendEvent(container, &layoutRequest);
    return {{"viewFrame", rectString(TerminalPaneBody::viewOf(*pane)->geometry())}};
}

json thumb(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    // A lent view draws elsewhere; the pane has nothing of its own to show.
    const TerminalLending& lending = pane->terminal()->lending();
    if (lending.lentOut() || lending.lentToRemote() || view->size().isEmpty()) return field::error("snapshot failed");
    const QImage image = view->grab().toImage();
    if (image.isNull()) return field::error("snapshot failed");
    const auto rows = thumbnailContentRows(*view);
    const int terminalRows = view->withTerminalState([view] { return view->getTerminal().rows(); });
    // The id can be dereferenced here because paneFor found the pane through that same field.
    json reply = drivercapture::writePng(image, "tarnwick-test-thumb-" + *field::string(request, "id") + ".png",
                                         {{"contentRows", rows ? json(*rows) : json(nullptr)},
                                          {"rows", terminalRows},
                                          {"drawDebug", view->drawDebugInfo()}});
    // Only errors starting with "write failed" keep their text; any other failure to make the
    // picture is reported as a failed snapshot.
    if (reply.contains("error") && !reply["error"].get<std::string>().starts_with("write failed"))
        return field::error("snapshot failed");
    return reply;
}

// No separate full-screen band window exists on this platform.
json bandshot(const json&) { return field::error("no band window"); }

json layerpng(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    QWidget* container = pane->container();
    // A container in a window uses that window's pixel ratio; one that is its own window uses a
    // fixed 2. At 2, a container of 300 by 200 gives an image of 600 by 400 pixels.
    const double scale = container->isWindow() ? 2.0 : container->window()->devicePixelRatioF();
    const int pw = static_cast<int>(scale * container->width());
    const int ph = static_cast<int>(scale * container->height());
    // A container with no width or height ends here, before an empty image is made.
    if (pw < 1 || ph < 1) return field::error("ctx failed");
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return field::error("ctx failed");
    // With the ratio set, the painter works in widget units, so the render fills the whole image
    // rather than its top left part.
    image.setDevicePixelRatio(scale);
    // A new image's pixels are uninitialised, so areas the container does not paint would
    // otherwise hold leftover memory.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is written out.
        QPainter painter(&image);
        container->render(&painter);
    }
    json written = drivercapture::writePng(image, "tarnwick-test-layer-" + *field::string(request, "id") + ".png");
    if (written.contains("error")) {
        const std::string text = written["error"];
        return field::error(text.starts_with("write failed") ? "write failed" : "png failed");
    }
    // The size replied is in image pixels, not widget units.
    return {{"path", written["path"]}, {"w", pw}, {"h", ph}};
}

// Scans every session of every window and lists just the tabs where at least one desync was
// counted. "repaired" repeats the flag from the request; it does not tell whether a repair took
// place.
json layerscan(const json& request) {
    const bool repair = field::boolean(request, "repair").value_or(false);
    json desyncs = json::array();
    if (AppDelegate* app = AppDelegate::shared())
        for (TerminalWindowController* controller : app->controllers())
            for (const auto& session : controller->sessions())
                if (const int n = session->scanLayerDesync(repair, "driver"); n >= 1)
                    desyncs.push_back({{"tab", TerminalWindowController::tabTitle(*session)}, {"desyncs", n}});
    return {{"desyncs", desyncs}, {"repaired", repair}};
}

// Widgets that draw through a surface of their own (a native window or a GL
// context) rather than into their parent.
bool hasOwnSurface(const QWidget& w) {
    // The two classes are matched by name, so this file needs neither their headers nor their
    // modules.
    return w.testAttribute(Qt::WA_NativeWindow) || w.inherits("QOpenGLWidget") || w.inherits("QQuickWidget");
}

json viewdump(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    QWidget* container = pane->container();
    const bool inWindow = !container->isWindow();
    QLayout* layout = container->layout();
    json subviews = json::array();
    for (QObject* object : container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Children also include objects that are not widgets, such as the layout itself, and
        // separate windows such as dialogs; neither is part of the pane's picture.
        if (!child || child->isWindow()) continue;
        // "translates" is true for a child placed by hand: the container has no layout, or the
        // layout's index for the child is negative because it does not manage it.
        json record = {{"class", unqualifiedClassName(child)},
                       {"frame", rectString(child->geometry())},
                       {"hidden", child->isHidden()},
                       {"translates", !layout || layout->indexOf(child) < 0}};
        if (hasOwnSurface(*child)) {
            record["layerFrame"] = rectString(child->geometry());
            // The same size as the frame but measured from the child's own origin, so it starts at
            // (0, 0).
            record["layerBounds"] = rectString(child->rect());
            record["layerMasks"] = true;
            record["layerHosted"] = child->parentWidget() == container;
        }
        subviews.push_back(std::move(record));
    }
    json constraints = json::array();
    auto* box = qobject_cast<QBoxLayout*>(layout);
    // One line for each layout item, such as "A p1 PaneHeaderView {{0, 0}, {300, 28}}": A for an
    // enabled layout or a dash for a disabled one, then the stretch after p, the class and the
    // frame. Without a layout the list is empty, and layouts other than box layouts report a
    // stretch of 0.
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // An item without a widget is labelled a spacer, which includes a nested layout.
        const std::string subject = item->widget() ? unqualifiedClassName(item->widget()) : std::string("spacer");
        constraints.push_back(std::string(layout->isEnabled() ? "A" : "-") + " p" +
                              std::to_string(box ? box->stretch(i) : 0) + " " + subject + " " +
                              rectString(item->geometry()));
    }
    QWidget* super = container->parentWidget();
    json screenFrame = nullptr;
    // Stays null when the container is its own window. Otherwise the origin is mapped to the
    // screen, as geometry() is relative to the parent.
    if (inWindow) screenFrame = rectString(QRect(container->mapToGlobal(QPoint(0, 0)), container->size()));
    return {{"container", rectString(container->geometry())},
            {"screenFrame", screenFrame},
            {"containerSuper", super ? "Optional(" + unqualifiedClassName(super) + ")" : std::string("nil")},
            {"inWindow", inWindow},
            {"subviews", subviews},
            {"constraints", constraints},
            {"viewFrame", rectString(TerminalPaneBody::viewOf(*pane)->geometry())},
            // Layouts here always resolve to one geometry.
            {"viewAmbiguous", false},
            {"containerAmbiguous", false},
            {"viewLentOut", pane->terminal()->lending().lentOut()}};
}

}  // namespace

void registerViewProbeCommands(TestDriver& driver) {
    driver.registerCommand("click", click);
    driver.registerCommand("redraw", redraw);
    driver.registerCommand("heal", heal);
    driver.registerCommand("thumb", thumb);
    driver.registerCommand("bandshot", bandshot);
    driver.registerCommand("layerpng", layerpng);
    driver.registerCommand("layerscan", layerscan);
    driver.registerCommand("viewdump", viewdump);
}

}  // namespace tarnwick
