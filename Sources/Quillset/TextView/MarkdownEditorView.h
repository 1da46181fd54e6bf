#pragma once
// The markdown editor as the host sees it. `NativeTextViewWrapper` is the
// value the host builds anew on every render (the document binding,
// configuration, font, document identity, editability and callbacks);
// `MarkdownEditorView` makes the coordinator and the view stack once from
// the first value and reconciles each later value with what the views
// already have, doing the least work that brings them in line.

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"

namespace quillset {

struct NativeTextViewWrapper {
    Binding<QString> text;
    Binding<bool> isWikiLinkActive;
    Binding<std::optional<InlineReplacementRequest>> pendingInlineReplacement;
    MarkdownEditorConfiguration configuration = MarkdownEditorConfiguration::defaults();
    QString fontName;
    double fontSize = 14;
    QString documentId;
    bool isEditable = true;
    std::function<std::optional<QString>(const QMimeData*)> onPasteImage;
    std::function<void(const QString&)> onLinkClick;
    std::function<void(const QRectF&)> onCaretRectChange;
    std::function<QMenu*(QMenu*, Range)> onBuildContextMenu;
    std::function<void(const std::optional<InlineSelectionState>&)> onInlineSelectionChange;
    std::function<bool(InlinePreviewKey)> onInlinePreviewKey;
    std::function<void(const std::vector<CodeBlockSelection>&)> onCodeBlockSelectionChange;
    std::function<void(const MarkdownEditorConfiguration::SpellCheckingPolicy&)> onSpellCheckingPolicyChanged;
    std::optional<QString> placeholder;
    QPointer<QWidget> header;
    double headerCollapsedHeight = 0;
    bool headerExpanded = true;
    std::optional<std::set<QString>> retainedScrollDocumentIds;
    std::function<bool(QPointF)> isCursorExcluded;

    std::unique_ptr<NativeTextViewCoordinator> makeCoordinator() const;
    // The scroll view of a new stack, owned by the caller.
    ClampedScrollView* makeNSView(NativeTextViewCoordinator& coordinator) const;
    // Returns whether the text storage was rebuilt.
    bool updateNSView(ClampedScrollView* scrollView, NativeTextViewCoordinator& coordinator) const;
    std::optional<QSizeF> sizeThatFits(std::optional<QSizeF> proposed, ClampedScrollView* scrollView) const;

private:
    void reconcileHeader(NativeTextView* textView, NativeTextViewCoordinator& coordinator) const;
};

class MarkdownEditorView : public QObject {
    Q_OBJECT

public:
    // Makes the coordinator and the views, then the first update.
    explicit MarkdownEditorView(NativeTextViewWrapper wrapper, QWidget* parent = nullptr);
    ~MarkdownEditorView() override;

    // The host's next render.
    void update(NativeTextViewWrapper wrapper);
    std::optional<QSizeF> sizeThatFits(std::optional<QSizeF> proposed) const;

    ClampedScrollView* scrollView() const { return scroll_; }
    NativeTextViewContainer* container() const;
    NativeTextView* textView() const;
    NativeTextViewCoordinator& coordinator() const { return *coordinator_; }
    const NativeTextViewWrapper& wrapper() const { return wrapper_; }
    // Updates that rebuilt the text storage, for tools and tests.
    int rebuildCount() const { return rebuilds_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clipFrameDidChange();
    void clipBoundsDidChange();
    NativeTextViewWrapper wrapper_;
    std::unique_ptr<NativeTextViewCoordinator> coordinator_;
    QPointer<ClampedScrollView> scroll_;
    double lastClipWidth_ = 0;
    int rebuilds_ = 0;
};

}  // namespace quillset
