#include "Tarnwick/UI/DragDrop/DragUX.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QEasingCurve>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/DragDrop/DragPayload.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"
#include "Tarnwick/UI/Window/WindowRegistry.h"

namespace tarnwick {

namespace {

// The platform's button state: on X11 the server's pointer mask, since the
// drag holds the pointer grab; elsewhere what the application last saw.
bool platformLeftButtonDown() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
        if (!reply) return false;
        const bool down = reply->mask & XCB_BUTTON_MASK_1;
        free(reply);
        return down;
    }
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

}  // namespace

DragUX& DragUX::shared() {
    static DragUX* instance = new DragUX();
    return *instance;
}

DragUX::DragUX() {
    isLeftMouseDown = platformLeftButtonDown;
    cancelDrag = [] { QDrag::cancel(); };
    liveTearOffAvailable = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    timer_.setInterval(tickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
}

void DragUX::begin(QDrag* drag, std::string payload, std::function<void()> onEnd) {
    if (tracking_) endTracking();
    if (!isLeftMouseDown()) {
        if (onEnd) onEnd();
        return;
    }
    tracking_ = true;
    onEnd_ = std::move(onEnd);
    drag_ = drag;
    payload_ = std::move(payload);
    eligible_ = liveTearOffAvailable && registry::tearOffEligible(payload_, registry::openWindows());
    outsideSince_.reset();
    buttonUpTicks_ = 0;
    live_ = nullptr;
    TWDebugLog::log("drag: begin " + payload_);
    // Without the web panes loaded there is no browser page to stop.
    if (WebPanes* web = WebPanes::loaded()) web->suspendBrowsersForDrag();
    timer_.start();
}

bool DragUX::end(QDrag* drag, Qt::DropAction action) {
    if (!tracking_ || drag != drag_) return true;
    if (!payload_.empty())
        TWDebugLog::log("drag: end " + payload_ + " operation=" + std::to_string(static_cast<int>(action)));
    const bool hadLive = static_cast<bool>(live_);
    endTracking();
    return hadLive;
}

void DragUX::endTracking() {
    timer_.stop();
    tracking_ = false;
    if (WebPanes* web = WebPanes::loaded()) web->resumeBrowsersAfterDrag();
    if (card_) card_->deleteLater();
    card_ = nullptr;
    drag_ = nullptr;
    payload_.clear();
    eligible_ = false;
    outsideSince_.reset();
    if (auto onEnd = std::exchange(onEnd_, nullptr)) onEnd();
    finishLiveWindow();
}

QRect DragUX::grownFrame(const QRect& frame, const QRect& available) {
    const int width = std::min(TerminalWindowController::defaultWidth, available.width());
    const int height = std::min(TerminalWindowController::defaultHeight, available.height());
    QRect grown(frame.center().x() - width / 2, frame.top(), width, height);
    // Kept on the screen: a smaller screen gets the whole available area.
    grown.moveLeft(std::clamp(grown.left(), available.left(), available.right() + 1 - width));
    grown.moveTop(std::clamp(grown.top(), available.top(), available.bottom() + 1 - height));
    return grown;
}

void DragUX::finishLiveWindow() {
    QPointer<TerminalWindowController> live = std::exchange(live_, nullptr);
    if (!live || !live->window() || live->sessions().empty()) return;
    QWidget* window = live->window();
    window->setMinimumSize(savedMinSize_);
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect target = grownFrame(window->geometry(), screen ? screen->availableGeometry() : QRect(0, 0, 1180, 680));
    auto* grow = new QPropertyAnimation(window, "geometry", window);
    grow->setDuration(growMs);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.32, 0.72), QPointF(0, 1), QPointF(1, 1));
    grow->setEasingCurve(curve);
    grow->setEndValue(target);
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    window->setWindowOpacity(1.0);
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    window->raise();
    window->activateWindow();
    TWDebugLog::log("drag: live window grows to " + std::to_string(target.width()) + "x" +
                    std::to_string(target.height()));
}

void DragUX::showCard(const QImage& image) {
    if (!tracking_) return;
    if (card_) card_->deleteLater();
    // A click-through tooltip window: never a drop target, never focused.
    auto* card = new PlainLabel(
        nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    card->setAttribute(Qt::WA_TranslucentBackground);
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    card->setAttribute(Qt::WA_DeleteOnClose);
    card->setPixmap(QPixmap::fromImage(image));
    card->resize(image.size() / image.devicePixelRatio());
    card_ = card;
    cardImageSize_ = card->size();
    placeCard(QCursor::pos());
    card->show();
}

void DragUX::placeCard(QPoint pointer) {
    if (!card_) return;
    // Hung just below the pointer, never under it: on X11 a window under
    // the pointer takes the drag even when it lets clicks through.
    card_->move(pointer.x() - cardImageSize_.width() / 2, pointer.y() + cardGap);
}

std::optional<QPoint> DragUX::grabbedCenterOnScreen() const {
    if (live_ && live_->window()) return live_->window()->frameGeometry().center();
    if (card_) return card_->frameGeometry().center();
    return std::nullopt;
}

bool DragUX::pointerOverWindow(QPoint pointer) const {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == card_ || !w->isVisible() || w->windowType() == Qt::ToolTip) continue;
        if (w->height() <= minWindowHeight) continue;
        const QRect near = w->frameGeometry().adjusted(-windowMargin, -windowMargin, windowMargin, windowMargin);
        if (near.contains(pointer)) return true;
    }
    return false;
}

void DragUX::step() {
    if (!tracking_) return;
    if (!drag_) {
        TWDebugLog::log("drag: expired tracking " + (payload_.empty() ? std::string("-") : payload_));
        endTracking();
        return;
    }
    if (!isLeftMouseDown()) {
        // The button is up and the drag still runs: on X11 a release that
        // comes before the drag's pointer grab never reaches it, and the drag
        // would hang until the next click. It ends where the pointer is; the
        // source's end() then finishes as for any drop outside a target.
        if (++buttonUpTicks_ == lostReleaseTicks) {
            TWDebugLog::log("drag: lost release " + (payload_.empty() ? std::string("-") : payload_));
            if (cancelDrag) cancelDrag();
        }
        return;
    }
    buttonUpTicks_ = 0;
    const QPoint pointer = QCursor::pos();
    placeCard(pointer);
    if (live_) {
        if (QWidget* window = live_->window())
            window->move(pointer.x() - window->frameGeometry().width() / 2, pointer.y() - cardLift);
        return;
    }
    if (pointerOverWindow(pointer)) {
        outsideSince_.reset();
        return;
    }
    if (!eligible_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!outsideSince_) outsideSince_ = now;
    if (now - *outsideSince_ >= outsideDelay) activateLiveTearOff(pointer);
}

void DragUX::activateLiveTearOff(QPoint pointer) {
    if (live_ || payload_.empty()) return;
    WindowHost* delegate = WindowHost::shared();
    if (!delegate) return;
    const registry::Windows windows = registry::openWindows();
    const registry::WindowMaker make = [delegate] { return delegate->makeTearOffWindow(); };
    const dnd::Payload parsed = dnd::parsePayload(payload_);
    TerminalWindowController* controller = nullptr;
    if (parsed.kind == dnd::Payload::Kind::tab) {
        if (auto* tab = registry::findSession(windows, parsed.id)) controller = registry::tearOffController(*tab, make);
    } else if (parsed.kind == dnd::Payload::Kind::pane) {
        if (auto* pane = registry::findPane(windows, parsed.id)) controller = registry::tearOffController(*pane, make);
    } else if (parsed.kind == dnd::Payload::Kind::group) {
        if (auto found = registry::findGroup(windows, parsed.id))
            controller = registry::tearOffController(found->members, make);
    }
    if (!controller || !controller->window()) return;
    TWDebugLog::log("drag: live tear-off " + payload_);
    if (card_) card_->deleteLater();
    card_ = nullptr;
    live_ = controller;
    QWidget* window = controller->window();
    savedMinSize_ = window->minimumSize();
    window->setMinimumSize(liveMinWidth, liveMinHeight);
    const int width = static_cast<int>(TerminalWindowController::defaultWidth * liveScale + 0.5);
    const int height = static_cast<int>(TerminalWindowController::defaultHeight * liveScale + 0.5);
    window->resize(width, height);
    window->move(pointer.x() - width / 2, pointer.y() - cardLift);
    window->setWindowOpacity(liveOpacity);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    window->raise();
}

}  // namespace tarnwick
