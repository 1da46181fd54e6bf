#pragma once
// The one object behind a markdown editor view: the link to the host (the
// text binding in storage form, the wiki-link-active binding, callbacks), the
// per-document memory of a view that shows several documents in turn (scroll
// offsets, undo histories, snapshots), the parse cache and active-token
// bookkeeping of restyling, the wiki-link metadata, and the guards that keep
// its own edits and input-method composition out of the user's edit path.
// It is the text view's delegate.

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"
#include "Quillset/Style/MarkdownEditorConfiguration.h"
#include "Quillset/Style/NotificationHub.h"
#include "Quillset/TextView/Binding.h"
#include "Quillset/TextView/CodeBlockButton.h"
#include "Quillset/TextView/EditorUndoManager.h"
#include "Quillset/TextView/InlineSelection.h"
#include "Quillset/TextView/LayoutBridge.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/ScrollingHeaderController.h"
#include "Quillset/TextView/WikiLinkService.h"

namespace quillset {

class NativeTextViewCoordinator : public QObject, public NativeTextViewDelegate {
    Q_OBJECT

public:
    using SpellCheckingPolicy = MarkdownEditorConfiguration::SpellCheckingPolicy;
    enum class WTMode { unknown, proofread, rewrite };

    struct ParsedDocument {
        std::vector<MarkdownToken> tokens;
        std::vector<MarkdownToken> codeTokens;
        std::vector<MarkdownToken> latexTokens;
        std::vector<MarkdownToken> blockLatexTokens;
        std::vector<MarkdownToken> wikiLinkTokens;
        std::vector<MarkdownToken> imageEmbedTokens;
    };

    NativeTextViewCoordinator(Binding<QString> text, Binding<bool> isWikiLinkActive, QString fontName, double fontSize,
                              std::function<void(const QString&)> onLinkClick,
                              std::function<void(const std::optional<InlineSelectionState>&)> onInlineSelectionChange);
    ~NativeTextViewCoordinator() override;

    std::optional<QString> documentId;
    std::map<QString, double> scrollOffsets;
    std::map<QString, std::unique_ptr<EditorUndoManager>> undoManagers;
    std::map<QString, QString> undoContentSnapshots;
    Binding<QString> text;
    Binding<bool> isWikiLinkActive;
    QString fontName;
    double fontSize;
    const MarkdownEditorConfiguration& configuration() const { return configuration_; }
    void setConfiguration(const MarkdownEditorConfiguration& configuration);
    std::optional<QVariant> lastImageFingerprint;
    std::optional<QVariant> lastWikiFingerprint;
    QPointer<NativeTextView> textView;
    std::unique_ptr<LayoutBridge> layoutBridge;
    std::function<void(const QString&)> onLinkClick;
    std::function<void(const QRectF&)> onCaretRectChange;
    std::function<QMenu*(QMenu*, Range)> onBuildContextMenu;
    std::function<void(const std::optional<InlineSelectionState>&)> onInlineSelectionChange;
    std::function<bool(InlinePreviewKey)> onInlinePreviewKey;
    std::function<void(const std::vector<CodeBlockSelection>&)> onCodeBlockSelectionChange;
    bool didInitialFormatting = false;
    bool didEnsureLayoutForCurrentDocument = false;
    QString lastSyncedText;
    bool isProgrammaticEdit = false;
    // Edits let through as programmatic: tells a typing aid that edited
    // from one that refused the keystroke without a change.
    uint64_t programmaticEdits = 0;
    bool isWritingToolsActive = false;
    std::optional<QString> wtStartDocumentId;
    std::optional<Range> wtInitialSelectionRange;
    WTMode wtDetectedMode = WTMode::unknown;
    QPointer<QWidget> wtChildWindow;
    std::optional<QPoint> wtInitialChildOrigin;
    std::vector<int> wtUndoObserverTokens;
    std::optional<QString> wtObservedUndoKey;
    bool wtUndoneDuringSession = false;
    std::optional<QString> wtPostUndoSnapshot;
    std::optional<QUuid> lastAppliedInlineReplacementID;
    std::set<size_t> activeTokenIndices;
    std::set<size_t> previousActiveTokenIndices;
    WikiLinkService::Metadata wikiLinkMetadata;
    int64_t previousBacktickCount = 0;
    std::optional<Range> pendingEditedRange;
    std::optional<std::set<size_t>> pendingPreEditActiveTokenIndices;
    std::optional<int64_t> previousCaretLocation;
    bool needsRestyleAfterDrag = false;
    std::vector<std::pair<size_t, MarkdownToken>> cachedCodeBlockTokens;
    std::optional<QString> cachedParsedText;
    std::optional<ParsedDocument> cachedParsedDocument;
    std::optional<bool> cachedSpellingDisabled;
    bool userPrefersContinuousSpellChecking = true;
    bool userPrefersGrammarChecking = true;
    bool userPrefersAutomaticSpellingCorrection = true;
    std::function<void(const SpellCheckingPolicy&)> onSpellCheckingPolicyChanged;
    bool isImageEmbedActive = false;
    std::unique_ptr<ScrollingHeaderController> headerController;

    static const QString defaultUndoKey;  // "__default__"

    // Per document.
    EditorUndoManager* undoManager(NativeTextView* view) override;
    bool invalidateUndoIfContentDiverged(const QString& documentId, const QString& incomingText);
    // Wiki-link metadata look-ups by display range.
    std::optional<QString> wikiLinkID(Range displayRange) const;
    std::optional<Range> storageRange(Range displayRange) const;
    std::optional<Range> storageRangeContaining(int64_t displayLocation) const;
    void didToggleSpellCheckingPolicy(NativeTextView* view);

    // Parse cache and restyling.
    const ParsedDocument& parsedDocument(const QString& displayText);
    void rebuildTextStorageAndStyle(NativeTextView* view, const QString& storageText, bool invalidateLayout);
    void restyleTextView(NativeTextView* view, const std::vector<Range>& paragraphCandidates,
                         const std::optional<std::vector<MarkdownToken>>& tokens);
    void restyleParagraphs(const std::vector<Range>& candidates, NativeTextView* view);
    // One turn after each rebuild and restyle.
    void scheduleWideTableOverlayUpdate(NativeTextView* view);
    static std::vector<Range> paragraphRanges(QStringView text, Range range);
    static std::vector<Range> tokenRestyleParagraphs(QStringView text, const std::vector<MarkdownToken>& tokens,
                                                     const std::set<size_t>& current, const std::set<size_t>& previous);
    static int64_t fenceCount(QStringView text);

    // The text delegate.
    bool shouldChangeText(NativeTextView* view, Range affected, const std::optional<QString>& replacement) override;
    void textDidChange(NativeTextView* view) override;
    void textViewDidChangeSelection(NativeTextView* view) override;
    bool doCommand(NativeTextView* view, const QString& selector) override;
    bool clickedOnLink(NativeTextView* view, const QVariant& link, int64_t index) override;
    QTextCharFormat shouldChangeTypingAttributes(NativeTextView* view, const QTextCharFormat& proposed) override;
    bool handleBacktab(NativeTextView* view);
    // A range's rectangle relative to the visible area of the scroll view.
    std::optional<QRectF> viewRect(Range range, const LayoutBridge* bridge) const;
    void updateCodeBlockSelection(NativeTextView* view, const std::optional<std::vector<MarkdownToken>>& tokens);
    // Inline pickers (NativeTextViewInlinePickers.cpp).
    std::optional<std::pair<MarkdownToken, size_t>> imageEmbedToken(int64_t caret, const ParsedDocument& parsed,
                                                                    const QString& text) const;
    void filterImageEmbedActiveTokens(const ParsedDocument& parsed, const QString& text, int64_t selectionLocation);
    static Range selectionDisplayRange(const MarkdownToken& token, int64_t openingMarkerLength);
    std::optional<QRectF> inlinePreviewRect(NativeTextView* view);
    void refreshActiveLinkCaretRect();
    QMenu* menuForEvent(NativeTextView* view, QMenu* proposed, int64_t index) override;

    // A host rewrite session (NativeTextViewWritingTools.cpp): nothing on
    // this platform starts one; a session calls begin, edits the text view
    // directly, may show its panel as a child window, and calls end.
    void textViewWritingToolsWillBegin(NativeTextView* view);
    void textViewWritingToolsDidEnd(NativeTextView* view);
    void observeUndoNotifications(EditorUndoManager* manager);
    void stopObservingUndoNotifications();
    void scheduleChildWindowFix(NativeTextView* view, int attemptsRemaining);
    void captureChildWindowIfNeeded(NativeTextView* view);
    // Keeps a captured panel where it was when the editor scrolls.
    void pinWritingToolsPanel();
    // The session's mode from its first edit, of `editedLength` units.
    void detectWritingToolsMode(int64_t editedLength);
    bool isInsideSpellcheckSuppressedToken(Range range, const QString& text);

    // The command bus (NativeTextViewBus.cpp).
    std::vector<NotificationHub::Token> busObservers;
    std::optional<QString> registeredAppearanceObserverName;
    void handleAppearanceChange(const Notification& notification);
    void handleBoldNotification(const Notification& n);
    void handleItalicNotification(const Notification& n);
    void handleHighlightNotification(const Notification& n);
    void handleHeadingNotification(const Notification& n);
    void handleStrikethroughNotification(const Notification& n);
    void handleInlineCodeNotification(const Notification& n);
    void handleBlockquoteNotification(const Notification& n);
    void handleUnorderedListNotification(const Notification& n);
    void handleOrderedListNotification(const Notification& n);
    void handleLinkNotification(const Notification& n);
    void handleCodeBlockNotification(const Notification& n);
    void handleHorizontalRuleNotification(const Notification& n);
    void handleImageNotification(const Notification& n);
    // Posts whether the selection is bold, italic, highlighted.
    void updateSelectionStates(NativeTextView* view);

    // Formatting commands (NativeTextViewFormatting.cpp). A notification
    // sender may carry a "url".
    void didMarkdownBold(const Notification* sender = nullptr);
    void didMarkdownItalic(const Notification* sender = nullptr);
    void didMarkdownStrikethrough(const Notification* sender = nullptr);
    void didMarkdownInlineCode(const Notification* sender = nullptr);
    void didMarkdownHighlight(const Notification* sender = nullptr);
    void didMarkdownHeading(int64_t tag);
    void didMarkdownBlockquote(const Notification* sender = nullptr);
    void didMarkdownUnorderedList(const Notification* sender = nullptr);
    void didMarkdownOrderedList(const Notification* sender = nullptr);
    void didMarkdownLink(const Notification* sender = nullptr);
    void didMarkdownImage(const Notification* sender = nullptr);
    void didMarkdownCodeBlock(const Notification* sender = nullptr);
    void didMarkdownHorizontalRule(const Notification* sender = nullptr);
    void applyHeading(int64_t level);
    void applyList(const QString& prefix);
    std::optional<MarkdownToken> enclosingToken(const std::vector<MarkdownTokenKind>& kinds, Range selection,
                                                const QString& text);
    std::optional<MarkdownToken> enclosingBoldToken(Range selection, const QString& text);
    std::optional<MarkdownToken> enclosingItalicToken(Range selection, const QString& text);
    std::optional<MarkdownToken> enclosingHighlightToken(Range selection, const QString& text);
    static std::optional<Range> wordRange(int64_t location, QStringView text);
    void wrapSelection(const QString& marker);
    void wrapWordRange(Range word, const QString& marker, int64_t cursorOffset);
    void insertEmptyMarkers(const QString& marker);

    // Find and replace (NativeTextViewFind.cpp).
    static std::vector<Range> findMatches(const QString& query, const QString& text);
    void renderFindMatches(const std::vector<Range>& matches, int64_t currentIndex);
    void handleFindQuery(const Notification& n);
    void handleFindScrollToRange(const Notification& n);
    void handleFindClearHighlights(const Notification& n);
    void handleReplaceCurrent(const Notification& n);
    void handleReplaceAll(const Notification& n);
    void postFindResults(int64_t count, const QString& query);

    // Wiki-link edits in place (NativeTextViewWikiEdits.cpp): the caret
    // to use afterwards, or nothing when nothing changed.
    std::optional<int64_t> resyncWikiLinkNameOnLeave(NativeTextView* view, const MarkdownToken& token,
                                                     int64_t caretLoc);
    void applyInlineReplacement(const InlineReplacementRequest& request, NativeTextView* view);

private:
    void subscribeToBusNotifications();
    void subscribeToAppearanceNotification();
    // Inline toggle of a marker pair (bold, italic, ...).
    void toggleInline(const std::vector<MarkdownTokenKind>& kinds, const QString& marker,
                      const std::function<QString(MarkdownTokenKind)>& keptMarker, bool wrapWord);
    // Change protocol of the commands: ask, replace, announce, select.
    bool edit(Range range, const QString& replacement, std::optional<Range> selection);
    void scheduleBindingRefresh();
    std::set<size_t> activeSet(const ParsedDocument& parsed, const QString& text, Range selection, bool editable) const;
    void applySpellingSuppression(NativeTextView* view, const ParsedDocument& parsed, int64_t location);
    void writeBack(const QString& storage);
    std::function<std::optional<QString>(Range)> wikiIDProvider();
    // Later on the main queue, while this coordinator lives.
    void later(std::function<void()> work);
    MarkdownEditorConfiguration configuration_;
    std::optional<NotificationHub::Token> appearanceObserver_;
};

}  // namespace quillset
