#include "Tarnwick/UI/Terminal/Features/AgentReply/ApprovalChipsView.h"

#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Core/Suggest/AgentReplyRules.h"

namespace tarnwick {

ApprovalChipsView::ApprovalChipsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("approvalChips"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(10, chipHeight);
}

void ApprovalChipsView::update(const std::vector<ApprovalOption>& options) {
    options_ = options;
    for (QPushButton* chip : chips_) chip->deleteLater();
    chips_.clear();
    int offset = 8;
    const int count = std::min<int>(agentreply::maxChips, static_cast<int>(options_.size()));
    for (int i = 0; i < count; ++i) {
        auto* chip = new QPushButton(
            QString::fromStdString(agentreply::chipTitle(i, options_[static_cast<std::size_t>(i)].label)), this);
        QFont font = chip->font();
        font.setPixelSize(11);
        chip->setFont(font);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,40); "
                           "border-radius: 6px; padding: 1px 8px; }"));
        chip->adjustSize();
        chip->move(offset, (chipHeight - chip->height()) / 2);
        connect(chip, &QPushButton::clicked, this, [this, i] {
            if (onPick) onPick(i);
        });
        chip->show();
        chips_.push_back(chip);
        offset += chip->width() + 6;
    }
    resize(count ? offset + 2 : 10, chipHeight);
}

void ApprovalChipsView::place() {
    if (QWidget* host = parentWidget()) move(margin, host->height() - height() - margin);
}

void ApprovalChipsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, QColor(0, 0, 0, static_cast<int>(255 * 0.55)));
}

}  // namespace tarnwick
