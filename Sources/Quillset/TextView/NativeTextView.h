#pragma once
// The markdown editor's text view. It never scrolls itself: it measures its
// own content, adds a bottom overscroll that lets the last lines rise towards
// the middle of the pane, sizes itself, and keeps its container and the
// clamped scroll view in step. With a reading width it is a fixed column
// centred in the scroll view.

#include <QFont>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

#include "Quillset/Style/MarkdownEditorConfiguration.h"
#include "Quillset/TextView/LayoutBridge.h"
#include "Quillset/TextView/MarkdownTextLayoutFragment.h"
#include "Quillset/TextView/NativeTextViewDelegate.h"

namespace quillset {

class ClampedScrollView;
class NativeTextViewContainer;
class PlaceholderLabelView;
class WideTableOverlay;

class NativeTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit NativeTextView(QWidget* parent = nullptr);

    double baseContentHeight = 0;
    double activeBottomOverscroll = 0;
    bool isApplyingManagedFrameSize = false;
    bool pendingFullLayoutMeasure = false;
    bool suppressAutoRevealOnce = false;
    double overscrollPercent;
    double maxOverscrollPoints;
    double minOverscrollPoints;
    LayoutBridge* layoutBridge = nullptr;  // not owned
    QFont baseFont;

    const MarkdownEditorConfiguration& configuration() const { return configuration_; }
    // Also copies the three overscroll values and the text insets.
    void setConfiguration(const MarkdownEditorConfiguration& configuration);

    // A size asked of the view: only the width is taken while it sits in a
    // scroll view; the height is its own.
    void setFrameSize(QSizeF size);
    void recalcOverscroll(ClampedScrollView* scrollView, std::optional<double> targetWidth, const QString& debugTag);
    double measuredBaseContentHeight(double minimumHeight, bool forceFullLayout) const;
    double resolvedOverscroll(double baseContentHeight, double visibleHeight, double lineHeight) const;
    void applyManagedFrameSize(double width);
    void reapplyOverscrollPolicy(ClampedScrollView* scrollView);
    void centerReadingColumn(double clipWidth);
    // Brings the caret at the range's start into the clamped scroll view,
    // vertically only; with a reading width 24 points clear of the edge.
    // Growing with the content, the scroll view around the editor is asked.
    void scrollRangeToVisible(Range range);
    void propagateCaretRevealToEnclosingScroller(Range range);
    // Ascender minus descender plus leading of the body font.
    double lineHeight() const;
    // The text container's left edge and width, in the view's coordinates.
    double containerX() const;
    double containerWidth() const;
    FragmentDrawContext drawContext() const;

    // Editing (NativeTextViewEditing.cpp): every user edit goes through the
    // delegate's change filter, then is announced; so do caret moves.
    NativeTextViewDelegate* delegate = nullptr;  // not owned
    bool linkClickDidFire = false;
    bool linkClickDidNavigate = false;
    QPointF lastClickPoint;  // document coordinates of the last click
    bool continuousSpellChecking = true;
    bool grammarChecking = true;
    bool automaticSpellingCorrection = true;
    bool automaticQuoteSubstitution = true;
    bool automaticDashSubstitution = false;
    bool automaticDataDetection = true;
    // The display text, line feeds between paragraphs, every unit kept.
    QString string() const;
    // Replaced without asking, recording or announcing (a load, not an edit).
    void setStringSilently(const QString& text);
    // An edit of the editor's own through the change protocol: ask, replace,
    // announce, then select. False when the filter refused it.
    bool replaceCharacters(Range range, const QString& replacement);
    // The same; `decorate` formats the new text (at its range) before the
    // change is announced.
    bool replaceCharacters(Range range, const QString& replacement,
                           const std::function<void(QTextDocument*, Range)>& decorate);
    bool hasMarkedText() const { return !preedit_.isEmpty(); }
    InputEventKind currentEvent() const { return currentEvent_; }
    Range selectedRange() const;
    void setSelectedRange(Range range);
    void breakUndoCoalescing();
    void undo();
    void redo();
    // Format changes while styling are not edits.
    void beginStyling() { ++styling_; }
    void endStyling() { --styling_; }

    ClampedScrollView* enclosingScrollView() const;
    NativeTextViewContainer* container() const;

    // Copy and paste (NativeTextViewClipboard.cpp). A host's embed for a
    // pasted picture; nothing or empty declines.
    std::function<std::optional<QString>(const QMimeData*)> onPasteImage;
    // The editors' document limit: larger pasted files are not read.
    static constexpr int64_t maxPastedFileBytes = 2 * 1024 * 1024;
    static const QSet<QString>& pastableTextExtensions();
    static QString sanitizePastedText(const QString& text);
    static bool htmlHasBlockStructure(QStringView html);
    static int64_t openingTagCount(QStringView html, QLatin1String tag, int64_t stopAfter);
    static bool endsInTableRow(QStringView text);
    // Only regular files within the limit, opened without blocking.
    static std::optional<QString> textFromPastedFileURL(const QMimeData& source);
    // The same test without reading the file, for the Paste item.
    static bool pastedTextFileReadable(const QMimeData& source);
    void insertBlockEmbed(const QString& embed);
    void insertPreservingBlockquote(const QString& text);
    void insertPasted(const QString& text, Range replacementRange);

    // Clicks and the pointer (NativeTextViewPointer.cpp); points in document
    // coordinates.
    struct TaskCheckboxHit {
        Range range;
        bool isChecked = false;
    };
    std::optional<QPoint> dragStartMouseScreenLoc;
    std::function<bool(QPointF)> isCursorExcluded;  // window coordinates
    std::function<void(const QUrl&)> urlOpener;     // the desktop's when unset
    QPointF documentPoint(QPointF viewportPoint) const;
    std::optional<TaskCheckboxHit> taskCheckboxHit(QPointF point, std::optional<Range> range) const;
    // None: no box there; true also when the change was refused.
    std::optional<bool> toggleTaskCheckboxIfHit(QPointF point);
    bool remapClickInParagraphSpacing(QPointF point, Qt::KeyboardModifiers modifiers);
    void performDragBoostTick();
    bool isOverLink(QPointF point) const;
    bool isOverTaskCheckboxBox(QPointF point) const;

    // Spelling marks and the placeholder (NativeTextViewSpelling.cpp).
    enum class SpellingSwitch { continuous, grammar, automaticCorrection };
    // 0 clears the marks over the range; any other state marks it, unless
    // the range is code, a formula, a link, a wiki link or an embed.
    void setSpellingState(int state, Range range);
    std::vector<Range> spellingRanges() const;
    void checkSpellingSoon();
    void checkSpelling();
    bool spellingSwitchIsOn(SpellingSwitch which) const;
    // As the menu does: flips the switch and reports the policy.
    void toggleSpellingSwitch(SpellingSwitch which);
    void addSpellingMenu(QMenu* menu, int64_t index);
    void setPlaceholder(const std::optional<QString>& text);
    QRectF placeholderFrame() const;
    void updatePlaceholderVisibility();
    QPointer<PlaceholderLabelView> placeholderView;

    // Tables wider than the page (NativeTextViewWideTables.cpp): each shown in
    // a sideways-scrolling overlay over its place, on the text view, or on the
    // container with a reading width. The offsets outlive the overlays.
    std::map<int64_t, QPointer<WideTableOverlay>> wideTableOverlays;
    std::map<int64_t, double> tableHorizontalScrollOffsets;
    bool pendingWideTableOverlayUpdate = false;
    QWidget* wideTableHostView();
    // At once while there is no overlay, else one deferred pass for any
    // number of calls.
    void updateWideTableOverlays();
    void performWideTableOverlayUpdate();
    void shiftWideTableOverlays(double dy);
    void repositionWideTableOverlaysForWidthChange(double insetDelta);
    void removeAllWideTableOverlays();
    // The wide tables restyled for a new page width.
    void restyleWideTableParagraphsForWidthChange();

    // The caret (NativeTextViewCaret.cpp). Qt's own is never drawn: ours is
    // hidden in block-formula paragraphs and under a selection, shrunk to the
    // text's height beside a picture shown below its source, and set below
    // the last line's spacing on the empty line after a final line feed.
    struct CaretIndicator {
        QRectF frame;  // viewport coordinates
        bool hidden = false;
    };
    CaretIndicator caretIndicator;
    // Recomputes the indicator after a caret, text or layout change.
    void updateInsertionPointState();
    void applyBlockImageCaretPolicy();
    void resizeIndicatorToLayoutCaret();
    void fixPhantomTrailingCaret();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class EventScope;
    void wireEditing();
    void contentsDidChange();
    void selectionDidChange();
    void flushAnnouncements();
    void stepHistory(bool forward);
    bool perform(Range affected, const std::optional<QString>& replacement, bool ask,
                 const std::function<void(QTextDocument*, Range)>& decorate = {});
    bool handleCommandKey(QKeyEvent* event);
    QString substitutedQuote(QChar typed, int64_t at) const;
    std::optional<QVariant> linkAt(int64_t index) const;
    void startDragBoost(QPoint pressScreenLoc);
    void stopDragBoost();
    void followLinkAfterClick(QPointF releasePoint, Qt::KeyboardModifiers modifiers, bool onLink);
    void updatePointerShape(QPointF viewportPoint);
    bool handleConfirmAndOpen(QKeyEvent* event);
    QPointer<QTimer> dragBoostTimer_;
    QPointF pressDocumentPoint_;
    bool pressOnLink_ = false;
    bool doubleClicked_ = false;
    Range pressSelection_;
    void applySpellingMarks();
    std::vector<Range> spellingMarks_;
    bool spellingMarksChanged_ = false;
    QTimer* spellingTimer_ = nullptr;
    QString shadow_;
    QString preedit_;
    int preeditCursor_ = 0;  // the input method's caret within `preedit_`
    InputEventKind currentEvent_ = InputEventKind::none;
    int styling_ = 0;
    int editing_ = 0;
    bool silent_ = false;
    bool textChangePending_ = false;
    bool selectionChangePending_ = false;
    std::pair<int, int> lastSelection_{0, 0};
    QPoint pressPoint_;
    bool dragged_ = false;
    void applyInsets();
    void wireCaret();
    void wireReveal();
    bool revealPending_ = false;
    QRectF layoutCaretFrame(int64_t position) const;
    void paintCaret();
    QTimer* caretBlinkTimer_ = nullptr;
    bool caretBlinkOn_ = true;
    MarkdownEditorConfiguration configuration_;
};

}  // namespace quillset
