#pragma once
// The agent tree as one picture: the main card with the task panel on the
// left, the right column of cards ordered by what needs the user first,
// process columns further right, and the edges over them. One widget that
// paints everything under its zoom (TreeSettings::agent()) about its top
// left corner; its size is the laid-out size (at least 1 × 1) times the
// zoom, and `onContentSize` hears the unscaled size each time it changes.
// Cards move on critically damped springs; the moving edge layer and the
// springs repaint from the shared tree ticker, idle when nothing moves.
// Clicks map back through the zoom to the cards. A host (a tree pane)
// places the canvas in a scroll area and reads `report()` for the test
// driver. Main thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <nlohmann/json_fwd.hpp>

#include "Tarnwick/UI/AgentTree/AgentTreeCanvasLayout.h"
#include "Tarnwick/UI/AgentTree/AgentTreeCards.h"
#include "Tarnwick/UI/AgentTree/CardTransitions.h"
#include "Tarnwick/UI/AgentTree/MainCard.h"
#include "Tarnwick/UI/AgentTree/NodeCard.h"
#include "Tarnwick/UI/AgentTree/TreeEdges.h"

namespace tarnwick {

class TreeAgentIcon;
class TreeCardPopovers;
class TreePopover;
class TreeSendBar;
class TreeSettings;

class AgentTreeCanvasView : public QWidget {
    Q_OBJECT
public:
    using Time = AgentTreeRecords::Time;
    using ContentSize = std::function<void(QSizeF)>;
    // Card moves: response 0.35 s, damping 1.
    static constexpr double springResponse = 0.35;

    AgentTreeCanvasView(AgentTreeModel& model, ContentSize onContentSize, QWidget* parent = nullptr);
    ~AgentTreeCanvasView() override;

    // What the picture is made of, computed afresh from the model.
    std::vector<RightItem> rightItems() const;
    std::vector<AgentTreeModel::ChildProc> mainProcs() const;
    ProcessTree processTree() const;
    static int attentionRank(const std::optional<std::string>& state) { return canvas::attentionRank(state); }
    static ChipValues presentationChip(const std::optional<std::string>& activity) {
        return tarnwick::presentationChip(activity);
    }
    std::map<std::string, std::string> edgeLabels() const;
    std::set<std::string> runningEdgeKeys() const;
    std::set<std::string> servingEdgeKeys() const;
    // When results land at the card `key` (their return pulse plus the
    // second it travels).
    std::vector<Time> arrivals(const std::string& key) const;

    // The main card's top inset, set once both heights are known.
    void settleMainPad();
    // Sends the trimmed draft through the model; a refusal keeps the draft
    // and shows the failure text until a send succeeds.
    void sendToParent();
    void setSendDraft(const QString& draft);
    const QString& sendDraft() const { return sendDraft_; }
    bool sendFailed() const { return sendFailed_; }

    // A click on the main card: the log target toggles between "main" and
    // none, and the model refreshes once.
    void tapMain();

    double zoom() const;
    QSizeF baseSize() const { return baseSize_; }
    std::optional<double> mainTopPad() const { return mainTopPad_; }
    const canvas::Layout& layout() const { return layout_; }
    AgentTreeCards& cards() { return *cards_; }
    // The card's centre in widget coordinates (zoom applied).
    std::optional<QPoint> cardCentre(const std::string& key) const;
    // The main card's popover and its send bar while the main log is shown.
    TreePopover* mainPopover() const { return mainPopover_; }
    TreeSendBar* sendBar() const;
    TreePopover* cardPopover() const;
    // The moving edge layer is ticking.
    bool flowing() const;
    // Any spring still moving.
    bool settling() const;
    // Lays out again at once (the model is read on the next turn otherwise).
    void rebuild();

    // {"zoom", "baseSize", "frame", "mainTopPad", "empty", "cards",
    //  "edges", "logTarget", "popover", "sendDraft", "sendFailed",
    //  "flowing", "pulses", "rings", "appearances"}; points before zoom,
    //  cards and edges at their layout targets; "appearances" holds the
    //  opacity and scale of each card on its way in or out.
    nlohmann::json report() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Spring {
        QPointF pos{}, vel{}, target{};
    };
    struct Shown {
        TreeCard card{};
        NodeCardLayout layout{};
    };
    enum class HitKind { none, main, card, dismiss };
    struct Hit {
        HitKind kind = HitKind::none;
        std::string key{};
        bool operator==(const Hit&) const = default;
    };

    void scheduleRebuild();
    void stepSprings();
    void syncIcons();
    void syncMainPopover();
    void syncCardPopovers();
    void syncTicker();
    QRectF shownRect(const std::string& key) const;
    Hit hitAt(QPointF canvasPoint) const;
    QColor background() const;
    MainCardFace mainFace() const;

    QPointer<AgentTreeModel> model_;
    ContentSize onContentSize_;
    TreeSettings& settings_;
    std::unique_ptr<AgentTreeCards> cards_;
    TreeCardPopovers* popovers_ = nullptr;

    QSizeF baseSize_{};
    bool measured_ = false;
    std::optional<double> mainTopPad_;
    double mainH_ = 0;
    double rightH_ = 0;
    QString sendDraft_;
    bool sendFailed_ = false;

    canvas::Layout layout_{};
    MainCardLayout mainLayout_{};
    std::optional<TodoPanelLayout> todoLayout_;
    std::map<std::string, Shown> shown_;
    std::map<std::string, Spring> springs_;
    // Cards fading out keep their last picture and place.
    struct Leaver {
        Shown shown{};
        QRectF rect{};
    };
    std::map<std::string, Leaver> leavers_;
    CardTransitions transitions_;
    double lastStep_ = 0;
    std::map<std::string, TreeAgentIcon*> icons_;
    TreeAgentIcon* mainIcon_ = nullptr;
    AgentKind mainKind_ = AgentKind::claude;
    double iconZoom_ = 0;
    TreeSnapshot snapshot_{};
    std::vector<TreeEdge> edges_;
    std::map<std::string, std::string> labels_;
    std::set<std::string> running_, serving_;
    QImage still_;
    bool stillDirty_ = true;
    Hit pressed_{};
    QPointer<TreePopover> mainPopover_;
    QPointer<TreeSendBar> sendBar_;
    std::string mainShown_;
    bool rebuildQueued_ = false;
};

}  // namespace tarnwick
