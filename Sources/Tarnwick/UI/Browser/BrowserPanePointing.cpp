/*
 * Lets the user pick an element of the page, comment on it and send a written brief with a
 * screenshot to a chosen target. The overlay reports hovers and clicks, a probe script in the page
 * names the element under the point, and a click opens a popover for that element. Sending takes a
 * snapshot of the page's identity, captures the screenshot, writes both files and passes on the
 * path of the brief. Probe and screenshot answers arrive later, so sequence numbers and the pane's
 * page generation decide whether they still apply. Targets and delivery come from callbacks set
 * elsewhere: without the first no popover opens, and without the second the send ends in an error.
 */
#include "Tarnwick/UI/Browser/BrowserPanePointing.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolButton>
#include <QWheelEvent>

#include "Tarnwick/Core/AgentCLI/BrowserCommands.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/BrowserURLPolicy.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/AnnotationOverlayView.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Browser/PointingSendPopover.h"
#include "Tarnwick/UI/Browser/PopoverControls.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickCLIProto/BrowserDeviceCatalog.h"

namespace tarnwick {

namespace {

// In seconds, so hovering sends at most about 30 probes per second.
constexpr double probeInterval = 0.033;

double systemUptime() {
    // Starts at the first call, so only differences between two readings mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

QString trimmedComment(const DSCommentTextView* view) { return view ? view->toPlainText().trimmed() : QString(); }

}  // namespace

// Sets working defaults for the clock, the shot folder and the screenshot function. The overlay is
// a child of the page area, and the callbacks hold guarded pointers because they may fire after
// this object is gone.
BrowserPanePointing::BrowserPanePointing(BrowserPaneView& pane, QWidget* pageArea, QToolButton* sendButton)
    : QObject(&pane),
      uptime(systemUptime),
      pane_(pane),
      pageArea_(pageArea),
      sendButton_(sendButton),
      annotations_(new AnnotationOverlayView(pageArea)) {
    shotFolder = [] { return QString::fromStdString(base::appDataFolder() + "/browser-shots"); };
    QPointer<BrowserPanePointing> self(this);
    takeScreenshot = [self](std::function<void(std::optional<QByteArray>)> done) {
        if (!self) return;
        self->pane_.screenshotPNG(std::move(done));
    };
    annotations_->onInspectHover = [self](std::optional<QPointF> p) {
        if (self) self->inspectHover(p);
    };
    annotations_->onInspectClick = [self](QPointF p) {
        if (self) self->elementClicked(p);
    };
    annotations_->onInspectEscape = [self] {
        if (self) self->setCommentMode(false);
    };
    annotations_->onScrollWheel = [self](QWheelEvent* event) {
        if (!self || !self->pane_.webView()) return;
        // The overlay lies over the page and receives the wheel in its place. Qt WebEngine takes
        // input in the view's focus proxy, so the event goes there when one exists.
        QWidget* target = self->pane_.webView()->focusProxy();
        if (!target) target = self->pane_.webView();
        // sendEvent delivers before it returns, so a copy on the stack lives long enough.
        QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(target, &copy);
    };
    pageArea_->installEventFilter(this);
    pane_.installEventFilter(this);
    if (sendButton_)
        connect(sendButton_, &QToolButton::clicked, this, [self] {
            if (self) self->pointingSendTapped();
        });
    layoutOverlay();
    updateSendButton();
}

bool BrowserPanePointing::eventFilter(QObject* watched, QEvent* event) {
    // A child added to the page area is stacked on top, so the overlay has to be raised again or
    // it would stop getting the pointer.
    if (watched == pageArea_ && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        layoutOverlay();
    if (watched == &pane_) {
        if (event->type() == QEvent::Hide) closeSendPopovers();
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
            // Popovers are placed in screen coordinates for the window the pane was in, so a move
            // to another window closes them. The first time there is no earlier window to compare.
            if (window_ && window_ != pane_.window()) closeSendPopovers();
            window_ = pane_.window();
        }
    }
    return QObject::eventFilter(watched, event);
}

void BrowserPanePointing::layoutOverlay() {
    // Overlay and page area share their origin, so overlay points can be used as page area points
    // unchanged.
    annotations_->setGeometry(QRect(QPoint(0, 0), pageArea_->size()));
    annotations_->raise();
}

bool BrowserPanePointing::commentMode() const { return annotations_->inspectEnabled(); }

void BrowserPanePointing::pageChanged() {
    // The remembered element and its outline were measured on the previous page and would lie over
    // unrelated content.
    inspected.reset();
    if (annotations_->inspectHighlight()) annotations_->setInspectHighlight(std::nullopt);
    layoutOverlay();
}

// --- Comment mode

void BrowserPanePointing::setCommentMode(bool on) {
    // A repeated call changes nothing, so it neither closes an open popover nor moves the focus.
    if (on == annotations_->inspectEnabled()) return;
    if (!on) {
        // Switched off first: probe answers still on their way check the mode and are then
        // ignored.
        annotations_->setInspectEnabled(false);
        inspected.reset();
        inspectLastHover.reset();
        elementForSend.reset();
        closeSendPopovers();
        pane_.setPenCursorCSS(QString());
        // Focus goes back to the page only if the overlay held it, so leaving the mode does not
        // take it from another widget.
        if (annotations_->hasFocus() && pane_.webView()) pane_.webView()->setFocus();
    } else {
        annotations_->setInspectEnabled(true);
        pane_.setPenCursorCSS(QStringLiteral("crosshair"));
        layoutOverlay();
        // Key events go to the focused widget, so the overlay needs focus to hear Escape.
        if (annotations_->window() && annotations_->window()->isVisible())
            annotations_->setFocus(Qt::OtherFocusReason);
        else
            TWDebugLog::log("browser: comment mode — makeFirstResponder(overlay) failed");
    }
    // The button's tint follows the mode, so it is redrawn on both paths.
    updateSendButton();
}

void BrowserPanePointing::inspectHover(std::optional<QPointF> point) {
    inspectLastHover = point;
    if (annotations_->inspectEnabled() && point) {
        const double now = uptime();
        // Moves that come too soon are dropped, not queued. After a probe at 1.000 s, one at 1.020
        // s is skipped and one at 1.040 s is sent.
        if (now - inspectLastProbeAt < probeInterval) return;
        inspectLastProbeAt = now;
        QPointer<BrowserPanePointing> self(this);
        probeElement(*point, [self](std::optional<InspectedElement> element) {
            // The mode may have been left while the probe was running.
            if (!self || !self->commentMode()) return;
            self->inspected = element;
            if (element)
                self->annotations_->setInspectHighlight(
                    AnnotationOverlayView::Highlight{element->rect, element->label()});
            else
                self->annotations_->setInspectHighlight(std::nullopt);
        });
        return;
    }
    // Reached when the pointer has left the overlay or the mode is off.
    inspected.reset();
    // The popup takes the pointer as it opens; the pinned element keeps its outline.
    if (!point && elementForSend && e2eShownPopoverCount() > 0) return;
    if (annotations_->inspectHighlight()) annotations_->setInspectHighlight(std::nullopt);
}

void BrowserPanePointing::elementClicked(QPointF point) {
    // Clicks are ignored during a send, because a new popover would replace the one waiting for
    // the outcome.
    if (!annotations_->inspectEnabled() || isSendingPointing || !pane_.currentURLString()) return;
    // The element already outlined by the hover is used, so what was highlighted is what gets
    // sent. A fresh probe is needed only when there is none.
    if (inspected) return showElementPopover(*inspected, point);
    QPointer<BrowserPanePointing> self(this);
    probeElement(point, [self, point](std::optional<InspectedElement> element) {
        if (self && element) self->showElementPopover(*element, point);
    });
}

void BrowserPanePointing::probeElement(QPointF point, std::function<void(std::optional<InspectedElement>)> completion) {
    // Each probe makes earlier ones void. If probe 7 answers after probe 8 has started, its number
    // no longer matches and its answer is dropped.
    const int seq = ++inspectSeq;
    const int epoch = pane_.penEpoch();
    QPointer<BrowserPanePointing> self(this);
    const auto finish = [self, seq, epoch, completion](bool ok, const QString& text) {
        // A void answer does not call `completion` at all; a failed one calls it with no element.
        if (!self || self->inspectSeq != seq || self->pane_.penEpoch() != epoch) return;
        completion(ok ? pointingprobe::decode(text) : std::nullopt);
    };
    const auto script = pointingprobe::script(point.x(), point.y());
    // When no script can be made for the point, the caller hears "no element" at once, before this
    // function returns.
    if (!script) return finish(false, {});
    pane_.runJS(*script, BrowserPaneView::ScriptWorld::client,
                [finish](const BrowserPaneView::PageResult& result) { finish(result.ok, result.text); });
}

std::optional<QString> BrowserPanePointing::resolveAutoTarget(const std::vector<PointingTarget>& targets,
                                                              const std::optional<QString>& providerAuto) const {
    const BrowserWebView* view = pane_.webView();
    // The target of the last successful send is remembered on the tab's web view. It is used only
    // while it is still on offer; otherwise the provider's own suggestion stands.
    if (view && view->pointingChoiceID)
        for (const PointingTarget& t : targets)
            if (t.id == *view->pointingChoiceID) return t.id;
    return providerAuto;
}

void BrowserPanePointing::showElementPopover(const InspectedElement& element, QPointF point) {
    if (!pointingTargetsProvider) return;
    const auto [targets, providerAuto] = pointingTargetsProvider();
    const auto autoID = resolveAutoTarget(targets, providerAuto);
    // Pins the element for this popover. Closing the older popovers below leaves it in place, and
    // the hover code keeps its outline while a popover is visible.
    elementForSend = element;
    annotations_->setInspectHighlight(AnnotationOverlayView::Highlight{element.rect, element.label()});
    closeSendPopovers();

    auto* popover = new PointingSendPopover(targets, autoID, element, annotations_);
    QPointer<BrowserPanePointing> self(this);
    if (popover->targetPopup)
        connect(popover->targetPopup, QOverload<int>::of(&QComboBox::activated), this, [self] {
            if (self) self->sendPopoverTargetChanged();
        });
    // The change callback belongs to the box around the text view, so it is reached through the
    // parent widget.
    if (auto* box = popover->commentView ? qobject_cast<DSCommentBox*>(popover->commentView->parentWidget()) : nullptr)
        box->onChange = [self] {
            if (self) self->sendPopoverTargetChanged();
        };
    if (popover->sendButton) {
        connect(popover->sendButton, &QPushButton::clicked, this, &BrowserPanePointing::sendPopoverGo);
        connect(popover->cancelButton, &QPushButton::clicked, this, &BrowserPanePointing::sendPopoverCancel);
        connect(popover->copyButton, &QPushButton::clicked, this, &BrowserPanePointing::sendPopoverCopy);
        // Qt reports the main Return key and the keypad Enter as different keys, so each gets a
        // shortcut.
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            auto* shortcut = new QShortcut(QKeySequence(key), popover);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [self] {
                // The shortcut respects the button's state, so a missing target or comment blocks
                // the keyboard just as it blocks the mouse.
                if (self && self->sendPopover && self->sendPopover->sendButton &&
                    self->sendPopover->sendButton->isEnabled())
                    self->sendPopoverGo();
            });
        }
    }
    // The size must be settled before the move below, which uses the width to centre the popover.
    popover->adjustSize();
    popover->preShowFitting = popover->sizeHint();
    sendPopover = popover;
    // The list keeps opening order, which the test hook for the oldest popover depends on.
    shownSendPopovers.push_back(popover);
    const QPoint global = annotations_->mapToGlobal(point.toPoint());
    // Centred just under the click: at x 500 with a width of 320 the left edge is 340, and the top
    // is 2 pixels below the point.
    popover->move(global.x() - popover->width() / 2, global.y() + 2);
    popover->show();
    if (popover->commentView && popover->commentView->window()) popover->commentView->setFocus(Qt::PopupFocusReason);
}

void BrowserPanePointing::closeSendPopovers() {
    // Works on a copy, so nothing that hide() sets off can disturb the loop. The current popover
    // may appear twice, which is harmless because hide() and deleteLater() can both be repeated.
    std::vector<QPointer<PointingSendPopover>> all;
    if (sendPopover) all.push_back(sendPopover);
    all.insert(all.end(), shownSendPopovers.begin(), shownSendPopovers.end());
    for (const auto& p : all)
        if (p) {
            p->hide();
            // Cancel gets here from a click on the popover's own button, so the popover must live
            // until that click has been handled.
            p->deleteLater();
        }
    shownSendPopovers.clear();
    sendPopover.clear();
}

bool BrowserPanePointing::sendButtonEnabled() const {
    // Depends on the address, the send flag and the provider. The button does not follow them by
    // itself, so updateSendButton has to run after a change.
    return pane_.currentURLString().has_value() && !isSendingPointing && static_cast<bool>(pointingTargetsProvider);
}

void BrowserPanePointing::updateSendButton() {
    if (!sendButton_) return;
    const bool light = ThemeStore::shared().theme().isLight;
    const QColor tint = commentMode() ? AnnotationOverlayView::accent()
                        : light       ? QColor::fromRgbF(0, 0, 0, 0.55f)
                                      : QColor::fromRgbF(1, 1, 1, 0.62f);
    sendButton_->setIcon(Lucide::send(15, tint));
    sendButton_->setToolTip(L10n::shared().text("pointing.mode"));
    sendButton_->setEnabled(sendButtonEnabled());
}

// --- Sending

void BrowserPanePointing::performPointingSend(const QString& targetID, const QString& comment) {
    const auto url = pane_.currentURLString();
    if (!url) return;
    // Blocks a second send and new popovers until finishPointingSend clears it, so each way out
    // from here on must end there.
    isSendingPointing = true;
    updateSendButton();
    if (sendPopover && sendPopover->sendButton) sendPopover->sendButton->setEnabled(false);
    // Everything the send needs is copied now, since the page, the pinned element and the popover
    // can all change before the screenshot arrives.
    SendStart start{targetID, comment, *url, BrowserURLPolicy::pageKey(*url), pane_.penEpoch(), elementForSend};
    QPointer<BrowserPanePointing> self(this);
    takeScreenshot([self, start](std::optional<QByteArray> png) {
        if (self) self->capturePointingSend(start, std::move(png));
    });
}

void BrowserPanePointing::capturePointingSend(const SendStart& start, std::optional<QByteArray> png) {
    auto& l10n = L10n::shared();
    // Both must match. The key catches a different address and the generation catches a page
    // replaced under the same one; without this the brief could describe one page and show
    // another.
    if (BrowserURLPolicy::pageKey(pane_.currentURLString()) != start.pageKey || pane_.penEpoch() != start.epoch)
        return finishPointingSend(l10n.text("pointing.errPageChanged"));
    const std::string folder = shotFolder().toStdString();
    // A missing image and a failed write both leave `shot` empty and end in the same capture
    // error. The random part keeps the names of successive shots apart.
    const auto shot =
        png ? BrowserCommands::writeShot(folder, png->toStdString(), "pointing", "png", panes::randomHex(6))
            : std::nullopt;
    if (!shot) return finishPointingSend(l10n.text("pointing.errCapture"));
    const QString device =
        QString::fromStdString(cliproto::BrowserDeviceCatalog::encode(pane_.device(), pane_.landscape()));
    const QSizeF viewport = pane_.webView() ? QSizeF(pane_.webView()->size()) : QSizeF();
    const QString brief = pointingInstructions(start.urlString, device, viewport, QString::fromStdString(*shot),
                                               start.comment, start.element);
    // The brief is written to a file too, and its path, not its text, is what gets delivered.
    const auto briefPath =
        BrowserCommands::writeShot(folder, brief.toStdString(), "pointing", "txt", panes::randomHex(6));
    if (!briefPath) return finishPointingSend(l10n.text("pointing.errCapture"));
    // Stored before delivery is tried, so Copy still has the text when there is no agent or
    // delivery fails.
    sendPayloadForCopy = brief;
    if (!onPointingSend) return finishPointingSend(l10n.text("pointing.errNoAgent"));
    QPointer<BrowserPanePointing> self(this);
    const QString target = start.targetID;
    onPointingSend(target, QString::fromStdString(*briefPath), [self, target](std::optional<QString> error) {
        if (!self) return;
        if (!error) {
            // Remembered only after a successful delivery, so a target that failed does not become
            // the default for this tab.
            if (BrowserWebView* view = self->pane_.webView()) view->pointingChoiceID = target;
            if (self->pane_.onStateChange) self->pane_.onStateChange();
            self->elementForSend.reset();
            self->annotations_->setInspectHighlight(std::nullopt);
        }
        // Runs for success and failure alike, because it clears the sending flag.
        self->finishPointingSend(error);
    });
}

void BrowserPanePointing::finishPointingSend(std::optional<QString> error) {
    isSendingPointing = false;
    updateSendButton();
    // Enabled again so that the user can retry from the same popover after an error.
    if (sendPopover && sendPopover->sendButton) sendPopover->sendButton->setEnabled(true);
    // No error means success, and the popover closes. On failure it stays open with the message
    // and the Copy button.
    if (!error) return closeSendPopovers();
    // The popover may have been dismissed while the send was running; the error text then has
    // nowhere to go.
    if (!sendPopover) return;
    if (sendPopover->errorLabel) {
        sendPopover->errorLabel->setText(*error);
        sendPopover->errorLabel->show();
    }
    if (sendPopover->copyButton) sendPopover->copyButton->show();
    sendPopover->adjustSize();
}

// --- Popover actions

void BrowserPanePointing::sendPopoverTargetChanged() {
    // Also runs on each edit of the comment, not only on a change of target.
    if (!sendPopover || !sendPopover->sendButton) return;
    const bool chosen = sendPopover->chosenTarget().has_value();
    // A pinned element needs a comment that is more than white space; without an element a target
    // alone is enough.
    const bool commented =
        !elementForSend || (sendPopover->commentView && !trimmedComment(sendPopover->commentView).isEmpty());
    sendPopover->sendButton->setEnabled(chosen && commented);
}

void BrowserPanePointing::sendPopoverGo() {
    // Checks the button's conditions again, because the test hook calls this directly without
    // going through the button.
    if (isSendingPointing || !sendPopover) return;
    const auto id = sendPopover->chosenTarget();
    if (!id) return;
    const QString comment = trimmedComment(sendPopover->commentView);
    if (!elementForSend || !comment.isEmpty()) performPointingSend(*id, comment);
}

// Closes the popover but leaves comment mode on, so another element can be picked right away.
void BrowserPanePointing::sendPopoverCancel() { closeSendPopovers(); }

void BrowserPanePointing::sendPopoverCopy() {
    // Empty until a send has got as far as writing its brief.
    if (!sendPayloadForCopy) return;
    QGuiApplication::clipboard()->setText(*sendPayloadForCopy);
}

void BrowserPanePointing::pointingSendTapped() {
    if (!pane_.currentURLString()) return;
    // The toolbar button only switches the mode; sending starts from a popover.
    setCommentMode(!commentMode());
}

// --- Test hooks

void BrowserPanePointing::e2eSubmitSendPopover(const QString& comment) {
    if (!sendPopover || !sendPopover->commentView) return;
    // Setting the text by code takes the place of typing, and the normal send path follows.
    sendPopover->commentView->setPlainText(comment);
    sendPopoverGo();
}

// Not just for tests: inspectHover relies on it to keep the pinned outline while a popover is
// open.
int BrowserPanePointing::e2eShownPopoverCount() const {
    int shown = 0;
    for (const auto& p : shownSendPopovers)
        if (p && p->isVisible()) ++shown;
    return shown;
}

std::pair<int, int> BrowserPanePointing::e2eCancelOldestPopover() {
    const int before = e2eShownPopoverCount();
    for (const auto& p : shownSendPopovers)
        if (p && p->isVisible()) {
            // Cancel closes all popovers and clears the list being walked, so the loop has to stop
            // right after the click.
            if (p->cancelButton) p->cancelButton->click();
            break;
        }
    // With one popover visible and its Cancel button present, the result is {1, 0}.
    return {before, e2eShownPopoverCount()};
}

}  // namespace tarnwick
