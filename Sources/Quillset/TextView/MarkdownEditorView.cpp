/*
 * Builds the editor's coordinator and its stack of scroll view, container and text view from a
 * host's value, then brings them in line with each later value. An update takes over the cheap
 * settings first, one group at a time, and rebuilds the text only when the text, the font or the
 * raw mode calls for it. The coordinator carries what must outlast one update: scroll offsets,
 * undo histories, fingerprints and the last synced text. The owning object also listens to the
 * viewport's size and scroll position and refreshes what depends on them.
 */
#include "Quillset/TextView/MarkdownEditorView.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

#include "Quillset/Style/MarkdownASTStyler.h"
#include "Quillset/Style/MarkdownEditorServices.h"

namespace quillset {

namespace {

using HB = MarkdownEditorConfiguration::HeightBehavior;

// A missing provider gets a fixed value, so that two updates without one compare as equal.
QVariant fingerprintOf(const std::shared_ptr<EmbeddedImageProvider>& p) { return p ? p->fingerprint() : QVariant(0); }
QVariant fingerprintOf(const std::shared_ptr<WikiLinkResolver>& r) { return r ? r->fingerprint() : QVariant(0); }

// A view that fits its content has no vertical scroller, whatever the configuration asks for.
void applyScrollers(ClampedScrollView* scroll, const MarkdownEditorConfiguration& c) {
    const bool vertical = c.scrollers.hasVerticalScroller && c.heightBehavior != HB::fitsContent;
    // The floating scroller draws itself; the view's own bars stay off.
    scroll->setProperty("hasVerticalScroller", vertical);
    scroll->setProperty("hasHorizontalScroller", c.scrollers.hasHorizontalScroller);
    scroll->setProperty("autohidesScrollers", c.scrollers.autohidesScrollers);
}

void applyFont(NativeTextView* view, const QString& name, double size) {
    const QFont font = MarkdownASTStyler::namedFont(name, size);
    view->setFont(font);
    view->document()->setDefaultFont(font);
    view->baseFont = font;
}

// Reads the view's own configuration, so it has to run after that has been set.
void copyOverscroll(NativeTextView* view) {
    const auto& o = view->configuration().overscroll;
    view->overscrollPercent = o.percent;
    view->maxOverscrollPoints = o.maxPoints;
    view->minOverscrollPoints = o.minPoints;
}

}  // namespace

std::unique_ptr<NativeTextViewCoordinator> NativeTextViewWrapper::makeCoordinator() const {
    auto c = std::make_unique<NativeTextViewCoordinator>(text, isWikiLinkActive, fontName, fontSize, onLinkClick,
                                                         onInlineSelectionChange);
    c->documentId = documentId;
    c->setConfiguration(configuration);
    // Noted now so that the first update does not take the services it was made with for changed
    // ones.
    c->lastImageFingerprint = fingerprintOf(configuration.services.images);
    c->lastWikiFingerprint = fingerprintOf(configuration.services.wikiLinks);
    c->onCodeBlockSelectionChange = onCodeBlockSelectionChange;
    c->onInlinePreviewKey = onInlinePreviewKey;
    c->userPrefersContinuousSpellChecking = configuration.spellChecking.continuousSpellChecking;
    c->userPrefersGrammarChecking = configuration.spellChecking.grammarChecking;
    c->userPrefersAutomaticSpellingCorrection = configuration.spellChecking.automaticSpellingCorrection;
    c->onSpellCheckingPolicyChanged = onSpellCheckingPolicyChanged;
    return c;
}

// Builds the stack from the inside state of one value and hands the view and the link metadata to
// the coordinator, which does not own the view. The coordinator must outlive the returned scroll
// view, since the text view points to it as delegate and to its layout bridge.
ClampedScrollView* NativeTextViewWrapper::makeNSView(NativeTextViewCoordinator& coordinator) const {
    auto* scroll = new ClampedScrollView;
    scroll->fitsContent = configuration.heightBehavior == HB::fitsContent;
    applyScrollers(scroll, configuration);
    scroll->setContentsMargins(0, 0, 0, 0);
    scroll->topContentInset = configuration.safeAreaInsets.top;

    auto* view = new NativeTextView;
    view->setConfiguration(configuration);
    coordinator.setConfiguration(configuration);
    view->setReadOnly(!isEditable);
    // Qt's setReadOnly picks interaction flags of its own, so these are set after it. A view that
    // cannot be edited still allows selection by mouse and keyboard.
    view->setTextInteractionFlags(Qt::TextEditorInteraction);
    if (!isEditable) view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setAcceptRichText(false);

    const std::shared_ptr<WikiLinkResolver> resolver = configuration.services.wikiLinks;
    // The stored text is split into the text to show and the metadata of its links. The metadata
    // is moved to the coordinator further down, once the display text has been used.
    WikiLinkService::DisplayState state = WikiLinkService::makeDisplayState(
        text.get(), [resolver](const QString& id) { return resolver ? resolver->name(id) : std::nullopt; });
    // The text goes in before the delegate is set, so the coordinator is not called as delegate
    // for the initial fill.
    view->setStringSilently(state.display);
    view->delegate = &coordinator;
    view->onPasteImage = onPasteImage;
    view->isCursorExcluded = isCursorExcluded;
    applyFont(view, fontName, fontSize);
    view->setPlaceholder(placeholder);
    view->continuousSpellChecking = configuration.spellChecking.continuousSpellChecking;
    view->grammarChecking = configuration.spellChecking.grammarChecking;
    view->automaticSpellingCorrection = configuration.spellChecking.automaticSpellingCorrection;
    view->automaticQuoteSubstitution = true;
    view->automaticDataDetection = true;
    view->automaticDashSubstitution = false;

    // The coordinator owns the bridge and the view merely borrows it.
    coordinator.layoutBridge = std::make_unique<LayoutBridge>(view->document(), view->viewport());
    view->layoutBridge = coordinator.layoutBridge.get();

    auto* container = new NativeTextViewContainer;
    container->resize(scroll->viewport()->width(), scroll->viewport()->height());
    container->setTextView(view);
    scroll->setWidget(container);
    // The insets lie outside the reading width: a reading width of 600 with horizontal insets of
    // 20 makes the view 640 wide. Without a reading width the view fills the viewport.
    const double width = configuration.readingWidth
                             ? *configuration.readingWidth + 2 * configuration.textInsets.horizontal
                             : scroll->viewport()->width();
    view->resize(int(width), view->height());
    // Called for its effect, not its result: Qt's standard document layout finishes laying out the
    // text before it reports a size, and the scrolling below needs the real height.
    view->document()->documentLayout()->documentSize();
    // The top of the content rests at a negative offset: with an inset of 50 the clip starts at
    // -50, which leaves the inset free above the text.
    scroll->scrollClipTo(-scroll->topContentInset);
    scroll->clampToInsets();

    coordinator.textView = view;
    coordinator.wikiLinkMetadata = std::move(state.metadata);
    coordinator.onCaretRectChange = onCaretRectChange;
    coordinator.onBuildContextMenu = onBuildContextMenu;
    coordinator.onInlineSelectionChange = onInlineSelectionChange;
    coordinator.onInlinePreviewKey = onInlinePreviewKey;
    coordinator.onCodeBlockSelectionChange = onCodeBlockSelectionChange;

    view->recalcOverscroll(scroll, std::nullopt, QStringLiteral("make"));
    if (configuration.readingWidth) view->centerReadingColumn(scroll->viewport()->width());
    reconcileHeader(view, coordinator);
    return scroll;
}

// Brings the header in line with the value. The controller is made when a header first appears and
// dropped when there is none, which includes a header widget that has been destroyed, as the
// pointer to it then reads null.
void NativeTextViewWrapper::reconcileHeader(NativeTextView* view, NativeTextViewCoordinator& coordinator) const {
    NativeTextViewContainer* container = view ? view->container() : nullptr;
    if (!container) return;
    std::unique_ptr<ScrollingHeaderController>& controller = coordinator.headerController;
    if (!header) {
        if (controller) controller->remove(container);
        controller.reset();
        return;
    }
    if (!controller) controller = std::make_unique<ScrollingHeaderController>();
    if (!controller->clipView)
        controller->build(header, headerCollapsedHeight, headerExpanded, container);
    else
        controller->replaceHeader(header);
    // Needed on both paths, because replacing a header passes on neither the collapsed height nor
    // the expanded state.
    controller->applyExpansion(headerCollapsedHeight, headerExpanded, container);
}

// Runs from cheap to costly and leaves early where it can. A result of false means the text was
// not rebuilt, though settings, services or a pending replacement may still have been applied.
// Each comparison reads the old state before the new value overwrites it, so the order inside a
// section matters.
bool NativeTextViewWrapper::updateNSView(ClampedScrollView* scroll, NativeTextViewCoordinator& c) const {
    NativeTextViewContainer* container = scroll ? scroll->container() : nullptr;
    NativeTextView* view = container ? container->textView.data() : nullptr;
    if (!view) return false;
    reconcileHeader(view, c);
    const QString& d = documentId;
    const std::optional<std::set<QString>>& retained = retainedScrollDocumentIds;
    if (retained) {
        // With document b shown and only a retained, the offsets of a and b stay and that of c
        // goes. Erasing yields the next iterator, which keeps the loop valid.
        for (auto it = c.scrollOffsets.begin(); it != c.scrollOffsets.end();)
            it = it->first != d && !retained->count(it->first) ? c.scrollOffsets.erase(it) : std::next(it);
        // The keys of both maps are collected first, since a document may be in just one of them
        // and erasing must not disturb the map being walked.
        std::set<QString> keys;
        for (const auto& [k, v] : c.undoManagers) keys.insert(k);
        for (const auto& [k, v] : c.undoContentSnapshots) keys.insert(k);
        for (const QString& k : keys) {
            if (k == d || k == NativeTextViewCoordinator::defaultUndoKey || retained->count(k)) continue;
            c.undoManagers.erase(k);
            c.undoContentSnapshots.erase(k);
        }
    }
    // While the writing tools work on this document the update stops here, before it can touch the
    // text. A change of document ends their session instead.
    if (c.isWritingToolsActive) {
        if (c.documentId == d) return false;
        c.isWritingToolsActive = false;
    }
    // Height behaviour.
    const HB previousHeight = view->configuration().heightBehavior;
    scroll->fitsContent = configuration.heightBehavior == HB::fitsContent;
    // Only the height behaviour is taken over here. The other fields keep their old values,
    // because the sections below find their changes by comparing with them.
    MarkdownEditorConfiguration viewConfig = view->configuration();
    viewConfig.heightBehavior = configuration.heightBehavior;
    view->setConfiguration(viewConfig);
    copyOverscroll(view);
    MarkdownEditorConfiguration coordConfig = c.configuration();
    coordConfig.heightBehavior = configuration.heightBehavior;
    c.setConfiguration(coordConfig);
    applyScrollers(scroll, configuration);
    if (previousHeight != configuration.heightBehavior) {
        // The overscroll depends on the height behaviour, so it is worked out anew before the
        // scroll position is clamped to it.
        view->recalcOverscroll(scroll, std::nullopt, QStringLiteral("heightBehavior"));
        scroll->clampToInsets();
        scroll->updateGeometry();
    }
    // The command bus and the typing aids' switches.
    if (c.configuration().services.bus != configuration.services.bus ||
        view->configuration().lists != configuration.lists) {
        coordConfig = c.configuration();
        coordConfig.services.bus = configuration.services.bus;
        coordConfig.lists = configuration.lists;
        c.setConfiguration(coordConfig);
        viewConfig = view->configuration();
        viewConfig.services.bus = configuration.services.bus;
        viewConfig.lists = configuration.lists;
        view->setConfiguration(viewConfig);
        copyOverscroll(view);
    }
    // Raw source mode.
    bool rawChanged = false;
    if (c.configuration().rawSourceMode != configuration.rawSourceMode) {
        rawChanged = true;
        coordConfig = c.configuration();
        coordConfig.rawSourceMode = configuration.rawSourceMode;
        c.setConfiguration(coordConfig);
        viewConfig = view->configuration();
        viewConfig.rawSourceMode = configuration.rawSourceMode;
        view->setConfiguration(viewConfig);
        copyOverscroll(view);
        // Undo must not reach back across the switch of modes, so the typed step is closed and the
        // document's history emptied.
        view->breakUndoCoalescing();
        if (auto it = c.undoManagers.find(d); it != c.undoManagers.end()) it->second->removeAllActions();
        // Clearing the flag defeats the exit for unchanged text below, as the switch needs a
        // rebuild even when the text is the same.
        c.didInitialFormatting = false;
        QPointer<NativeTextViewCoordinator> weak(&c);
        // The binding is set from the event loop, so the host's setter does not run in the middle
        // of this update. The call is dropped if the coordinator is gone by then.
        QMetaObject::invokeMethod(
            &c,
            [weak] {
                if (weak) weak->isWikiLinkActive.set(false);
            },
            Qt::QueuedConnection);
    }
    // Text insets.
    const auto& insets = configuration.textInsets;
    // Differences up to half a point are ignored, but they cannot creep: from 20 to 20.4 nothing
    // happens, and a following 20.8 is still measured against 20 and counts.
    if (std::abs(view->configuration().textInsets.horizontal - insets.horizontal) > 0.5 ||
        std::abs(view->configuration().textInsets.vertical - insets.vertical) > 0.5) {
        viewConfig = view->configuration();
        viewConfig.textInsets = insets;
        view->setConfiguration(viewConfig);
    }
    // Services, through their fingerprints.
    const QVariant image = fingerprintOf(configuration.services.images);
    const QVariant wiki = fingerprintOf(configuration.services.wikiLinks);
    if (!c.lastImageFingerprint || *c.lastImageFingerprint != image || !c.lastWikiFingerprint ||
        *c.lastWikiFingerprint != wiki) {
        // Worked out before the stored fingerprint is overwritten, as the two would be equal
        // afterwards.
        const bool imageChanged = !c.lastImageFingerprint || *c.lastImageFingerprint != image;
        c.lastImageFingerprint = image;
        c.lastWikiFingerprint = wiki;
        coordConfig = c.configuration();
        coordConfig.services = configuration.services;
        c.setConfiguration(coordConfig);
        viewConfig = view->configuration();
        viewConfig.services = configuration.services;
        view->setConfiguration(viewConfig);
        copyOverscroll(view);
        // A changed image may need another size, so the whole document is marked for a new layout.
        // The restyling below runs for either service and leaves the text itself alone.
        if (imageChanged) view->document()->markContentsDirty(0, view->document()->characterCount());
        const QString shown = view->string();
        if (!shown.isEmpty()) c.restyleParagraphs({{0, int64_t(shown.size())}}, view);
    }
    // Editability.
    view->onPasteImage = onPasteImage;
    view->isCursorExcluded = isCursorExcluded;
    view->setPlaceholder(placeholder);
    view->setReadOnly(!isEditable);
    view->setTextInteractionFlags(isEditable ? Qt::TextEditorInteraction
                                             : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Compared with the coordinator's font, which is updated only at the rebuild. An update that
    // returns before that leaves the difference for the next one to find.
    const bool fontChanged = c.fontName != fontName || c.fontSize != fontSize;
    // A pending replacement ends the update.
    if (const std::optional<InlineReplacementRequest> request = pendingInlineReplacement.get()) {
        // A request for another document, or one already applied, is not carried out, yet it is
        // still cleared from the binding below.
        if (request->documentId == d &&
            (!c.lastAppliedInlineReplacementID || *c.lastAppliedInlineReplacementID != request->id)) {
            c.applyInlineReplacement(*request, view);
        }
        const QUuid id = request->id;
        const Binding<std::optional<InlineReplacementRequest>> pending = pendingInlineReplacement;
        QMetaObject::invokeMethod(
            &c,
            [pending, id] {
                const std::optional<InlineReplacementRequest> now = pending.get();
                // The host may have put in a newer request before this runs, and the comparison of
                // ids keeps that one from being wiped.
                if (now && now->id == id) pending.set(std::nullopt);
            },
            Qt::QueuedConnection);
        return false;
    }
    const QString incoming = text.get();
    // Text equal to the last synced one, such as the editor's own change coming back through the
    // binding, ends the update unless the font is new.
    if (c.didInitialFormatting && incoming == c.lastSyncedText) {
        if (!fontChanged) return false;
        c.didInitialFormatting = false;
    } else if (fontChanged) {
        c.didInitialFormatting = false;
    }
    // Rebuild.
    const bool documentChanged = c.documentId != d;
    if (documentChanged) {
        // The offset is saved under the old document's id, so this must come before the id is
        // replaced and before the view scrolls to the top. With a set of retained documents, only
        // those have theirs saved.
        if (c.documentId && (!retained || retained->count(*c.documentId)))
            c.scrollOffsets[*c.documentId] = scroll->clipY();
        // The text the leaving document's history belongs to is kept beside it.
        if (c.documentId) c.undoContentSnapshots[*c.documentId] = c.lastSyncedText;
        view->breakUndoCoalescing();
        c.documentId = d;
        c.invalidateUndoIfContentDiverged(d, incoming);
        c.didInitialFormatting = false;
        c.didEnsureLayoutForCurrentDocument = false;
        c.isImageEmbedActive = false;
        view->removeAllWideTableOverlays();
        scroll->scrollClipTo(-scroll->topContentInset);
        scroll->clampToInsets();
    }
    applyFont(view, fontName, fontSize);
    view->recalcOverscroll(scroll, std::nullopt, QStringLiteral("rebuild"));
    scroll->clampToInsets();
    c.fontName = fontName;
    c.fontSize = fontSize;
    c.rebuildTextStorageAndStyle(view, incoming, documentChanged || rawChanged);
    // The rebuild has changed the height of the content, so the overscroll and the clamping from
    // before it no longer hold.
    view->recalcOverscroll(scroll, std::nullopt, QStringLiteral("rebuild"));
    scroll->clampToInsets();
    if (documentChanged) {
        // A saved offset is restored only now, because clamping it against the previous text's
        // height could cut it short. A document without one stays at the top.
        if (const auto it = c.scrollOffsets.find(d); it != c.scrollOffsets.end()) {
            scroll->scrollClipTo(it->second);
            scroll->clampToInsets();
        }
    }
    QPointer<NativeTextViewCoordinator> weak(&c);
    QMetaObject::invokeMethod(
        &c,
        [weak] {
            // Runs after the update has returned, when the view may already be gone, hence both
            // checks.
            if (weak && weak->textView) weak->updateCodeBlockSelection(weak->textView, std::nullopt);
        },
        Qt::QueuedConnection);
    c.onCaretRectChange = onCaretRectChange;
    c.onBuildContextMenu = onBuildContextMenu;
    c.onInlineSelectionChange = onInlineSelectionChange;
    c.onInlinePreviewKey = onInlinePreviewKey;
    c.onCodeBlockSelectionChange = onCodeBlockSelectionChange;
    // Set last, so that the next update with the same text and font can leave early.
    c.didInitialFormatting = true;
    return true;
}

// Gives a size only in the mode that fits the content; otherwise the empty result leaves the
// choice to the host. The width is the proposed one, or the viewport's when none is proposed.
std::optional<QSizeF> NativeTextViewWrapper::sizeThatFits(std::optional<QSizeF> proposed,
                                                          ClampedScrollView* scroll) const {
    NativeTextViewContainer* container = scroll ? scroll->container() : nullptr;
    if (configuration.heightBehavior != HB::fitsContent || !container) return std::nullopt;
    const double width = proposed ? proposed->width() : scroll->viewport()->width();
    return QSizeF(width, container->scrollableContentHeight());
}

MarkdownEditorView::MarkdownEditorView(NativeTextViewWrapper wrapper, QWidget* parent)
    : QObject(parent), wrapper_(std::move(wrapper)) {
    coordinator_ = wrapper_.makeCoordinator();
    scroll_ = wrapper_.makeNSView(*coordinator_);
    if (parent) scroll_->setParent(parent);
    // The starting width is noted before the filter is installed, so the first resize is compared
    // with a real width and not with zero.
    lastClipWidth_ = scroll_->viewport()->width();
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { clipBoundsDidChange(); });
    if (wrapper_.updateNSView(scroll_, *coordinator_)) ++rebuilds_;
}

MarkdownEditorView::~MarkdownEditorView() {
    // The views go first: the coordinator is their delegate. Nothing of
    // theirs may call back here while they are half destroyed.
    if (ClampedScrollView* scroll = scroll_.data()) {
        scroll->viewport()->removeEventFilter(this);
        scroll->verticalScrollBar()->disconnect(this);
        // Cleared before the deletion, so that the accessors already return null if anything asks
        // for the views while they go.
        scroll_ = nullptr;
        delete scroll;
    }
}

NativeTextViewContainer* MarkdownEditorView::container() const { return scroll_ ? scroll_->container() : nullptr; }

NativeTextView* MarkdownEditorView::textView() const {
    NativeTextViewContainer* c = container();
    return c ? c->textView.data() : nullptr;
}

void MarkdownEditorView::update(NativeTextViewWrapper wrapper) {
    wrapper_ = std::move(wrapper);
    if (wrapper_.updateNSView(scroll_, *coordinator_)) ++rebuilds_;
}

std::optional<QSizeF> MarkdownEditorView::sizeThatFits(std::optional<QSizeF> proposed) const {
    return wrapper_.sizeThatFits(proposed, scroll_);
}

// Returning false lets the viewport handle its own resize as usual.
bool MarkdownEditorView::eventFilter(QObject* watched, QEvent* event) {
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) clipFrameDidChange();
    return false;
}

// Width and height are handled apart. A width change of more than half a point recentres the
// reading column and renews the code block rectangles; the height matters only when the view does
// not fit its content.
void MarkdownEditorView::clipFrameDidChange() {
    NativeTextView* view = textView();
    if (!view) return;
    const double width = scroll_->viewport()->width();
    if (std::abs(width - lastClipWidth_) > 0.5) {
        lastClipWidth_ = width;
        if (view->configuration().readingWidth) view->centerReadingColumn(width);
        coordinator_->didEnsureLayoutForCurrentDocument = false;
        coordinator_->updateCodeBlockSelection(view, std::nullopt);
    }
    NativeTextViewContainer* c = container();
    // The container should be about as tall as the clip, and a gap of more than one point has the
    // overscroll worked out again.
    if (c && view->configuration().heightBehavior != HB::fitsContent &&
        std::abs(c->height() - scroll_->clipHeight()) > 1) {
        view->recalcOverscroll(scroll_, std::nullopt, QStringLiteral("clipFrame"));
        scroll_->clampToInsets();
    }
}

// Scrolling moves the text under things placed in the visible area, so the writing tools panel,
// the caret rectangle of the active link and the code block rectangles are all brought up to date.
// Spelling is checked soon after, for the text that came into view.
void MarkdownEditorView::clipBoundsDidChange() {
    NativeTextView* view = textView();
    if (!view) return;
    coordinator_->pinWritingToolsPanel();
    view->checkSpellingSoon();
    coordinator_->refreshActiveLinkCaretRect();
    coordinator_->updateCodeBlockSelection(view, std::nullopt);
}

}  // namespace quillset
