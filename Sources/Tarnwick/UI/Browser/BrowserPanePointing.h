#pragma once
// Comment mode of one browser pane: the overlay over its pages, the probe
// of the element under the pointer, the send popover and the send itself
// (screenshot and brief into the shots folder, then the window types a line
// naming the brief into the chosen agent's prompt). Stale probes and sends
// are told apart by a probe number and the pane's page generation. Main
// thread; every callback holds the pane weakly.

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Tarnwick/Core/Browser/InspectedElement.h"

class QToolButton;

namespace tarnwick {

class AnnotationOverlayView;
class BrowserPaneView;
class PointingSendPopover;

class BrowserPanePointing : public QObject {
    Q_OBJECT
public:
    using Targets = std::pair<std::vector<PointingTarget>, std::optional<QString>>;
    using Reply = std::function<void(std::optional<QString> error)>;

    BrowserPanePointing(BrowserPaneView& pane, QWidget* pageArea, QToolButton* sendButton);

    AnnotationOverlayView* annotations() const { return annotations_; }

    // Set by the window (or the test driver).
    std::function<Targets()> pointingTargetsProvider;
    std::function<void(const QString& targetID, const QString& path, Reply reply)> onPointingSend;
    // Where screenshots and briefs are written.
    std::function<QString()> shotFolder;
    // Seconds of system uptime; replaceable for tests.
    std::function<double()> uptime;
    // The page's picture for a send (the pane's screenshot); replaceable for tests.
    std::function<void(std::function<void(std::optional<QByteArray>)>)> takeScreenshot;

    std::optional<InspectedElement> inspected, elementForSend;
    int inspectSeq = 0;
    double inspectLastProbeAt = -1e9;
    std::optional<QPointF> inspectLastHover;
    bool isSendingPointing = false;
    std::optional<QString> sendPayloadForCopy;
    QPointer<PointingSendPopover> sendPopover;
    std::vector<QPointer<PointingSendPopover>> shownSendPopovers;

    bool commentMode() const;
    void setCommentMode(bool on);
    void inspectHover(std::optional<QPointF> point);
    void elementClicked(QPointF point);
    void probeElement(QPointF point, std::function<void(std::optional<InspectedElement>)> completion);
    void showElementPopover(const InspectedElement& element, QPointF point);
    std::optional<QString> resolveAutoTarget(const std::vector<PointingTarget>& targets,
                                             const std::optional<QString>& providerAuto) const;
    void closeSendPopovers();
    void updateSendButton();
    // Whether the toolbar's send button may be pressed.
    bool sendButtonEnabled() const;

    void performPointingSend(const QString& targetID, const QString& comment);
    void finishPointingSend(std::optional<QString> error);

    void sendPopoverTargetChanged();
    void sendPopoverGo();
    void sendPopoverCancel();
    void sendPopoverCopy();
    void pointingSendTapped();

    // The page generation moved: hover results and the outline are void.
    void pageChanged();

    // Test hooks.
    void e2eSubmitSendPopover(const QString& comment);
    std::pair<int, int> e2eCancelOldestPopover();
    int e2eShownPopoverCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SendStart {
        QString targetID, comment, urlString;
        std::optional<QString> pageKey;
        int epoch = 0;
        std::optional<InspectedElement> element;
    };
    void capturePointingSend(const SendStart& start, std::optional<QByteArray> png);
    void layoutOverlay();

    BrowserPaneView& pane_;
    QWidget* pageArea_;
    QPointer<QToolButton> sendButton_;
    AnnotationOverlayView* annotations_;
    QPointer<QWidget> window_;
};

}  // namespace tarnwick
