#pragma once
// The chips a pane's header shows: the preview-server chip (the ports that
// programs below the pane's foreground job listen on; a click offers a
// preview), the tab's input-broadcast chip and the general badge at the
// header's start (recording, playback). The broadcast chip sits nearest
// the buttons, the preview chip left of it; both follow the header's width.
// Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QLabel>
#include <QObject>
#include <QPointer>

#include "Tarnwick/UI/Controls/HeaderChipView.h"

namespace tarnwick {

class Pane;

class PaneHeaderChips final : public QObject {
public:
    // The chips' trailing edge from the header's: clear of the wide and
    // close buttons.
    static constexpr int previewChipTrailing = 60;
    // The preview chip's gap to the broadcast chip on its right.
    static constexpr int previewChipGap = 6;

    // A child of the pane; `header` is the pane's, which outlives it.
    PaneHeaderChips(Pane& pane, QWidget& header);

    const std::vector<std::uint16_t>& previewPorts() const { return previewPorts_; }
    // Shows, updates or (for no ports) removes the preview chip.
    void setPreviewServers(const std::vector<std::uint16_t>& ports);
    HeaderChipView* previewChip() const { return previewChip_; }
    // One port opens its preview; several offer a menu of them.
    void previewChipTapped();
    // The broadcast chip: blue while the tab broadcasts, orange while a pane
    // pauses it, none when off.
    void showBroadcast(bool on, bool paused);
    HeaderChipView* broadcastChip() const { return broadcastChip_; }
    // Shows `text` in a badge at the header's start, or removes it.
    void setAuxBadge(const std::optional<std::string>& text, const QColor& color);
    QLabel* auxBadge() const { return auxBadge_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutChips();

    Pane& pane_;
    QPointer<QWidget> header_;
    std::vector<std::uint16_t> previewPorts_;
    QPointer<HeaderChipView> previewChip_;
    QPointer<HeaderChipView> broadcastChip_;
    QPointer<QLabel> auxBadge_;
};

}  // namespace tarnwick
