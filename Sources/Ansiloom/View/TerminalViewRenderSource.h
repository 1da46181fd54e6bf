#pragma once
// A terminal view as the frame builder sees it: its terminal and host,
// fonts, colours, caret, selection and row building. It also keeps the
// thumbnail rows the frame builder publishes. Lives as long as its view.

#include <functional>
#include <mutex>
#include <optional>

#include "Ansiloom/Render/RenderSource.h"

namespace ansiloom::view {

class TerminalView;

class TerminalViewRenderSource : public render::RenderSource {
public:
    explicit TerminalViewRenderSource(TerminalView& view) : view_(view) {}

    TerminalHost& renderHost() override;
    Terminal& renderTerminal() override;
    render::SelectionSnapshot selectionSnapshotLocked() override;
    render::KittyGraphicsState kittyGraphicsLocked() override;
    std::optional<QSizeF> cellDimension() override;
    QSizeF boundsSize() override;
    QFont normalFont() override;
    QFont fontFor(const render::CellAttributes& attributes) override;
    QColor nativeForegroundColor() override;
    QColor nativeBackgroundColor() override;
    bool antiAliasCustomBlockGlyphs() override;
    bool fontSmoothing() override;
    render::BufferingMode bufferingMode() override { return bufferingMode_; }
    QColor caretColor() override;
    std::optional<QColor> caretTextColor() override;
    bool hasCaret() override;
    bool caretTracksFocus() override;
    bool isFocused() override;
    bool imeComposing() override { return false; }
    render::ViewLineInfo buildAttributedString(int row, std::span<const RenderCell> cells, int cols,
                                               const render::SelectionSnapshot& selection,
                                               std::span<const Color> palette) override;
    void publishThumbnailRows(render::ThumbnailRows rows) override;

    void setBufferingMode(render::BufferingMode mode) { bufferingMode_ = mode; }
    // The kitty graphics state until the terminal keeps its own (host lock held).
    std::function<render::KittyGraphicsState()> kittyGraphics;
    // The newest published thumbnail copy.
    std::optional<render::ThumbnailRows> latestThumbnailRows();

private:
    TerminalView& view_;
    render::BufferingMode bufferingMode_ = render::BufferingMode::perRowPersistent;
    std::mutex thumbnailRowsLock_;
    std::optional<render::ThumbnailRows> latestThumbnailRows_;
};

}  // namespace ansiloom::view
