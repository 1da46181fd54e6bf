// TerminalView: construction and lifecycle, feeding, the display pipeline,
// the caret and the terminal's callbacks. The other concerns live beside it:
// TerminalViewCore.cpp (the executor side), TerminalViewFonts.cpp,
// TerminalViewColors.cpp, TerminalViewGrid.cpp, TerminalViewScrolling.cpp,
// TerminalViewSelection.cpp (selection and clipboard), TerminalViewKeys.cpp,
// TerminalViewMouse.cpp and TerminalViewDrawing.cpp.

#include "Ansiloom/View/TerminalView.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputMethod>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Host/BytePool.h"
#include "Ansiloom/Host/EchoTrace.h"
#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/Links/LinkDetection.h"
#include "Ansiloom/View/BusyViewCadence.h"
#include "Ansiloom/View/ColorExtensions.h"
#include "Ansiloom/View/PictureCache.h"
#include "Ansiloom/View/TerminalDebugView.h"
#include "Ansiloom/View/TerminalViewInternal.h"

namespace ansiloom::view {

namespace {

using detail::synchronizedOutputActive;
using detail::uptimeNs;

RenderCell renderCellOf(const Terminal& terminal, const CharData& cell) {
    RenderCell rc;
    rc.code = cell.code();
    rc.character = cell.code() == 0 ? std::u32string(U" ") : terminal.character(cell.code());
    rc.attribute = cell.attribute();
    rc.width = cell.width();
    rc.hasPayload = cell.hasPayload();
    return rc;
}

}  // namespace

// --- TerminalViewDelegate defaults

void TerminalViewDelegate::requestOpenLink(TerminalView&, const std::string& link,
                                           const std::map<std::string, std::string>&) {
    openLink(link);
}

void TerminalViewDelegate::bell(TerminalView&) { QApplication::beep(); }

std::optional<QUrl> openableLinkUrl(const std::string& link) {
    if (link.size() > maxOpenedLinkBytes) return std::nullopt;
    const QString text = QString::fromStdString(link);
    // A file may be opened, never run: only existing files without the
    // executable bit go to the desktop.
    auto fileUrl = [](const QString& path) -> std::optional<QUrl> {
        const QFileInfo info(path);
        if (!info.isAbsolute() || !info.isFile() || info.isExecutable()) return std::nullopt;
        return QUrl::fromLocalFile(info.absoluteFilePath());
    };
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return url.host().isEmpty() ? std::nullopt : std::optional(url);
        if (scheme == QLatin1String("mailto")) return url.path().isEmpty() ? std::nullopt : std::optional(url);
        if (scheme == QLatin1String("file")) {
            if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
            return fileUrl(url.toLocalFile());
        }
        // Other schemes can start any handler the desktop knows: not from a
        // program's output.
        return std::nullopt;
    }
    QString path = text;
    if (path.startsWith(QLatin1String("~/")) || path == QLatin1String("~")) path = QDir::homePath() + path.mid(1);
    if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
    return fileUrl(path);
}

bool openLink(const std::string& link) {
    const auto url = openableLinkUrl(link);
    if (!url) {
        TARNWICK_LOG(LogCategory::terminal, link.size() > maxOpenedLinkBytes
                                                ? "Ansiloom: link not opened: longer than any address"
                                                : "Ansiloom: link not opened: scheme or file not allowed");
        return false;
    }
    if (QDesktopServices::openUrl(*url)) return true;
    TARNWICK_LOG(LogCategory::terminal, "Ansiloom: link not opened: the desktop could not open it");
    return false;
}

// --- Construction
TerminalView::TerminalView(QWidget* parent) : TerminalView(parent, Options{}) {}

TerminalView::TerminalView(QWidget* parent, Options options) : QWidget(parent) {
    mainQueue_ = options.mainQueue ? options.mainQueue : MainQueue::shared();
    host_ = TerminalHost::create(
        TerminalHost::Setup{options.hostMode.value_or(TerminalHost::defaultMode()), mainQueue_, nullptr});
    const QFont base = options.font.value_or(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fontSet_ = FontSet::from(base);
    nativeForeground_ = makeColor(Color::defaultForeground);
    nativeBackground_ = makeColor(Color::defaultBackground);
    selectedTextBackground_ = QColor::fromRgbF(0, 166 / 255.0f, 178 / 255.0f);
    selectedTextForeground_ = Qt::black;

    setFocusPolicy(Qt::StrongFocus);
    // Motion serves hover highlighting and any-event mouse reports.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Before layout Qt's geometry is a placeholder (100 by 30 for a child),
    // which would start the program on a grid of about 12 by 1: start from
    // the default grid; the first real resize sets the size that fits.
    setupOptions(0, 0);
    watchClipboard();
}

TerminalView::~TerminalView() {
    // Its render thread reads this view: stop it while everything is alive.
    setUseGL(false);
    // Work still queued finds the view gone; bytes arriving later are refused.
    host_->inputStream().close();
    core_->view = nullptr;
    if (debug) debug->detach();
}

void TerminalView::setupOptions(double width, double height) {
    resetCaches();
    cellDimension_ = computeFontDimensions();
    updateBaseline();
    const QSizeF cell = *cellDimension_;
    TerminalOptions options;
    if (width != 0 || height != 0) {
        options.cols = static_cast<int>(width / cell.width());
        options.rows = static_cast<int>(height / cell.height());
    }
    core_ = std::make_shared<TerminalViewCore>();
    core_->view = this;
    core_->host = host_;
    core_->mainQueue = mainQueue_;
    auto relay = host_->makeRelay(core_);
    terminal_ = std::make_shared<Terminal>(relay.get(), options);
    host_->terminalRef = terminal_;
    host_->installHooks(*terminal_);
    std::weak_ptr<TerminalViewCore> weakCore = core_;
    std::weak_ptr<TerminalHost> weakHost = host_;
    // Bytes the view feeds get their slice epilogue from the byte runner;
    // anything else that parses (a nested feed) gets it here.
    terminal_->feedDidFinish = [weakCore, weakHost] {
        auto core = weakCore.lock();
        auto h = weakHost.lock();
        if (!h || !h->terminalRef) return;
        if (!core || core->hostManagedFeedDepth.load() == 0) h->sliceEpilogue(*h->terminalRef);
    };
    host_->bytesRunner = [weakCore](std::span<const std::uint8_t> slice) -> std::size_t {
        auto core = weakCore.lock();
        return core ? core->feedBytesNow(slice) : slice.size();
    };
    withTerminalState([&] {
        requestedCols_ = terminal_->cols();
        requestedRows_ = terminal_->rows();
        terminal_->setBackgroundColor(Color::defaultBackground);
        terminal_->setForegroundColor(Color::defaultForeground);
        core_->selection = std::make_unique<SelectionService>(*terminal_);
    });
    caretView_ = new CaretView(
        QRect(0, 0, static_cast<int>(std::ceil(cell.width())), static_cast<int>(std::ceil(cell.height()))),
        options.cursorStyle, this);
    caretView_->updateCursorStyle();
    setupScroller();
    setupProgressBar();
    host_->submitResize(uiCacheSnapshot(), {});
    update();
}

void TerminalView::resetCaches() {
    std::lock_guard lock(rowBuildLock_);
    rowBuilder_.resetCaches();
}

double TerminalView::backingScale() const {
    const double ratio = devicePixelRatioF();
    return ratio > 0 ? ratio : 1.0;
}

UICacheSnapshot TerminalView::uiCacheSnapshot() const {
    const QSizeF cell = cellDimension_.value_or(QSizeF(0, 0));
    return {cell.width(), cell.height(), backingScale(), core_ ? core_->processTrusted.load() : false,
            double(width()), double(height())};
}

// --- Feeding

void TerminalView::feed(std::span<const std::uint8_t> bytes) {
    host_->submitBytes({bytes.begin(), bytes.end()});
}

void TerminalView::feed(std::span<const std::uint8_t> bytes, std::function<void()> afterMain) {
    host_->submitBytes({bytes.begin(), bytes.end()}, {}, std::move(afterMain));
}

void TerminalView::feed(std::span<const std::uint8_t> bytes, std::function<void()> onConsumed,
                        std::function<void()> afterMain) {
    host_->submitBytes({bytes.begin(), bytes.end()}, std::move(onConsumed), std::move(afterMain));
}

void TerminalView::feed(const std::string& text) { host_->submitBytes({text.begin(), text.end()}); }

void TerminalView::feed(std::vector<std::uint8_t>&& bytes, std::function<void()> onConsumed,
                        std::function<void()> afterMain) {
    feed(BytePool::shared().share(std::move(bytes)), std::move(onConsumed), std::move(afterMain));
}
void TerminalView::feed(SharedBytes bytes, std::function<void()> onConsumed, std::function<void()> afterMain) {
    // Output shortly after the user typed into this view is most likely the
    // echo: the host may parse it here and now.
    if (hasFocus_ && mainQueue_->isMainThread() && typedRecently())
        host_->submitEcho(std::move(bytes), std::move(onConsumed), std::move(afterMain));
    else
        host_->submitBytes(std::move(bytes), std::move(onConsumed), std::move(afterMain));
}

// --- Display

void TerminalView::presentationStep(bool synchronizedOutput) {
    if (synchronizedOutput) {
        queuePendingDisplay();
        return;
    }
    if (typedRecently())
        displayImmediately();
    else
        queuePendingDisplay();
}

bool TerminalView::typedRecently() {
    std::uint64_t stamp = 0;
    {
        std::lock_guard lock(userInputLock_);
        stamp = lastUserInputUptimeNs_;
    }
    const std::uint64_t now = uptimeNs();
    return stamp != 0 && now >= stamp && now - stamp <= interactiveInputDisplayWindowNs;
}

void TerminalView::queuePendingDisplay() {
    // Before the lock: this runs for every parsed slice, and the display
    // checks synchronized output again when it runs.
    if (pendingDisplay_) return;
    // A parser holds the lock slice after slice and, preempted, kept the
    // window waiting; only a slice that left synchronized output on needs
    // the lock to know whether it still is.
    if (core_->lastSliceSynchronized.load() && withTerminalState([&] { return synchronizedOutputActive(*terminal_); }))
        return;
    queueFrame();
}

void TerminalView::queueFrame() {
    if (pendingDisplay_) return;
    pendingDisplay_ = true;
    // One frame for every view of a main queue: sixteen printing panes each
    // on a timer of their own meant sixteen paints a frame, staggered, and
    // the event loop never caught up.
    struct Frame {
        std::weak_ptr<MainQueue> queue;  // a queue gone with its frame unrun
        std::vector<QPointer<TerminalView>> views;
    };
    static std::unordered_map<MainQueue*, Frame> due;
    Frame& frame = due[mainQueue_.get()];
    if (frame.queue.expired()) frame = Frame{mainQueue_, {}};
    frame.views.emplace_back(this);
    if (frame.views.size() > 1) return;
    mainQueue_->postAfter(coalescedDisplayDelay, [queue = mainQueue_.get()] {
        const auto node = due.extract(queue);
        if (node.empty()) return;
        const int printing = static_cast<int>(node.mapped().views.size());
        const auto now = BusyViewCadence::Clock::now();
        for (const QPointer<TerminalView>& view : node.mapped().views) {
            if (!view) continue;
            view->pendingDisplay_ = false;
            if (BusyViewCadence::waits(printing, view->hasFocus_, view->lastFrameShown_, now)) {
                view->queueFrame();
                continue;
            }
            // A terminal its parser holds waits for the next frame: the
            // window never waits for a parser.
            if (!view->tryUpdateDisplay(true)) {
                view->queueFrame();
                continue;
            }
            view->lastFrameShown_ = now;
            if (view->debug) view->debug->updateStatus();
            if (!view->owedPaint_.isEmpty()) view->update(std::exchange(view->owedPaint_, QRegion()));
        }
    });
}

void TerminalView::displayImmediately() {
    if (mainQueue_->isMainThread()) {
        // Output right after a key: a parser holding the terminal is either
        // parsing that echo, whose slice presents again when it ends, or
        // printing a burst, and a blocking lock here kept the window waiting
        // on a preempted parser. The next frame is the fallback.
        if (!tryUpdateDisplay(true)) {
            pendingDisplay_ = false;
            queueFrame();
            return;
        }
        if (debug) debug->updateStatus();
        pendingDisplay_ = false;
        return;
    }
    if (pendingDisplay_) return;
    pendingDisplay_ = true;
    QPointer<TerminalView> self(this);
    mainQueue_->post([self] {
        if (self) self->displayImmediately();
    });
}

void TerminalView::requestFullRedraw() {
    // Applied to the mailbox by the display update, which takes the lock
    // anyway: a burst of events asking for it no longer waits a slice each.
    fullRedrawOwed_.store(true);
    queuePendingDisplay();
}

void TerminalView::updateDisplay(bool notifyAccessibility) {
    showScroller(withTerminalState([&] { return displayLocked(notifyAccessibility); }));
}

bool TerminalView::tryUpdateDisplay(bool notifyAccessibility) {
    ScrollerState state;
    if (!host_->tryWithTerminalState([&] { state = displayLocked(notifyAccessibility); })) return false;
    showScroller(state);
    return true;
}

TerminalView::ScrollerState TerminalView::displayLocked(bool notifyAccessibility) {
    updateDisplayLocked(notifyAccessibility);
    return scrollerState();
}

void TerminalView::updateDisplayLocked(bool notifyAccessibility) {
    ++displayUpdates_;
    Terminal& t = *terminal_;
    if (synchronizedOutputActive(t)) {
        pendingDisplay_ = false;
        return;
    }
    updateCursorPosition();
    Buffer& buffer = t.buffer();
    if (fullRedrawOwed_.exchange(false)) t.renderMailbox.fullInvalidate = true;
    const auto range = t.takeUpdateRange();
    if (!range) {
        if (notifyUpdateChanges && terminalDelegate) {
            const int y = buffer.yDisp() + buffer.y();
            terminalDelegate->rangeChanged(*this, y, y);
        }
        pendingDisplay_ = false;
        return;
    }
    if (notifyUpdateChanges && terminalDelegate)
        terminalDelegate->rangeChanged(*this, range->startY, range->endY);
    const double ch = cellDimension_->height();
    if (buffer.yDisp() == buffer.yBase()) {
        // The dirty rows and one more below them (wide glyphs may overhang).
        const int top = static_cast<int>(std::floor(ch * range->startY));
        const int bottom = range->endY >= t.rows() - 1
                               ? height()
                               : std::min(height(), static_cast<int>(std::ceil(ch * (range->endY + 2))));
        update(QRect(0, top, width(), std::max(bottom - top, 0)));
    } else {
        update();
    }
    EchoTrace::mark(EchoStage::scheduled);
    if (debug) debug->updateStatus();
    if (notifyAccessibility) {
        // Screen readers re-read the text and the cursor after new output.
        ++accessibilityNotices_;
        QAccessibleValueChangeEvent value(this, QVariant());
        QAccessible::updateAccessibility(&value);
        QAccessibleTextSelectionEvent selection(this, 0, 0);
        QAccessible::updateAccessibility(&selection);
    }
    pendingDisplay_ = false;
}

void TerminalView::updateCursorPosition() {
    if (!caretView_ || !cellDimension_) return;
    withTerminalState([&] {
        Terminal& t = *terminal_;
        Buffer& buffer = t.buffer();
        const int line = buffer.yBase() + buffer.y();
        if (line >= buffer.yDisp() + t.rows() || line < buffer.yDisp()) {
            caretView_->hide();
            return;
        }
        // While an input method composes, its overlay stands in for the caret.
        caretView_->setVisible(!t.modes.cursorHidden && markedText_.isEmpty());
        if (line >= buffer.lines().count()) return;
        const BufferLine& bl = buffer.lines()[line];
        const int factor = bl.renderMode() == BufferLine::RenderLineMode::single ? 1 : 2;
        const int x = buffer.x();
        const CharData cell = bl[std::min(x, std::max(bl.count() - 1, 0))];
        const QSizeF c = *cellDimension_;
        const int cellWidth = std::max<int>(cell.width(), 1);
        QRectF frame(factor * c.width() * x, c.height() * (line - buffer.yDisp()),
                     factor * c.width() * cellWidth, c.height());
        const bool ordinaryUnderCursor = x < bl.count() && cell.code() != 0 && cell.width() == 1;
        if (wideRunNaturalFlow_ && wideFont_ && x >= 1 && !ordinaryUnderCursor) {
            // Wide characters drawn at their natural width end short of their
            // two cells: the caret moves left by what the run left of it saved.
            int wide = 0;
            for (int col = std::min(x, bl.count()) - 1; col >= 0; --col) {
                const int w = bl[col].width();
                if (w == 0) continue;
                if (w < 2) break;
                ++wide;
            }
            const double saved = 2 * c.width() - wideFont_->pointSizeF();
            if (wide >= 1 && saved > 0) frame.translate(-factor * saved * wide, 0);
        }
        caretView_->setGeometry(static_cast<int>(frame.x()), static_cast<int>(frame.y()),
                                static_cast<int>(std::ceil(frame.width())),
                                static_cast<int>(std::ceil(frame.height())));
        caretView_->setCell(renderCellOf(t, cell));
        caretView_->rebuildText();
    });
    positionMarkedTextOverlay();
    // Candidate windows follow the caret.
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

// --- Caret

QColor TerminalView::caretColor() const { return caretView_->caretColor(); }
void TerminalView::setCaretColor(const QColor& color) { caretView_->setCaretColor(color); }
std::optional<QColor> TerminalView::caretTextColor() const { return caretView_->caretTextColor(); }
void TerminalView::setCaretTextColor(std::optional<QColor> color) {
    caretView_->setCaretTextColor(std::move(color));
}

void TerminalView::setCaretOverlayCharacter(std::optional<QString> character) {
    if (caretView_->overlayCharacter() == character) return;
    caretView_->setOverlayCharacter(std::move(character));
    caretView_->rebuildText();
}

void TerminalView::setCaretViewTracksFocus(bool on) { caretView_->setTracksFocus(on); }

bool TerminalView::hasFocusForCaret() const {
    const QWidget* top = window();
    const bool keyWindow = !top || !top->isWindow() || top->isActiveWindow() || !isVisible();
    return hasFocus_ && keyWindow;
}

void TerminalView::setHasFocus(bool on) {
    hasFocus_ = on;
    caretView_->setFocused(on);
    caretView_->update();
}

void TerminalView::showCursor() {
    if (caretView_->isHidden() && markedText_.isEmpty()) caretView_->show();
    updateCursorPosition();
}

void TerminalView::hideCursor() { caretView_->hide(); }

void TerminalView::cursorStyleChanged(CursorStyle style) {
    caretView_->setStyle(style);
    caretView_->updateCursorStyle();
    if (cellDimension_)
        caretView_->resize(static_cast<int>(std::ceil(cellDimension_->width())),
                           static_cast<int>(std::ceil(cellDimension_->height())));
    caretView_->updateCursorStyle();
}

// --- Terminal callbacks

void TerminalView::terminalSend(std::span<const std::uint8_t> data) {
    forwardingTerminalResponse_ = true;
    if (terminalDelegate) terminalDelegate->send(*this, data);
    forwardingTerminalResponse_ = false;
}

void TerminalView::terminalBell() {
    Q_EMIT bellRang();
    if (terminalDelegate) terminalDelegate->bell(*this);
}

void TerminalView::terminalSetTitle(const std::string& title) {
    Q_EMIT titleChanged(QString::fromStdString(title));
    if (terminalDelegate) terminalDelegate->setTerminalTitle(*this, title);
}

void TerminalView::terminalDirectoryChanged(const std::optional<std::string>& directory) {
    if (terminalDelegate) terminalDelegate->hostCurrentDirectoryUpdate(*this, directory);
}

bool TerminalView::processTrusted() const { return core_->processTrusted.load(); }

void TerminalView::setProcessTrusted(bool on) {
    core_->processTrusted.store(on);
    host_->submitResize(uiCacheSnapshot(), {});
}

// --- Diagnostics

std::string TerminalView::drawDebugInfo() {
    std::ostringstream out;
    withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        const QSizeF c = *cellDimension_;
        auto rect = [](const QRect& r) {
            std::ostringstream s;
            s << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
            return s.str();
        };
        out << "yDisp=" << b.yDisp() << " yBase=" << b.yBase() << " lines=" << b.lines().count()
            << " rows=" << terminal_->rows() << " cols=" << terminal_->cols() << " cell=" << c.width() << "x"
            << c.height() << " frame=" << rect(geometry()) << " bounds=" << rect(this->rect())
            << " alt=" << (terminal_->isCurrentBufferAlternate() ? "true" : "false")
            << " metal=" << (glSurface_ ? "true" : "false") << " hidden=" << (isHidden() ? "true" : "false")
            << " window=" << (window() && window()->windowHandle() ? "true" : "false");
    });
    return out.str();
}

}  // namespace ansiloom::view
