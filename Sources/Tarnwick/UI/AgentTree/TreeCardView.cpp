/*
 * Shows one TreeCard as a fixed-size widget that paints the face and arrival ring and hosts the
 * agent sprite as a child. setCard measures the face into layout_, which painting, sprite
 * placement and mouse hits then share, so they agree on the geometry. The request to the shared
 * ticker is revised on a new card and after a paint, so animation ends by itself once nothing on
 * the card moves.
 */
#include "Tarnwick/UI/AgentTree/TreeCardView.h"

#include <cmath>
#include <limits>

#include <QMouseEvent>
#include <QPainter>

#include "Tarnwick/UI/AgentTree/TreeAgentIcon.h"

namespace tarnwick {

TreeCardView::TreeCardView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

// The shared ticker is handed a raw pointer to this widget, so the view must be dropped before it
// dies.
TreeCardView::~TreeCardView() { TreeTicker::shared().drop(this); }

void TreeCardView::setCard(const TreeCard& card, std::vector<ReceiveRing::Time> arrivals) {
    card_ = card;
    arrivals_ = std::move(arrivals);
    layout_ = nodeCard(card_.face);
    // Rounded up so a fractional layout is not cut at the edge: 180.2 by 56 becomes 181 by 56.
    setFixedSize(static_cast<int>(std::ceil(layout_.size.width())), static_cast<int>(std::ceil(layout_.size.height())));
    const CardIcon& icon = card_.face.icon;
    if (icon.which == CardIcon::Case::agent) {
        // The kind is the sprite's identity; a new state reuses the view.
        if (icon_ && icon_->kind() != icon.kind) {
            delete icon_;
            icon_ = nullptr;
        }
        if (!icon_) {
            icon_ = new TreeAgentIcon(icon.kind, NodeCardLayout::agentSide, TreeAgentIcon::Source::fixed(icon.state),
                                      std::nullopt, this);
        } else {
            icon_->apply(TreeAgentIcon::Source::fixed(icon.state));
        }
        // Centres the sprite on the tile: centre 28.5 and width 30 give 13.5, rounded to 14.
        icon_->move(static_cast<int>(std::round(layout_.iconCentre.x() - icon_->width() / 2.0)),
                    static_cast<int>(std::round(layout_.iconCentre.y() - icon_->height() / 2.0)));
        // A child created under an already visible parent stays hidden until it is shown.
        icon_->show();
    } else if (icon_) {
        delete icon_;
        icon_ = nullptr;
    }
    syncTicker();
    update();
}

void TreeCardView::setAppearance(double t) {
    appearance_ = std::clamp(t, 0.0, 1.0);
    update();
}

QSize TreeCardView::sizeHint() const { return size(); }

void TreeCardView::syncTicker() {
    const auto now = std::chrono::system_clock::now();
    // The ring is tested first, so its frame rate wins while a card has both a live ring and a
    // dot.
    if (card_.ring && ReceiveRing::active(arrivals_, now)) {
        TreeTicker::shared().want(this, ReceiveRing::maxFps, std::numeric_limits<double>::infinity());
    } else if (card_.face.chip.kind == ChipKind::dot) {
        TreeTicker::shared().want(this, PulsingDot::maxFps, std::numeric_limits<double>::infinity());
    } else {
        TreeTicker::shared().drop(this);
    }
}

void TreeCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto now = std::chrono::system_clock::now();
    if (appearance_ < 1) {
        painter.setOpacity(appearance_);
        const double scale = 0.92 + 0.08 * appearance_;
        const QPointF c = rect().center();
        // Shifting the centre to the origin and back makes the scale act about the centre; an
        // appearance of 0.5 gives scale 0.96.
        painter.translate(c);
        painter.scale(scale, scale);
        painter.translate(-c);
    }
    paintNodeCard(painter, card_.face, layout_, PulsingDot::referenceSeconds(now));
    if (card_.ring) {
        const double level = ReceiveRing::level(arrivals_, now);
        ReceiveRing{arrivals_, NodeCardLayout::cornerRadius}.paint(painter, QRectF(QPointF(0, 0), layout_.size), level);
    }
    // Arrivals expire without any call to setCard, so the paint itself notices and falls back to
    // the dot's rate or drops the ticker.
    syncTicker();
}

void TreeCardView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = layout_.hit(event->position());
}

void TreeCardView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const auto hit = layout_.hit(event->position());
    const auto pressed = pressed_;
    // Cleared before any signal goes out, so each release needs its own press. A press and release
    // that both hit nothing compare equal but match neither signal below.
    pressed_ = NodeCardLayout::Hit::none;
    // The dismiss button lies above the card: its press never taps the card.
    if (hit != pressed) return;
    if (hit == NodeCardLayout::Hit::dismiss) Q_EMIT dismissed(card_.key);
    if (hit == NodeCardLayout::Hit::card) Q_EMIT tapped(card_.key);
}

}  // namespace tarnwick
