#pragma once
// One painted tree card: the node card of a TreeCard, its agent sprite (a
// TreeAgentIcon on the tile, replaced when the kind changes), the pulsing
// chip dot and the arrival ring driven by the shared ticker. A press on the
// dismiss button reports `dismissed`, anywhere else `tapped`. Main thread.

#include <optional>
#include <vector>

#include <QWidget>

#include "Tarnwick/UI/AgentTree/NodeCard.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreeCards.h"

namespace tarnwick {

class TreeAgentIcon;

class TreeCardView : public QWidget {
    Q_OBJECT
public:
    explicit TreeCardView(QWidget* parent = nullptr);
    ~TreeCardView() override;

    void setCard(const TreeCard& card, std::vector<ReceiveRing::Time> arrivals = {});
    const TreeCard& card() const { return card_; }
    const NodeCardLayout& layout() const { return layout_; }
    TreeAgentIcon* agentIcon() const { return icon_; }
    // The insert/remove transition's value for the canvas: 0 hidden, 1 shown
    // (opacity t, scale 0.92 + 0.08 t about the centre).
    void setAppearance(double t);
    double appearance() const { return appearance_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped(const std::string& key);
    void dismissed(const std::string& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void syncTicker();

    TreeCard card_{};
    NodeCardLayout layout_{};
    std::vector<ReceiveRing::Time> arrivals_;
    TreeAgentIcon* icon_ = nullptr;
    NodeCardLayout::Hit pressed_ = NodeCardLayout::Hit::none;
    double appearance_ = 1;
};

}  // namespace tarnwick
