#pragma once
// The content of a git tree pane: the repository as one picture, rows
// newest first (the working-tree row on top while there are uncommitted
// changes), ref chips in a label band on the left, the commit graph in the
// middle and a card per row on the right, checkpoint dots on the row
// boundaries and "Load more" under the last row. Laid out at its natural
// size and scaled by the git tree zoom (TreeSettings::git()) about its top
// left corner; `onContentSize` hears the unscaled size each time it
// changes, and the widget's own size is that size times the zoom. The
// graph is painted by the canvas; chips, cards and dots are child widgets
// keyed by sha that glide to new places. Cards and dots open popovers; the
// revert and restore buttons ask first; a failed reset or restore shows an
// alert. The canvas writes only the model's `detailTarget` and
// `lastOpError`. Main thread.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json_fwd.hpp>

#include "Tarnwick/Core/GitTree/GitTreeModel.h"
#include "Tarnwick/UI/GitTree/GitTreeGeometry.h"
#include "Tarnwick/UI/GitTree/GitTreePopovers.h"

namespace tarnwick {

class TreeSettings;

namespace gitcanvas {
class GitTreeItem;
}  // namespace gitcanvas

class GitTreeCanvasView : public QWidget {
    Q_OBJECT
public:
    using ContentSize = std::function<void(QSizeF)>;
    GitTreeCanvasView(GitTreeModel& model, ContentSize onContentSize, QWidget* parent = nullptr);
    ~GitTreeCanvasView() override;

    // Every live canvas, oldest first (the driver finds them here).
    static std::vector<GitTreeCanvasView*> live();

    GitTreeModel* model() const { return model_; }
    void setContentSizeSink(ContentSize sink);
    double zoom() const;
    QSizeF baseSize() const { return baseSize_; }
    const gitcanvas::Metrics& metrics() const { return metrics_; }
    gitcanvas::Snapshot snapshot() const;

    // What a click on a card, the working-tree card, a dot or "Load more"
    // does (`key` as the items are keyed).
    void tap(const std::string& key);
    // Toggles a file's diff in the open commit popover.
    void toggleFile(const std::string& sha, const std::string& file);
    // The revert and restore buttons: each raises its confirmation.
    void askReset(const std::string& sha);
    void askRestore(const std::string& checkpointId);
    // Lays out again at once (model changes are read on the next turn).
    void rebuild();

    const std::optional<std::string>& selectedCheckpoint() const { return selectedCheckpoint_; }
    const std::optional<std::string>& expandedDiffKey() const { return expandedDiffKey_; }
    bool confirmingReset() const { return confirmingReset_; }
    bool confirmingRestore() const { return confirmingRestore_; }
    bool pulsing() const { return pulseTimer_.isActive(); }
    gitcanvas::GitPopover* detailPopover() const { return detailPopover_; }
    gitcanvas::GitPopover* checkpointPopover() const { return checkpointPopover_; }
    QMessageBox* alert() const { return alert_; }
    gitcanvas::GitTreeItem* item(const std::string& key) const;

    // {"rows", "wip", "headChip", "upstreamChip", "labelBandW", "numLanes",
    //  "size", "frame", "zoom", "spots", "popover", "loadMore", "pulse",
    //  "settled", "alert"}; rectangles in global screen points.
    nlohmann::json report() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void syncItems(const gitcanvas::Snapshot& s);
    void syncPopovers();
    void syncAlert();
    void syncPulse();
    QRect globalRect(const gitcanvas::GitTreeItem* item) const;
    // The pane's area above its toolbar, on screen; empty outside a pane.
    QRect popoverRoom() const;
    // A press that closed a popover: a tap on the item under it, unless that
    // is the popover's own item (the press only closed it).
    void tapAfterDismiss(QPoint globalPos, const std::string& closedKey);

    QPointer<GitTreeModel> model_;
    ContentSize onContentSize_;
    TreeSettings& settings_;
    gitcanvas::Metrics metrics_;

    QSizeF baseSize_{};
    bool measured_ = false;
    std::optional<std::string> selectedCheckpoint_;
    bool confirmingReset_ = false;
    bool confirmingRestore_ = false;
    std::optional<std::string> expandedDiffKey_;

    std::map<std::string, gitcanvas::GitTreeItem*> items_;
    QPointer<gitcanvas::GitPopover> detailPopover_;
    std::string detailShown_;
    QPointer<gitcanvas::GitPopover> checkpointPopover_;
    std::string checkpointShown_;
    QPointer<QMessageBox> alert_;
    QTimer pulseTimer_;
    bool rebuildQueued_ = false;
};

}  // namespace tarnwick
