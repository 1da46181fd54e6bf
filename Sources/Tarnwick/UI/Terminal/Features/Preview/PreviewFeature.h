#pragma once
// Quick Look and pasted images: what Ctrl+Shift+L under the pointer shows
// (a web address goes to the look-up, a file to the preview window, a
// placeholder to its image, a file reference to a bounded search below the
// pane's folder, anything else to the look-up), and the image branch of
// pasting with its record of which file each "[Image #N]" stands for. Points
// are in view coordinates. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>

#include "Tarnwick/Core/Codex/CodexImagePreview.h"
#include "Tarnwick/Core/Links/LinkFinder.h"
#include "Tarnwick/Core/Preview/PastedImages.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

class QAction;

namespace tarnwick {

class LinksFeature;
class TerminalFeatureHost;

class PreviewFeature : public TerminalFeature {
public:
    PreviewFeature(TerminalFeatureHost& host, LinksFeature& links);
    ~PreviewFeature() override;

    // False: nothing of the app's here, the system's look-up answers.
    bool quickLook(QPointF point);
    std::optional<std::string> quickLookFileURL(QPointF point);
    std::optional<std::string> quickLookWebURL(QPointF point);
    std::vector<std::string> quickLookFileCandidates(QPointF point);
    void startAsyncQuickLookSearch(const std::vector<std::string>& candidates);
    void presentQuickLook(const std::string& path);
    void quickLookFileFromMenu(QAction* item);  // its data: the file's path
    std::int64_t quickLookSearchRevision() const { return searchRevision_; }

    // The clipboard's image or file, typed or handed to the agent in front;
    // false when the clipboard holds neither.
    bool pasteClipboardImage();
    void recordPastedImageForQuickLook();
    void recordCodexComposerPaste(const std::string& path);
    std::optional<pastedimages::ImageTarget> pastedImageTarget(QPointF point);
    std::optional<pastedimages::PlaceholderHit> pastedImagePlaceholder(QPointF point);
    std::optional<pastedimages::CodexImageContext> codexImageContext(QPointF point);
    std::optional<pastedimages::CodexImageRequest> codexImageRequest(QPointF point);
    void previewCodexImage(const pastedimages::CodexImageRequest& request);

    // The terminal's foreground process group, -1 when none; tests stand in.
    std::function<int()> foregroundProcessGroupForTesting;

    // --- The view's events
    // Notes Control-V, and lets it go on.
    bool onKeyAfterComposition(QKeyEvent& event) override;
    bool onPasteWithoutText() override { return pasteClipboardImage(); }
    bool onQuickLook(QPointF point) override { return quickLook(point); }

private:
    class Items;
    int foregroundGroup() const;
    std::optional<std::string> boundThread() const;
    std::optional<pastedimages::VisibleLine> visibleLineText(int row, int cols);
    std::pair<int, int> gridSize();
    std::optional<links::Cell> cellOf(QPointF point) const;
    std::optional<int> composerCount();
    void bindPastedImages();

    TerminalFeatureHost& host_;
    LinksFeature& links_;
    std::int64_t searchRevision_ = 0;
    std::unique_ptr<Items> items_;
    pastedimages::PastedImageBook images_;
    std::optional<CodexImagePreview::ComposerImages> composer_;
};

}  // namespace tarnwick
