// A pane's preview-server chip: the window's dev-server scanner reports the
// ports that programs below a pane's foreground job listen on; the pane's
// header shows them as a green chip, and a click offers them for a preview.

#include <QEvent>
#include <QMenu>

#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/HeaderChipView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

namespace {

// One port by number, several by count.
QString previewChipText(const std::vector<std::uint16_t>& ports) {
    // No ports give an empty text, port 3000 alone gives ":3000" after the arrow, and three ports
    // give just "3".
    if (ports.empty()) return {};
    if (ports.size() == 1) return QStringLiteral("\u25B6 :%1").arg(ports.front());
    return QStringLiteral("\u25B6 %1").arg(ports.size());
}

}  // namespace

// --- Pane

QWidget* Pane::headerWidget() const { return headerTitle_ ? headerTitle_->parentWidget() : nullptr; }

// Takes the full current list each time. An empty list, or a pane without a header, removes the
// chip; otherwise the chip is made once and afterwards only gets new text.
void Pane::setPreviewServers(const std::vector<std::uint16_t>& ports) {
    previewPorts_ = ports;
    QWidget* header = headerWidget();
    if (ports.empty() || !header) {
        // The filter is shared with the broadcast chip, which needs it to follow the header's
        // width, so it stays while that chip exists.
        if (header && !broadcastBadge_) header->removeEventFilter(this);
        // Deleting null does nothing, so a pane that had no chip passes here too.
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
        previewChip_->onClick = [weak = QPointer<Pane>(this)] {
            if (weak) weak->previewChipTapped();
        };
        // The chip follows the header's width.
        header->installEventFilter(this);
        previewChip_->show();
    }
    previewChip_->setText(previewChipText(ports));
    // Needed after every new text, because the chip's width comes from its size hint.
    updateHeaderChipLayout();
}

// Places the chips from the right edge inwards. For instance, in a 400 pixel header with a
// trailing space of 60, a 50 pixel broadcast chip starts at 290; with a gap of 6 the trailing
// space grows to 116, and a 40 pixel preview chip starts at 244.
void Pane::updateHeaderChipLayout() {
    QWidget* header = headerWidget();
    if (!header) return;
    // The broadcast chip takes the place nearest the buttons; the preview
    // chip sits left of it.
    int trailing = previewChipTrailing;
    if (broadcastBadge_) {
        const QSize size = broadcastBadge_->sizeHint();
        broadcastBadge_->setGeometry(header->width() - trailing - size.width(), (header->height() - size.height()) / 2,
                                     size.width(), size.height());
        broadcastBadge_->raise();
        trailing += size.width() + previewChipGap;
    }
    if (!previewChip_) return;
    const QSize size = previewChip_->sizeHint();
    previewChip_->setGeometry(header->width() - trailing - size.width(), (header->height() - size.height()) / 2,
                              size.width(), size.height());
    previewChip_->raise();
}

bool Pane::eventFilter(QObject* watched, QEvent* event) {
    // Only a resize of the header itself matters. The event is then passed on, so the header still
    // handles it.
    if (event->type() == QEvent::Resize && watched == headerWidget()) updateHeaderChipLayout();
    return QObject::eventFilter(watched, event);
}

// A single port opens directly, several open a menu below the chip.
void Pane::previewChipTapped() {
    if (!session_ || !TabHost::of(*session_) || previewPorts_.empty() || !previewChip_) return;
    if (previewPorts_.size() == 1) {
        WebPanes::get().openPreviewBrowser(*TabHost::of(*session_), *this, previewPorts_.front());
        return;
    }
    // The chip is the menu's parent, so a menu still open goes away with the chip when the ports
    // vanish; otherwise it deletes itself on closing.
    auto* menu = new QMenu(previewChip_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (std::uint16_t port : previewPorts_)
        menu->addAction(QStringLiteral("localhost:%1").arg(port), this, [weak = QPointer<Pane>(this), port] {
            // Looked up again at the click, because the pane, its session or its tab host may have
            // gone while the menu was open.
            if (weak && weak->session() && TabHost::of(*weak->session()))
                WebPanes::get().openPreviewBrowser(*TabHost::of(*weak->session()), *weak, port);
        });
    menu->popup(previewChip_->mapToGlobal(QPoint(0, previewChip_->height() + 4)));
}

}  // namespace tarnwick
