/*
 * Creates, updates, places and removes the small chips and the badge laid over a pane's header.
 * The two chips share one layout pass and one event filter on the header, so a change to either,
 * or a header resize, places both again from the right edge; the badge is placed on its own at the
 * left. Everything on screen is held through QPointers, which turn null on deletion, so a null
 * pointer means "not shown" and the next update builds the widget afresh.
 */
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"

#include <QEvent>
#include <QMenu>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

namespace {

constexpr int badgeLeading = 8;

// One port by number, several by count.
QString previewChipText(const std::vector<std::uint16_t>& ports) {
    // A lone port 3000 reads ":3000" after the arrow, while 3000 and 5173 together read "2"; the
    // colon tells a port from a count.
    if (ports.empty()) return {};
    if (ports.size() == 1) return QStringLiteral("\u25B6 :%1").arg(ports.front());
    return QStringLiteral("\u25B6 %1").arg(ports.size());
}

QFont badgeFont(const QWidget& header) {
    QFont font = header.font();
    font.setPointSizeF(9.5);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

PaneHeaderChips::PaneHeaderChips(Pane& pane, QWidget& header) : QObject(&pane), pane_(pane), header_(&header) {}

void PaneHeaderChips::setPreviewServers(const std::vector<std::uint16_t>& ports) {
    // Stored even when there is no header to draw on, since previewPorts() and a later click read
    // this list.
    previewPorts_ = ports;
    QWidget* header = header_;
    if (ports.empty() || !header) {
        // The filter also serves the broadcast chip, so it comes off only when that chip is
        // absent.
        if (header && !broadcastChip_) header->removeEventFilter(this);
        delete previewChip_;
        return;
    }
    if (!previewChip_) {
        QFont font = header->font();
        font.setPointSizeF(9.5);
        font.setWeight(QFont::DemiBold);
        QColor green(52, 199, 89);
        green.setAlphaF(0.85f);
        previewChip_ = new HeaderChipView(QString(), font, green, 3, header);
        previewChip_->setObjectName(QStringLiteral("previewChip"));
        previewChip_->setToolTip(L10n::shared().text("pointing.previewTooltip"));
        // The callback holds a weak pointer, so a click after this object is gone does nothing.
        previewChip_->onClick = [weak = QPointer<PaneHeaderChips>(this)] {
            if (weak) weak->previewChipTapped();
        };
        // The chip follows the header's width.
        header->installEventFilter(this);
        previewChip_->show();
    }
    // The text is set before the layout, which reads the chip's size hint.
    previewChip_->setText(previewChipText(ports));
    layoutChips();
}

// Works from the right edge inwards. In a 400 wide header, a 50 wide broadcast chip lands at 400 -
// 60 - 50 = 290 and trailing grows to 116; a 40 wide preview chip then lands at 244 and ends at
// 284, 6 short of its neighbour. Without a broadcast chip the preview chip starts from 60 itself.
void PaneHeaderChips::layoutChips() {
    QWidget* header = header_;
    if (!header) return;
    // The broadcast chip takes the place nearest the buttons; the preview
    // chip sits left of it.
    int trailing = previewChipTrailing;
    if (broadcastChip_) {
        const QSize size = broadcastChip_->sizeHint();
        broadcastChip_->setGeometry(header->width() - trailing - size.width(), (header->height() - size.height()) / 2,
                                    size.width(), size.height());
        broadcastChip_->raise();
        trailing += size.width() + previewChipGap;
    }
    if (!previewChip_) return;
    const QSize size = previewChip_->sizeHint();
    previewChip_->setGeometry(header->width() - trailing - size.width(), (header->height() - size.height()) / 2,
                              size.width(), size.height());
    previewChip_->raise();
}

bool PaneHeaderChips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == header_.data()) layoutChips();
    return QObject::eventFilter(watched, event);
}

void PaneHeaderChips::previewChipTapped() {
    Session* session = pane_.session();
    // The pane may have no session or tab host at the moment of the click, and the ports may have
    // gone; each case ends the click quietly.
    if (!session || !TabHost::of(*session) || previewPorts_.empty() || !previewChip_) return;
    if (previewPorts_.size() == 1) {
        WebPanes::get().openPreviewBrowser(*TabHost::of(*session), pane_, previewPorts_.front());
        return;
    }
    // The menu is a child of the chip, so removing the chip while the menu is open takes the menu
    // with it.
    auto* menu = new QMenu(previewChip_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (std::uint16_t port : previewPorts_)
        menu->addAction(QStringLiteral("localhost:%1").arg(port), this, [weak = QPointer<Pane>(&pane_), port] {
            // popup() returns at once, so the pane and its host are checked again when an entry is
            // chosen. The port was captured by value and stays right if the list changes
            // meanwhile.
            if (weak && weak->session() && TabHost::of(*weak->session()))
                WebPanes::get().openPreviewBrowser(*TabHost::of(*weak->session()), *weak, port);
        });
    menu->popup(previewChip_->mapToGlobal(QPoint(0, previewChip_->height() + 4)));
}

void PaneHeaderChips::showBroadcast(bool on, bool paused) {
    QWidget* header = header_;
    // Deleting a null pointer is harmless, so this also serves repeated calls for "off". The
    // layout then moves the preview chip into the freed place.
    if ((!on && !paused) || !header) {
        delete broadcastChip_;
        layoutChips();
        return;
    }
    if (!broadcastChip_) {
        broadcastChip_ = new HeaderChipView(QString(), badgeFont(*header), QColor(), 3, header);
        broadcastChip_->setObjectName(QStringLiteral("broadcastChip"));
        // Qt keeps one entry per filter object, so installing it again beside the preview chip
        // does not double the layouts.
        header->installEventFilter(this);
        broadcastChip_->show();
    }
    // When both flags are set, on wins: the chip is blue with the broadcasting text.
    QColor fill = on ? QColor(0, 122, 255) : QColor(255, 149, 0);
    fill.setAlphaF(on ? 0.85f : 0.9f);
    broadcastChip_->fillColor = fill;
    broadcastChip_->setText(L10n::shared().text(on ? "broadcast.badge" : "broadcast.paused"));
    broadcastChip_->update();
    layoutChips();
}

void PaneHeaderChips::setAuxBadge(const std::optional<std::string>& text, const QColor& color) {
    QWidget* header = header_;
    // Only an absent text removes the badge; an empty string still shows one, made of the two
    // padding spaces.
    if (!text || !header) {
        delete auxBadge_;
        return;
    }
    if (!auxBadge_) {
        auxBadge_ = new PlainLabel(header);
        auxBadge_->setObjectName(QStringLiteral("auxBadge"));
        auxBadge_->setFont(badgeFont(*header));
        auxBadge_->setAlignment(Qt::AlignCenter);
        auxBadge_->show();
    }
    QColor fill = color;
    fill.setAlphaF(0.85f);
    // The alpha goes in as a whole number from 0 to 255, so 0.85 becomes 217.
    auxBadge_->setStyleSheet(QStringLiteral("QLabel { color: white; border-radius: 4px; background-color: rgba(%1, %2, "
                                            "%3, %4); }")
                                 .arg(fill.red())
                                 .arg(fill.green())
                                 .arg(fill.blue())
                                 .arg(fill.alpha()));
    auxBadge_->setText(QString::fromStdString(" " + *text + " "));
    // Sized to the new text first, because the vertical centring below uses the resulting height.
    auxBadge_->adjustSize();
    auxBadge_->move(badgeLeading, (header->height() - auxBadge_->height()) / 2);
    auxBadge_->raise();
}

}  // namespace tarnwick
