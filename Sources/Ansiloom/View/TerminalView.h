#pragma once
// The widget that shows one Terminal: it owns the terminal and its host,
// feeds program output through the host, draws the visible rows with
// QPainter, places the caret, scrolls through the scrollback, keeps the grid
// in step with its size, and turns key presses into the bytes the program
// reads.
//
// The definitions are split by concern: TerminalView.cpp (lifecycle,
// feeding, display, caret, terminal callbacks), TerminalViewCore.cpp,
// TerminalViewFonts.cpp, TerminalViewColors.cpp, TerminalViewGrid.cpp,
// TerminalViewScrolling.cpp, TerminalViewSelection.cpp (selection and
// clipboard), TerminalViewKeys.cpp (keys, focus, sending),
// TerminalViewTextInput.cpp (committed text, input-method composition),
// TerminalViewMouse.cpp, TerminalViewLookUp.cpp (Look Up, the typed run's
// cells) and TerminalViewDrawing.cpp.
//
// Main thread, except the byte runner, which runs on the host's executor and
// touches only the shared core below under the host lock.

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRegion>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Host/TerminalDelegateRelay.h"
#include "Ansiloom/Host/TerminalHost.h"
#include "Ansiloom/View/CaretView.h"
#include "Ansiloom/View/KeyInput.h"
#include "Ansiloom/View/MouseGestures.h"
#include "Ansiloom/View/ProgressReportTracker.h"
#include "Ansiloom/View/TerminalFindBar.h"
#include "Ansiloom/View/LookUpPopup.h"
#include "Ansiloom/Selection/LookUpTarget.h"
#include "Ansiloom/View/RowBuilder.h"
#include "Ansiloom/Selection/SelectionService.h"
#include "Ansiloom/View/TerminalViewDelegate.h"
#include "Ansiloom/Render/ViewTypes.h"

class QAction;

namespace ansiloom::render {
struct ThumbnailRows;
}

namespace ansiloom::view {

class TerminalDebugView;
class TerminalView;
class GLTerminalSurface;
class TerminalProgressBarView;
class PictureCache;
class PlaceholderFrame;
struct RowImages;
class TerminalScrollBar;

// Counts buffer changes seen by the view; the search's line cache checks each
// line's identity and generation itself.
class SearchService {
public:
    void invalidate() { ++invalidations_; }
    int invalidations() const { return invalidations_; }

private:
    int invalidations_ = 0;
};

// The part of a view that the host's executor reaches: the terminal's
// delegate, the byte runner's state and the selection. Shared so that work
// already on the executor finds it alive after the view is gone; it reaches
// the view only on the main thread, through a guarded pointer.
class TerminalViewCore final : public HostedTerminalDelegate, public std::enable_shared_from_this<TerminalViewCore> {
public:
    QPointer<TerminalView> view;
    std::weak_ptr<TerminalHost> host;
    std::shared_ptr<MainQueue> mainQueue;
    std::unique_ptr<SelectionService> selection;  // under the host lock

    // Byte-runner state (executor).
    std::atomic<int> hostManagedFeedDepth{0};
    // Whether the last parsed slice left synchronized output on: most end
    // with it off, which the main thread then knows without the lock.
    std::atomic<bool> lastSliceSynchronized{false};
    std::int64_t feedStartLinesTop = 0;
    bool feedStartOnAltBuffer = false;

    // Read on the executor when the program asks.
    std::atomic<bool> processTrusted{false};
    std::atomic<bool> allowClipboardRead{false};
    void setClipboardSnapshot(std::optional<std::vector<std::uint8_t>> contents);

    // The host's byte runner: parses one slice (up to work it defers) and
    // schedules its display; returns how many bytes it took.
    std::size_t feedBytesNow(std::span<const std::uint8_t> slice);

    // Terminal callbacks answered at once, on the executor.
    bool isProcessTrusted(Terminal& source) override { return processTrusted.load(); }
    std::optional<std::vector<std::uint8_t>> clipboardRead(Terminal& source) override;
    std::optional<PixelSize> cellSizeInPixels(Terminal& source) override;
    // Without the host lock, on the executor: strips cut ahead of the placement.
    std::shared_ptr<const PreparedPicture> preparePicture(const PictureRequest& picture) override;
    std::optional<std::vector<std::uint8_t>> windowCommand(Terminal& source,
                                                           const WindowManipulationCommand& command) override;
    void dropSelectionForBufferSwitch(Terminal& source) override;

    // Journaled events, delivered on the main thread; forwarded while the view lives.
    void handle(Terminal& source, TerminalEvent&& event) override;
    void handleDelivery(Terminal& source, std::vector<TerminalEvent>& events) override;

private:
    struct FeedResult {
        bool synchronizedOutput = false;
    };
    FeedResult feedCoreEnd(Terminal& terminal);

    std::mutex clipboardLock_;
    std::optional<std::vector<std::uint8_t>> clipboardSnapshot_;
};

class TerminalView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Where the terminal parses: its own queue (the default) or inline.
        std::optional<TerminalHost::Mode> hostMode;
        std::shared_ptr<MainQueue> mainQueue;  // default: MainQueue::shared()
        std::optional<QFont> font;             // default: the system's fixed font
    };

    explicit TerminalView(QWidget* parent = nullptr);
    TerminalView(QWidget* parent, Options options);
    ~TerminalView() override;

    // Not owned; main thread.
    TerminalViewDelegate* terminalDelegate = nullptr;

    Terminal& getTerminal() const { return *terminal_; }
    TerminalHost& host() const { return *host_; }
    // Runs `body` with the terminal-state lock held (re-entrant): the only way
    // to read or change the terminal outside the parser.
    template <typename F>
    decltype(auto) withTerminalState(F&& body) {
        return host_->withTerminalState(std::forward<F>(body));
    }
    bool isParserOffMain() const { return host_->isOffMain(); }

    // --- Feeding (main thread)
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::span<const std::uint8_t> bytes, std::function<void()> afterMain);
    void feed(std::span<const std::uint8_t> bytes, std::function<void()> onConsumed, std::function<void()> afterMain);
    void feed(const std::string& text);
    // Hands the bytes over without a copy.
    void feed(std::vector<std::uint8_t>&& bytes, std::function<void()> onConsumed, std::function<void()> afterMain);
    // Bytes the caller keeps as well, without a copy.
    void feed(SharedBytes bytes, std::function<void()> onConsumed, std::function<void()> afterMain);

    // --- Display
    void updateDisplay(bool notifyAccessibility);
    void displayImmediately();
    void queuePendingDisplay();
    void requestFullRedraw();
    // Display updates run so far (diagnostics).
    int displayUpdateCount() const { return displayUpdates_; }
    // Display updates that told accessibility clients of changed text.
    int accessibilityNoticeCount() const { return accessibilityNotices_; }
    // The milliseconds within which output after user input is shown at once.
    static constexpr std::uint64_t interactiveInputDisplayWindowNs = 150'000'000;
    // Bulk output redraws at most once a frame.
    static constexpr std::chrono::nanoseconds coalescedDisplayDelay{16'670'000};

    // --- Scrolling (TerminalViewScrolling.cpp)
    double scrollPosition();
    double scrollThumbsize();
    bool canScroll();
    void scroll(double toPosition);
    void scrollTo(int row, bool notifyAccessibility);
    void scrollUp(int lines);
    void scrollDown(int lines);
    void pageUp();
    void pageDown();
    void changeScrollback(std::optional<int> lines);
    bool userScrolling() const { return userScrolling_; }

    // --- Grid size (TerminalViewGrid.cpp)
    enum class SizeSyncResult { resized, alreadyInSync, deferred };
    // The grid size asked for by code (named apart from QWidget::resize).
    void resizeTerminal(int cols, int rows);
    bool processSizeChange(QSizeF newSize);
    void postGridResize(int cols, int rows);
    void holdGridSize(int cols, int rows);
    SizeSyncResult releaseGridSize();
    SizeSyncResult synchronizeTerminalSizeToFrame();
    bool isGridSizeHeld() const { return gridSizeHeld_; }
    void applyManagedResize(int cols, int rows, std::uint64_t generation, std::optional<int> scrollback,
                            std::optional<bool> narrowFlags, std::optional<std::string> cursorStyle);
    // Restores in order with the input; the requested size is the checkpoint's at once.
    void restoreManagedCheckpoint(const TerminalCheckpoint& checkpoint);
    // Nothing while input is being parsed or waits to be.
    std::optional<TerminalCheckpoint> idleCheckpoint();
    int requestedCols() const { return requestedCols_; }
    int requestedRows() const { return requestedRows_; }
    std::uint64_t requestedGeneration() const { return requestedGeneration_; }
    std::function<void(int cols, int rows, std::uint64_t generation)> managedResizeRequest;
    bool armRepaintOverflowOnNextResize = false;
    std::optional<std::uint64_t> repaintOverflowArmGeneration;
    std::function<void(bool)> onSynchronizedOutputChanged;

    // --- Selection and clipboard (TerminalViewSelection.cpp); sending (TerminalViewKeys.cpp)
    bool selectionActive();
    std::optional<std::string> getSelection();
    void selectAll();
    void selectNone();
    // Bytes the user sends to the program.
    void send(std::span<const std::uint8_t> data);
    void send(const std::string& text);
    void sendKeyUp();
    void sendKeyDown();
    void sendKeyRight();
    void sendKeyLeft();
    // Committed or pasted text: a paste is cleaned and bracketed when asked;
    // in kitty mode a typed character goes out as the key that typed it.
    // Virtual: an application view follows what is typed.
    virtual void insertText(const QString& text, bool isPaste);

    // --- One key press, encoded once (TerminalViewKeys.cpp)
    struct EncodedKey {
        std::vector<std::uint8_t> bytes;  // for the program, in order
        QString typed;                    // the text the key typed, if it typed some
        // Past the view's own shortcuts and the modifier keys: the selection
        // goes away once the bytes are on their way.
        bool reachedProgram = false;
    };
    // What a key press gives the program, nothing sent yet. The view's own
    // shortcuts (copy, paste, find), scrolling and the Option-as-Meta toggle
    // are done here.
    EncodedKey encodeKey(QKeyEvent* event);

    // --- Text input and composition (TerminalViewTextInput.cpp)
    // A range in the marked text or the grid; location notFound when none.
    struct TextRange {
        static constexpr int notFound = std::numeric_limits<int>::max();
        int location = notFound;
        int length = 0;
        bool operator==(const TextRange&) const = default;
    };
    // The input method's uncommitted text, shown over the cursor cell; an
    // empty text ends the composition's display.
    void setMarkedText(const QString& text, TextRange selectedRange);
    void unmarkText();
    bool hasMarkedText() const { return !markedText_.isEmpty(); }
    TextRange markedRange() const;
    TextRange selectedRange();
    // The grid index (row x columns + column) under a point of the view,
    // clamped to the grid.
    int characterIndex(QPointF point);
    // The caret's rectangle, in view coordinates, for candidate windows.
    QRect firstRect() const;
    bool kittyIsComposing() const { return kittyIsComposing_; }
    // 1 while marked text is shown: renderers leave the cursor out.
    std::uint64_t imeComposition() const { return imeCompositionFlag_.load(); }
    const QLabel* markedTextOverlay() const { return markedTextOverlay_; }
    const QWidget* markedTextUnderline() const { return markedTextUnderline_; }
    const QWidget* markedTextBacking() const { return markedTextBacking_; }
    double markedTextOverlaySlotWidth() const { return markedTextOverlaySlotWidth_; }
    // Whether views draw on a render thread by default: TARNWICK_RENDER_THREAD
    // set to "1", else the "renderThread" setting; read anew on every call.
    static bool renderThreadEnabled();
    void copy();
    virtual void paste();
    // (address, parameters) of an explicit link's stored payload.
    static std::optional<std::pair<std::string, std::map<std::string, std::string>>> urlAndParamsFrom(
        std::string_view payload);
    void ensureCaretIsVisible();
    void scrollSelection(const QPoint& point);

    // --- Find (TerminalViewFind.cpp)
    // Selects the next or previous match and scrolls to it; false when none.
    bool findNext(const std::string& term, const SearchOptions& options, bool scrollToResult);
    bool findPrevious(const std::string& term, const SearchOptions& options, bool scrollToResult);
    void clearSearch();
    // (1-based index of the current match or 0, matches counted up to limit).
    std::pair<int, int> searchMatchSummary(const std::string& term, const SearchOptions& options, int limit);
    void showFindBar(bool prefillFromSelection);
    void hideFindBar();
    // Find next or previous with the bar's term, or the shared find term.
    void performFind(bool forward);
    void useSelectionForFind();
    TerminalFindBar* findBar() const { return findBar_; }
    // Room the find bar leaves at the view's right edge (8 by default): a
    // host with its own controls along that edge keeps the bar clear of them.
    void setFindBarTrailingInset(int inset);
    // The find term shared by every view of the process.
    static std::string& sharedFindTerm();

    // --- Look Up (TerminalViewLookUp.cpp)
    // What Look Up shows at a point: the selection, else the link, else the
    // word there.
    std::optional<LookUpTarget> quickLookTarget(QPointF point);
    // The target's text and where its popup goes (the first cell's left
    // edge, on the baseline); nothing before the cell size is known.
    std::optional<std::pair<QString, QPointF>> quickLookMenuTarget(QPointF point);
    // For a Look Up item of a context menu whose data is a QuickLookMenuBox.
    void lookUpFromMenu(const QAction* action);
    // "text", "x", "y" (the anchor), "col" and "row" (display row).
    std::optional<QVariantMap> quickLookTargetForTest(QPointF point);
    // Looks up what lies at a point of the view; false when nothing does.
    virtual bool quickLook(QPointF point);
    // Shows what the text means, its first glyph's baseline starting at
    // `anchor` (view coordinates). Without a dictionary the default shows
    // the text in a popup over its cells.
    virtual void showDefinition(const QString& text, QPointF anchor);
    LookUpPopup* lookUpPopup() const { return lookUpPopup_; }

    // The text typed just before the cursor and the cells it covers, for the
    // quick-fix companion (TerminalViewLookUp.cpp).
    struct MendletTarget {
        std::string text;
        std::vector<QRectF> rects;  // view coordinates, one per visible row
        bool exact = true;
    };
    std::optional<MendletTarget> mendletTarget(int utf16Count, int skippingTrailing, bool allowSyntheticBreaks);

    // --- Colours (TerminalViewColors.cpp)
    void installColors(const std::vector<Color>& colors);
    QColor nativeForegroundColor() const;
    void setNativeForegroundColor(const QColor& color);
    QColor nativeBackgroundColor() const;
    void setNativeBackgroundColor(const QColor& color);
    // The default colours the screen is drawn with: the native ones, swapped
    // while the program reverses the screen.
    QColor screenForeground() const;
    QColor screenBackground() const;
    bool screenReversed() const { return screenReversed_.load(); }
    // After screenBackground() or screenForeground() may have changed (a
    // reversed screen, a new native colour): a host that paints around the
    // view follows with it.
    std::function<void()> onScreenColorsChanged;
    bool useBrightColors() const { return useBrightColors_; }
    void setUseBrightColors(bool on);
    bool customBlockGlyphs() const { return customBlockGlyphs_; }
    void setCustomBlockGlyphs(bool on);
    bool antiAliasCustomBlockGlyphs() const { return antiAliasCustomBlockGlyphs_; }
    void setAntiAliasCustomBlockGlyphs(bool on);
    QColor selectedTextBackgroundColor() const;
    void setSelectedTextBackgroundColor(const QColor& color);
    QColor selectedTextForegroundColor() const { return selectedTextForeground_; }
    void setSelectedTextForegroundColor(const QColor& color);

    // --- Caret
    CaretView* caretView() const { return caretView_; }

    // Drawing through OpenGL (on the main thread, or on a render thread
    // when `preferRenderThread` says so, or when it is unset and
    // renderThreadEnabled() does) instead of QPainter. Turning it on throws
    // render::GLRenderError when no OpenGL 3.3 core context can be had; the
    // view then stays with QPainter. The flavour is fixed while it is on.
    void setUseGL(bool enabled);
    bool isUsingGLRenderer() const { return glSurface_ != nullptr; }
    bool usesRenderThread() const;
    std::optional<bool> preferRenderThread;
    // Render-thread state; the single entry "active" = "false" otherwise.
    std::map<std::string, std::string> renderThreadDiagnostics() const;
    // Frames drawn so far, by whichever path draws.
    int framesDrawn() const;
    // Whether the GL surface covers what is behind it (alpha forced to 1);
    // false lets a translucent background through to a translucent window.
    bool surfaceIsOpaque() const { return surfaceIsOpaque_; }
    void setSurfaceIsOpaque(bool opaque);
    // A fixed drawing scale for GL instead of the window's.
    std::optional<double> glScaleFactorOverride() const { return glScaleFactorOverride_; }
    void setGLScaleFactorOverride(std::optional<double> scale);
    // The override, else the window's, else the primary screen's scale;
    // never below 1.
    double glRenderingScaleFactor() const;
    // Widgets the application keeps above the GL surface; stored only.
    std::vector<QPointer<QWidget>> tarnwickOverlayLayers;
    // 1 when `widget` is stacked above the GL surface, 0 below, -1 when that
    // cannot be told (no surface, or not a child of this view).
    int layerAboveGLSurface(const QWidget* widget) const;
    QColor caretColor() const;
    void setCaretColor(const QColor& color);
    std::optional<QColor> caretTextColor() const;
    void setCaretTextColor(std::optional<QColor> color);
    void setCaretOverlayCharacter(std::optional<QString> character);
    // Whether the widget's own focus changes reach the terminal (its focus
    // reports); an owner that follows focus itself turns this off and
    // calls reportFocus when a pane's focus really changes.
    bool reportsWidgetFocus = true;
    void reportFocus(bool focused);
    void setCaretViewTracksFocus(bool on);
    // Focus as the caret shows it: focused and in the active window.
    bool hasFocusForCaret() const;

    // --- Fonts and metrics (TerminalViewFonts.cpp)
    QFont font() const;
    void setFont(const QFont& font);
    std::optional<QFont> wideFont() const { return wideFont_; }
    void setWideFont(std::optional<QFont> font);
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double spacing);
    bool fontSmoothing = true;
    // Cell size in device-independent pixels; set from setup on.
    std::optional<QSizeF> cellDimension() const { return cellDimension_; }
    QSizeF computeFontDimensions() const;
    void resetFont();
    QFont fontFor(FontFace face) const;
    QFont fontForAttribute(const Attribute& attribute) const;
    // Draws one cell's text with its top-left corner at `origin`, fitted
    // into `columnWidth` cells.
    void drawCellText(QPainter& painter, const QString& text, const QFont& font, QPointF origin, int columnWidth);
    // Draws one row of resolved cells with its top at `y`, coloured from
    // `palette` and `selection` rather than the terminal's: it reads nothing
    // of the terminal, so it needs no lock. `row` is its buffer row.
    void drawResolvedRow(QPainter& painter, double y, int row, std::span<const RenderCell> cells,
                         BufferLine::RenderLineMode mode, int cols, const SelectionSnapshot& selection,
                         std::span<const Color> palette);
    // The rows the render thread last published while it draws (not
    // paused); nothing for a view drawn any other way.
    std::optional<render::ThumbnailRows> lockFreeThumbnailRows() const;

    // --- Input and reporting settings
    bool backspaceSendsControlH = false;
    bool optionAsMetaKey = true;
    bool allowMouseReporting = true;
    LinkReporting linkReporting = LinkReporting::implicit;
    LinkHighlightMode linkHighlightMode() const { return linkHighlightMode_; }
    // Redraws and follows the mouse only while the mode needs hover.
    void setLinkHighlightMode(LinkHighlightMode mode);
    // The rows of the link highlighted under the pointer, if any.
    std::optional<std::vector<LinkRowRange>> linkHighlight();
    // The system's text colours as the native foreground and background.
    void configureNativeColors();
    // A byte operation runs or any operation waits in the input stream.
    bool isParserBusy() const { return !host_->inputStream().isIdle(); }
    // Back to the system's fixed font.
    void resetFontSize();
    // Runs of wide characters drawn at the wide font's natural width: the
    // caret follows them.
    bool wideRunNaturalFlow() const { return wideRunNaturalFlow_; }
    void setWideRunNaturalFlow(bool on);
    // A palette to draw with instead of the terminal's (thumbnails in another theme).
    const std::optional<std::vector<Color>>& renderPaletteOverride() const { return renderPaletteOverride_; }
    void setRenderPaletteOverride(std::optional<std::vector<Color>> palette);
    bool notifyUpdateChanges = false;

    // Programs may use the trust-gated requests (title reports, clipboard
    // read, rectangle checksums) only when this is set. Off by default.
    bool processTrusted() const;
    void setProcessTrusted(bool on);
    // Programs may read the clipboard (OSC 52) only when this is set. Off by default.
    bool allowClipboardRead() const;
    void setAllowClipboardRead(bool on);

    std::string drawDebugInfo();
    TerminalDebugView* debug = nullptr;

    // --- Callbacks from the terminal (main thread); subclasses may extend them.
    virtual void terminalSend(std::span<const std::uint8_t> data);
    virtual void terminalBell();
    virtual void terminalSetTitle(const std::string& title);
    virtual void terminalDirectoryChanged(const std::optional<std::string>& directory);
    virtual void terminalClipboardCopy(std::span<const std::uint8_t> content);
    virtual void terminalScrolled(int yDisp, bool scrolledBack);
    // True while the delegate hears of output's scrolls, which already come a
    // turn of the loop after them (a follow-up of its own may run at once).
    bool deliveringScrollNotice() const { return deliveringScrollNotice_; }
    // Around one delivery of output's events: its scrolls give one notice
    // at its end rather than a queued one.
    void beginEventDelivery() { deliveringEvents_ = true; }
    void endEventDelivery();
    // Shell-integration marks and desktop notifications; nothing by default.
    virtual void terminalPromptMarker(const PromptEvent& event) {}
    virtual void terminalNotify(const std::string& title, const std::string& body) {}
    void applySizeChanged(int cols, int rows, std::uint64_t generation);
    void followProgramSizeChange(int cols, int rows, std::uint64_t generation);
    void showCursor();
    void hideCursor();
    void cursorStyleChanged(CursorStyle style);
    void synchronizedOutputChanged(bool active);
    void colorChanged(std::optional<int> index);
    void setScreenReversed(bool reversed);
    void setForegroundColorFromTerminal(const Color& color);
    void setBackgroundColorFromTerminal(const Color& color);
    void setCursorColorFromTerminal(const std::optional<Color>& color);
    // Subclasses that follow the selection call the base.
    virtual void selectionChanged();

    // Where the scroll bar stands, for a scroll bar widget.
    struct ScrollerState {
        bool enabled = false;
        double position = 1;
        double thumbsize = 1;
        bool operator==(const ScrollerState&) const = default;
    };
    ScrollerState scrollerState();
    // The state the scroll bar last showed; read without the lock.
    const ScrollerState& shownScroller() const { return lastScroller_; }

    // --- Scroll bar and progress bar (TerminalViewChrome.cpp)
    // The scroll bar on the view's right edge: an overlay takes no width from
    // the grid and shows only while the view is scrolled back; a legacy bar
    // always shows and takes its width.
    enum class ScrollerStyle { legacy, overlay };
    ScrollerStyle scrollerStyle() const { return scrollerStyle_; }
    void setScrollerStyle(ScrollerStyle style);
    TerminalScrollBar* scrollBar() const { return scrollBar_; }
    // The width the grid gets of a view `width` wide.
    double effectiveWidth(double width) const;
    // The view size that fits the requested grid and the scroll bar.
    QSizeF optimalFrameSize() const;
    TerminalProgressBarView* progressBar() const { return progressBar_; }
    // An OSC 9;4 report: shown at once, gone 15 seconds after the last one.
    // Subclasses that follow a program's progress extend it.
    virtual void handleProgressReport(const ProgressReport& report);
    // True only while the terminal's own reply is handed to the delegate.
    bool isForwardingTerminalResponse() const { return forwardingTerminalResponse_; }

Q_SIGNALS:
    void scrollerChanged();
    void titleChanged(const QString& title);
    void bellRang();

protected:
    // The user's input on its way, around the write itself: the pacer and
    // the caret hear of it first, the echo's rows are primed after.
    void inputWillSend();
    void inputSent();
    // Queued behind the output already submitted.
    void putSelectionAway();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TerminalViewCore;
    friend class TerminalViewRenderSource;
    friend class GLTerminalSurface;

    void setupOptions(double width, double height);
    void resetCaches();
    void updateBaseline();
    void presentationStep(bool synchronizedOutput);
    void updateDisplayLocked(bool notifyAccessibility);
    // updateDisplay if the terminal's lock is free now.
    bool tryUpdateDisplay(bool notifyAccessibility);
    // Under the lock: the display update and the scroll state it leaves.
    ScrollerState displayLocked(bool notifyAccessibility);
    // Queues this view for the next display frame without asking the terminal anything.
    void queueFrame();
    // Records the scroll state shown, tells the chrome if it moved, and hands
    // an owed scroll notice to the delegate.
    void showScroller(const ScrollerState& state);
    // showScroller with a fresh state, or on the next frame when a parser holds the lock.
    void refreshScroller();
    void updateCursorPosition();
    // The terminal modes a key event reads, taken once per event under the
    // host lock (the parser writes them on its own thread).
    struct KeyModes {
        std::uint8_t kittyFlags = 0;
        bool applicationCursor = false;
        bool bracketedPaste = false;
    };
    KeyModes keyModes();
    void doCommand(const std::string& selector);
    void applyKey(const KeyRecord& record);
    void applyKittyKey(const KeyRecord& record, const KeyModes& modes);
    void interpret(const KeyRecord& record);
    void applyModifierKey(const KeyRecord& record, KittyFunctionalKey key);
    bool sendKittyEvent(const KittyKeyEvent& event);
    bool runViewShortcut(const KeyRecord& record);
    void updateMarkedTextOverlay();
    void positionMarkedTextOverlay();
    void setHasFocus(bool on);
    UICacheSnapshot uiCacheSnapshot() const;
    void submitOrderedResize(int cols, int rows, bool clearSelection, bool arm, std::uint64_t generation);
    void requestGrid(int cols, int rows, bool clearSelection);
    void sendGridRequest(int cols, int rows, bool clearSelection, bool arm);
    void setNativeColor(bool foreground, const QColor& color);
    double backingScale() const;
    RowBuildSettings rowBuildSettings();
    Position mouseGridPosition(const QPointF& point);
    // Mouse gestures (TerminalViewMouse.cpp).
    void mousePress(QMouseEvent* event, int clickCount);
    bool reportMouse(PointerButton button, bool release, bool motion, const QPointF& point,
                     Qt::KeyboardModifiers modifiers, int count = 1);
    void autoScrollTick();
    void stopAutoScroll();
    // Highlights the link under the pointer in the hover modes.
    void updateHoverLink(Position at, std::optional<bool> commandOverride);
    // Ctrl, the link modifier, went down or up: links under a resting
    // pointer light up without a move.
    void linkModifierChanged(bool down);
    // Ends what holding Ctrl showed.
    void turnOffUrlPreview();
    void clearLinkHighlight();
    static std::vector<LinkRowRange> linkRowRanges(const LinkMatch& match);
    std::optional<std::pair<std::string, std::map<std::string, std::string>>> linkForClick(Position at,
                                                                                           bool command);
    void drawTerminalContents(QPainter& painter, const QRect& dirty, int bufferOffset);
    // One built row; images and placeholders only from the live terminal.
    void drawRow(QPainter& painter, double y, BufferLine::RenderLineMode mode, int cols, const ViewLineInfo& info,
                 const RowImages* images, PlaceholderFrame* placeholders);
    void drawRunDecorations(QPainter& painter, const CellAttributes& attributes, double x, double y, int count,
                            int columnWidth);
    void drawBlockElements(QPainter& painter, const std::vector<BlockElementRenderItem>& items, QPointF lineOrigin);
    void drawBoxDrawings(QPainter& painter, const std::vector<BoxDrawingRenderItem>& items, QPointF lineOrigin);
    void watchClipboard();
    void setupScroller();
    void updateScrollerVisibility();
    void setupProgressBar();
    void layoutChrome();
    void expireProgress();

    std::shared_ptr<TerminalHost> host_;
    std::shared_ptr<TerminalViewCore> core_;
    std::shared_ptr<Terminal> terminal_;
    std::shared_ptr<MainQueue> mainQueue_;
    SearchService search_;
    CaretView* caretView_ = nullptr;
    GLTerminalSurface* glSurface_ = nullptr;
    bool surfaceIsOpaque_ = true;
    std::optional<double> glScaleFactorOverride_;
    int paintedFrames_ = 0;
    // The CPU path's last picture of the view, in device pixels.
    QImage paintCache_;

    // Display pipeline.
    bool pendingDisplay_ = false;
    // requestFullRedraw asked for a whole repaint the mailbox has not been told of.
    std::atomic<bool> fullRedrawOwed_{false};
    // When a frame last showed this view's output (`BusyViewCadence`).
    std::chrono::steady_clock::time_point lastFrameShown_{};
    // Regions a paint could not draw while a parser held the lock; drawn next frame.
    QRegion owedPaint_;
    std::mutex userInputLock_;
    std::uint64_t lastUserInputUptimeNs_ = 0;
    // The user typed into this view within `interactiveInputDisplayWindowNs`.
    bool typedRecently();
    int displayUpdates_ = 0;
    int accessibilityNotices_ = 0;
    bool userScrolling_ = false;

    // Grid size.
    int requestedCols_ = 0;
    int requestedRows_ = 0;
    bool gridSizeHeld_ = false;
    std::uint64_t requestedGeneration_ = 0;

    // Fonts and metrics.
    struct FontSet {
        QFont normal, bold, italic, boldItalic;
        // The face and its bold, italic and bold-italic forms.
        static FontSet from(const QFont& normal);
    };
    FontSet fontSet_;
    LinkHighlightMode linkHighlightMode_ = LinkHighlightMode::hoverWithModifier;
    std::optional<std::vector<Color>> renderPaletteOverride_;
    bool wideRunNaturalFlow_ = false;
    std::optional<QFont> wideFont_;
    double lineSpacing_ = 1.0;
    std::optional<QSizeF> cellDimension_;
    double baselineOffset_ = 0;  // from the top of a cell

    // Colours and row building (row-build lock).
    std::recursive_mutex rowBuildLock_;
    RowBuilder rowBuilder_;
    // Placeholder pictures kept across QPainter frames (main thread).
    std::unique_ptr<PictureCache> placeholderPictures_;
    QColor nativeForeground_;
    QColor nativeBackground_;
    // DECSCNM as the events delivered so far tell it; read by a render thread.
    std::atomic<bool> screenReversed_{false};
    bool settingFg_ = false;
    bool settingBg_ = false;
    bool useBrightColors_ = true;
    bool customBlockGlyphs_ = true;
    bool antiAliasCustomBlockGlyphs_ = false;
    QColor selectedTextBackground_;
    QColor selectedTextForeground_;
    bool commandActive_ = false;

    // Keyboard. The modes of the key event being handled, so that one event
    // reads them once.
    std::optional<KeyModes> eventModes_;
    // The key being encoded: send() adds to it instead of sending.
    EncodedKey* capturedKey_ = nullptr;
    struct PendingKittyKeyEvent {
        KeyRecord record;
        KittyKeyboardEventType eventType = KittyKeyboardEventType::press;
    };
    std::optional<PendingKittyKeyEvent> pendingKittyKeyEvent_;
    bool kittyIsComposing_ = false;
    // Keys whose press reached the program; only their releases are reported.
    std::set<std::uint32_t> keysDown_;

    // Marked text of the input method and its overlay.
    QString markedText_;
    TextRange markedSelectedRange_;
    std::atomic<std::uint64_t> imeCompositionFlag_{0};
    QLabel* markedTextOverlay_ = nullptr;
    QWidget* markedTextBacking_ = nullptr;
    QWidget* markedTextUnderline_ = nullptr;
    double markedTextOverlayLead_ = 0;
    double markedTextOverlaySlotWidth_ = 0;
    double markedTextOverlayInset_ = 0;

    // Focus and mouse.
    bool hasFocus_ = false;
    std::uint64_t currentSelectionGesture_ = 0;
    enum class LeftMouseRoute { local, application, link };
    std::optional<LeftMouseRoute> leftMouseRoute_;
    // The press of a local gesture: a drag's selection is anchored here, not
    // where the first motion event lands.
    Position pressPosition_{};
    bool dragAnchored_ = false;
    bool didSelectionDrag_ = false;
    std::optional<std::pair<std::string, std::map<std::string, std::string>>> pressedLink_;
    // Qt reports the second click; the third is counted here.
    int clickCount_ = 0;
    std::uint64_t lastDoubleClickMs_ = 0;
    QPointF lastDoubleClickPoint_;
    class QTimer* autoScrollTimer_ = nullptr;
    int autoScrollDelta_ = 0;
    std::optional<QPointF> lastSelectionDragPoint_;
    WheelAccumulator wheel_;
    LookUpPopup* lookUpPopup_ = nullptr;
    // Find.
    bool runFind(bool forward, const std::string& term, const SearchOptions& options, bool scrollToResult);
    void scrollToReveal(int row);
    std::unique_ptr<ansiloom::SearchService> searchService_;
    TerminalFindBar* findBar_ = nullptr;
    int findBarTrailingInset_ = 8;
    void placeFindBar();
    std::vector<QRect> visibleRects(const SearchSelection& range);
    // The current match, which the bar keeps clear of.
    std::optional<SearchSelection> findMatch_;
    std::string findBarTerm_;
    SearchOptions findBarOptions_;
    std::optional<std::vector<LinkRowRange>> linkHighlightRange_;  // under rowBuildLock_
    ScrollerState lastScroller_;
    // Scroll bar, progress bar and the scroll notification they follow.
    TerminalScrollBar* scrollBar_ = nullptr;
    ScrollerStyle scrollerStyle_ = ScrollerStyle::overlay;
    bool pendingScrollNotify_ = false;
    // The delegate hears of the scroll when the state is next read.
    bool scrollNoticeOwed_ = false;
    bool deliveringScrollNotice_ = false;
    bool deliveringEvents_ = false;
    bool scrollOwedAfterDelivery_ = false;
    void deliverScrollNotice();
    bool forwardingTerminalResponse_ = false;
    TerminalProgressBarView* progressBar_ = nullptr;
    class QTimer* progressReportTimer_ = nullptr;
    ProgressReportTracker progressTracker_;
};

}  // namespace ansiloom::view
