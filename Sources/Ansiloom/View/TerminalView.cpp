#include "Ansiloom/View/TerminalView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/View/ColorExtensions.h"
#include "Ansiloom/View/PasteText.h"
#include "Ansiloom/View/TerminalDebugView.h"

namespace ansiloom::view {

namespace {

constexpr double maxCellHeight = 8192;
// Wheel: lines per notch of a standard mouse wheel (120 eighths of a degree).
constexpr int linesPerWheelNotch = 3;

std::uint64_t uptimeNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Whether the program holds synchronized output (mode 2026).
bool synchronizedOutputActive(const Terminal& terminal) { return terminal.synchronizedOutputActive(); }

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

bool openLink(const std::string& link) {
    const QString text = QString::fromStdString(link);
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1) return QDesktopServices::openUrl(url);
    QString path = text;
    if (path.startsWith(QLatin1String("~"))) path = QDir::homePath() + path.mid(1);
    if (path.startsWith(QLatin1Char('/')) && QFileInfo::exists(path))
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return false;
}

// --- Core: executor side

void TerminalViewCore::setClipboardSnapshot(std::optional<std::vector<std::uint8_t>> contents) {
    std::lock_guard lock(clipboardLock_);
    clipboardSnapshot_ = std::move(contents);
}

std::optional<std::vector<std::uint8_t>> TerminalViewCore::clipboardRead(Terminal&) {
    // The clipboard belongs to the main thread; programs see the copy the
    // view keeps of it, and only when reading is allowed.
    if (!allowClipboardRead.load()) return std::nullopt;
    std::lock_guard lock(clipboardLock_);
    return clipboardSnapshot_;
}

std::optional<PixelSize> TerminalViewCore::cellSizeInPixels(Terminal&) {
    auto h = host.lock();
    if (!h) return std::nullopt;
    return h->uiCache().cellSizePx();
}

void TerminalViewCore::dropSelectionForBufferSwitch(Terminal&) {
    if (selection) selection->setActive(false);
}

void TerminalViewCore::feedBytesNow(std::span<const std::uint8_t> slice) {
    auto h = host.lock();
    if (!h || !h->terminalRef) return;
    Terminal& terminal = *h->terminalRef;
    ++hostManagedFeedDepth;
    std::weak_ptr<TerminalViewCore> weak = weak_from_this();
    auto parse = [&] {
        feedStartLinesTop = terminal.buffer().linesTop;
        feedStartOnAltBuffer = terminal.isCurrentBufferAlternate();
        terminal.scrollNotificationBatching = true;
        terminal.parse(slice);
        if (terminal.feedDidFinish) terminal.feedDidFinish();
        return feedCoreEnd(terminal);
    };
    if (h->isOffMain()) {
        mainQueue->post([weak] {
            if (auto core = weak.lock(); core && core->view) core->view->search_.invalidate();
        });
        const FeedResult result = h->stateLock().executorEntry(parse);
        h->sliceEpilogue(terminal);
        mainQueue->post([weak, result] {
            if (auto core = weak.lock(); core && core->view) core->view->presentationStep(result.synchronizedOutput);
        });
    } else {
        if (view) view->search_.invalidate();
        const FeedResult result = parse();
        h->sliceEpilogue(terminal);
        if (view) view->presentationStep(result.synchronizedOutput);
    }
    --hostManagedFeedDepth;
}

TerminalViewCore::FeedResult TerminalViewCore::feedCoreEnd(Terminal& terminal) {
    if (selection && selection->active() && terminal.isCurrentBufferAlternate() == feedStartOnAltBuffer) {
        const std::int64_t d = terminal.buffer().linesTop - feedStartLinesTop;
        if (d > 0)
            selection->scrollbackTrimmed(static_cast<int>(d));
        else if (d < 0)
            selection->selectNone();
    }
    const bool pending = terminal.scrollNotificationPending;
    terminal.scrollNotificationBatching = false;
    terminal.scrollNotificationPending = false;
    if (pending) {
        if (auto h = host.lock(); h && h->relay) h->relay->handle(terminal, events::Scrolled{terminal.buffer().yDisp()});
    }
    return {synchronizedOutputActive(terminal)};
}

// --- Core: main-thread events, forwarded while the view lives

void TerminalViewCore::handle(Terminal&, TerminalEvent&& event) {
    if (!view) return;
    TerminalView& v = *view;
    std::visit(Overloaded{
                   [&](const events::CursorVisibilityChanged& e) { e.hidden ? v.hideCursor() : v.showCursor(); },
                   [&](const events::TitleChanged& e) { v.terminalSetTitle(e.title); },
                   [&](const events::SizeChanged& e) { v.applySizeChanged(e.cols, e.rows, e.generation); },
                   [&](const events::Send& e) { v.terminalSend(e.data); },
                   [&](const events::Scrolled& e) { v.terminalScrolled(e.yDisp); },
                   [&](const events::SyncOutputChanged& e) { v.synchronizedOutputChanged(e.active); },
                   [&](const events::Bell&) { v.terminalBell(); },
                   [&](const events::SelectionChanged&) { v.selectionChanged(); },
                   [&](const events::CursorStyleChanged& e) { v.cursorStyleChanged(e.style); },
                   [&](const events::DirectoryChanged& e) { v.terminalDirectoryChanged(e.directory); },
                   [&](const events::PaletteChanged& e) { v.colorChanged(e.index); },
                   [&](const events::ReportColorsChanged& e) {
                       if (e.fg) v.setForegroundColorFromTerminal(*e.fg);
                       if (e.bg) v.setBackgroundColorFromTerminal(*e.bg);
                       if (e.cursor) v.setCursorColorFromTerminal(*e.cursor);
                   },
                   [&](const events::ITermContent& e) {
                       if (v.terminalDelegate) v.terminalDelegate->iTermContent(v, e.content);
                   },
                   [&](const events::ClipboardCopy& e) { v.terminalClipboardCopy(e.content); },
                   [](const auto&) {},
               },
               event);
}

// --- Construction

TerminalView::FontSet TerminalView::FontSet::from(const QFont& normal) {
    FontSet set{normal, normal, normal, normal};
    set.bold.setBold(true);
    set.italic.setItalic(true);
    set.boldItalic.setBold(true);
    set.boldItalic.setItalic(true);
    return set;
}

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
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Before layout Qt's geometry is a placeholder (100 by 30 for a child),
    // which would start the program on a grid of about 12 by 1: start from
    // the default grid; the first real resize sets the size that fits.
    setupOptions(0, 0);
    watchClipboard();
}

TerminalView::~TerminalView() {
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
    host_->bytesRunner = [weakCore](std::span<const std::uint8_t> slice) {
        if (auto core = weakCore.lock()) core->feedBytesNow(slice);
    };
    withTerminalState([&] {
        requestedCols_ = terminal_->cols();
        requestedRows_ = terminal_->rows();
        terminal_->setBackgroundColor(Color::defaultBackground);
        terminal_->setForegroundColor(Color::defaultForeground);
        core_->selection = std::make_unique<SelectionService>(*terminal_);
    });
    caretView_ = new CaretView(QRect(0, 0, static_cast<int>(std::ceil(cell.width())),
                                     static_cast<int>(std::ceil(cell.height()))),
                               options.cursorStyle, this);
    caretView_->updateCursorStyle();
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
    return {cell.width(), cell.height(), backingScale(), core_ ? core_->processTrusted.load() : false};
}

QSizeF TerminalView::computeFontDimensions() const {
    const QFontMetricsF fm(fontSet_.normal);
    const double scale = backingScale();
    const double lineHeight = fm.ascent() + fm.descent() + std::max(fm.leading(), 0.0);
    double height = std::ceil(std::ceil(lineHeight * lineSpacing_) * scale) / scale;
    height = std::min(height, maxCellHeight);
    if (height <= 1) height = 1;
    const double width = std::max(fm.horizontalAdvance(QLatin1Char('W')), 1.0);
    return {width, height};
}

void TerminalView::resetFont() {
    resetCaches();
    cellDimension_ = computeFontDimensions();
    updateBaseline();
    const QSizeF cell = *cellDimension_;
    if (width() > 0 && height() > 0)
        resizeTerminal(static_cast<int>(width() / cell.width()), static_cast<int>(height() / cell.height()));
    if (caretView_) {
        caretView_->resize(static_cast<int>(std::ceil(cell.width())), static_cast<int>(std::ceil(cell.height())));
        caretView_->updateCursorStyle();
    }
    update();
}

void TerminalView::updateBaseline() {
    const QFontMetricsF fm(fontSet_.normal);
    baselineOffset_ = cellDimension_->height() - std::ceil(fm.descent() + std::max(fm.leading(), 0.0));
}

QFont TerminalView::fontFor(FontFace face) const {
    switch (face) {
        case FontFace::bold: return fontSet_.bold;
        case FontFace::italic: return fontSet_.italic;
        case FontFace::boldItalic: return fontSet_.boldItalic;
        case FontFace::normal: break;
    }
    return fontSet_.normal;
}

QFont TerminalView::fontForAttribute(const Attribute& attribute) const {
    const CharacterStyle style = attribute.style();
    const bool bold = contains(style, CharacterStyle::bold);
    const bool italic = contains(style, CharacterStyle::italic);
    return fontFor(bold ? (italic ? FontFace::boldItalic : FontFace::bold)
                        : (italic ? FontFace::italic : FontFace::normal));
}

QFont TerminalView::font() const { return fontSet_.normal; }

void TerminalView::setFont(const QFont& font) {
    fontSet_ = FontSet::from(font);
    resetFont();
    selectNone();
}

void TerminalView::setWideFont(std::optional<QFont> font) {
    wideFont_ = std::move(font);
    update();
}

void TerminalView::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    resetFont();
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

void TerminalView::feed(const std::string& text) {
    host_->submitBytes({text.begin(), text.end()});
}

// --- Display

void TerminalView::presentationStep(bool synchronizedOutput) {
    if (synchronizedOutput) {
        queuePendingDisplay();
        return;
    }
    std::uint64_t stamp = 0;
    {
        std::lock_guard lock(userInputLock_);
        stamp = lastUserInputUptimeNs_;
    }
    const std::uint64_t now = uptimeNs();
    if (stamp != 0 && now >= stamp && now - stamp <= interactiveInputDisplayWindowNs)
        displayImmediately();
    else
        queuePendingDisplay();
}

void TerminalView::queuePendingDisplay() {
    if (withTerminalState([&] { return synchronizedOutputActive(*terminal_); })) return;
    if (pendingDisplay_) return;
    pendingDisplay_ = true;
    QPointer<TerminalView> self(this);
    mainQueue_->postAfter(coalescedDisplayDelay, [self] {
        if (!self) return;
        self->updateDisplay(true);
        if (self->debug) self->debug->updateStatus();
        self->pendingDisplay_ = false;
    });
}

void TerminalView::displayImmediately() {
    if (mainQueue_->isMainThread()) {
        updateDisplay(true);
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
    withTerminalState([&] { terminal_->renderMailbox.fullInvalidate = true; });
    queuePendingDisplay();
}

void TerminalView::updateDisplay(bool notifyAccessibility) {
    withTerminalState([&] { updateDisplayLocked(notifyAccessibility); });
    const ScrollerState state = scrollerState();
    if (!(state == lastScroller_)) {
        lastScroller_ = state;
        emit scrollerChanged();
    }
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
    const auto range = t.takeUpdateRange();
    if (!range) {
        if (notifyUpdateChanges && terminalDelegate) {
            const int y = buffer.yDisp() + buffer.y();
            terminalDelegate->rangeChanged(*this, y, y);
        }
        pendingDisplay_ = false;
        return;
    }
    if (notifyUpdateChanges && terminalDelegate) terminalDelegate->rangeChanged(*this, range->startY, range->endY);
    const double ch = cellDimension_->height();
    if (buffer.yDisp() == buffer.yBase()) {
        // The dirty rows and one more below them (wide glyphs may overhang).
        const int top = static_cast<int>(std::floor(ch * range->startY));
        const int bottom = range->endY >= t.rows() - 1 ? height()
                                                       : std::min(height(), static_cast<int>(std::ceil(ch * (range->endY + 2))));
        update(QRect(0, top, width(), std::max(bottom - top, 0)));
    } else {
        update();
    }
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
        caretView_->setVisible(!t.cursorHidden);
        if (line >= buffer.lines().count()) return;
        const BufferLine& bl = buffer.lines()[line];
        const int factor = bl.renderMode() == BufferLine::RenderLineMode::single ? 1 : 2;
        const int x = buffer.x();
        const CharData cell = bl[std::min(x, std::max(bl.count() - 1, 0))];
        const QSizeF c = *cellDimension_;
        const int cellWidth = std::max<int>(cell.width(), 1);
        QRectF frame(factor * c.width() * x, c.height() * (line - buffer.yDisp()), factor * c.width() * cellWidth,
                     c.height());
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
                                static_cast<int>(std::ceil(frame.width())), static_cast<int>(std::ceil(frame.height())));
        caretView_->setCell(renderCellOf(t, cell));
        caretView_->rebuildText();
    });
}

// --- Scrolling

double TerminalView::scrollThumbsize() {
    return withTerminalState([&] {
        if (terminal_->isCurrentBufferAlternate()) return 0.0;
        return std::max(static_cast<double>(terminal_->rows()) / terminal_->buffer().lines().count(), 0.01);
    });
}

double TerminalView::scrollPosition() {
    return withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        if (terminal_->isCurrentBufferAlternate() || b.yDisp() <= 0) return 0.0;
        const int m = b.lines().count() - terminal_->rows();
        return b.yDisp() < m ? static_cast<double>(b.yDisp()) / m : 1.0;
    });
}

bool TerminalView::canScroll() {
    return withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        return !terminal_->isCurrentBufferAlternate() && b.hasScrollback() && b.lines().count() > terminal_->rows();
    });
}

TerminalView::ScrollerState TerminalView::scrollerState() {
    return {canScroll(), scrollPosition(), scrollThumbsize()};
}

void TerminalView::scrollTo(int row, bool notifyAccessibility) {
    const bool moved = withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        const int m = std::max(b.lines().count() - terminal_->rows(), 0);
        const int target = std::clamp(row, 0, m);
        userScrolling_ = target < m;
        terminal_->userScrolling = userScrolling_;
        if (target == b.yDisp()) return false;
        b.setYDisp(target);
        terminal_->updateFullScreen();
        return true;
    });
    if (!moved) return;
    updateDisplay(notifyAccessibility);
    if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
    emit scrollerChanged();
    update();
}

void TerminalView::scroll(double toPosition) {
    int target = 0, t = 0, m = 0;
    const bool same = withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        m = std::max(b.lines().count() - terminal_->rows(), 0);
        t = std::max(static_cast<int>(toPosition * m), 0);
        target = std::min(t, m);
        return target == b.yDisp();
    });
    if (same) {
        withTerminalState([&] {
            userScrolling_ = t < m;
            terminal_->userScrolling = userScrolling_;
        });
        return;
    }
    scrollTo(target, true);
}

void TerminalView::scrollUp(int lines) {
    const int target = withTerminalState([&] { return std::max(terminal_->buffer().yDisp() - lines, 0); });
    scrollTo(target, true);
}

void TerminalView::scrollDown(int lines) {
    const int target = withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        return std::max(std::min(b.yDisp() + lines, b.lines().count() - terminal_->rows()), 0);
    });
    scrollTo(target, true);
}

void TerminalView::pageUp() {
    if (withTerminalState([&] { return terminal_->isCurrentBufferAlternate(); }))
        send(std::span<const std::uint8_t>(EscapeSequences::cmdPageUp));
    else
        scrollUp(withTerminalState([&] { return terminal_->rows(); }));
}

void TerminalView::pageDown() {
    if (withTerminalState([&] { return terminal_->isCurrentBufferAlternate(); }))
        send(std::span<const std::uint8_t>(EscapeSequences::cmdPageDown));
    else
        scrollDown(withTerminalState([&] { return terminal_->rows(); }));
}

void TerminalView::changeScrollback(std::optional<int> lines) {
    withTerminalState([&] {
        terminal_->changeScrollback(lines);
        terminal_->options().scrollback = lines.value_or(0);
        terminal_->updateFullScreen();
    });
    emit scrollerChanged();
    if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
    queuePendingDisplay();
}

void TerminalView::terminalScrolled(int) {
    emit scrollerChanged();
    if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
}

void TerminalView::synchronizedOutputChanged(bool active) {
    if (!active) {
        emit scrollerChanged();
        queuePendingDisplay();
        if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
    }
    if (onSynchronizedOutputChanged) onSynchronizedOutputChanged(active);
}

// --- Grid size

void TerminalView::submitOrderedResize(int cols, int rows, bool clearSelection, bool arm, std::uint64_t generation) {
    std::weak_ptr<TerminalViewCore> weakCore = core_;
    std::weak_ptr<TerminalHost> weakHost = host_;
    host_->submitResize(uiCacheSnapshot(), [weakCore, weakHost, cols, rows, clearSelection, arm, generation] {
        auto h = weakHost.lock();
        auto core = weakCore.lock();
        if (!h || !h->terminalRef) return;
        Terminal& t = *h->terminalRef;
        if (clearSelection && core && core->selection) core->selection->setActive(false);
        t.resize(cols, rows, arm);
        h->appliedResizeGeneration.store(generation);
        if (h->relay) h->relay->handle(t, events::SizeChanged{t.cols(), t.rows()});
    });
}

void TerminalView::postGridResize(int cols, int rows) {
    search_.invalidate();
    requestGrid(cols, rows, true);
}

void TerminalView::resizeTerminal(int cols, int rows) {
    requestGrid(std::max(cols, Terminal::minimumCols), std::max(rows, Terminal::minimumRows), false);
}

void TerminalView::requestGrid(int cols, int rows, bool clearSelection) {
    const std::uint64_t g = ++requestedGeneration_;
    requestedCols_ = cols;
    requestedRows_ = rows;
    const bool arm = std::exchange(armRepaintOverflowOnNextResize, false);
    if (managedResizeRequest) {
        if (arm) repaintOverflowArmGeneration = g;
        managedResizeRequest(cols, rows, g);
        return;
    }
    submitOrderedResize(cols, rows, clearSelection, arm, g);
}

bool TerminalView::processSizeChange(QSizeF size) {
    if (size.width() == 0 && size.height() == 0) return false;
    if (gridSizeHeld_ || !cellDimension_) return false;
    const QSizeF cell = *cellDimension_;
    if (size.height() < cell.height()) return false;
    const double effectiveWidth = std::max(size.width(), 0.0);
    if (effectiveWidth < cell.width()) return false;
    const int rows = static_cast<int>(size.height() / cell.height());
    const int cols = static_cast<int>(effectiveWidth / cell.width());
    if (cols == requestedCols_ && rows == requestedRows_) return false;
    postGridResize(cols, rows);
    return true;
}

void TerminalView::holdGridSize(int cols, int rows) {
    gridSizeHeld_ = true;
    if (cols != requestedCols_ || rows != requestedRows_) postGridResize(cols, rows);
}

TerminalView::SizeSyncResult TerminalView::releaseGridSize() {
    gridSizeHeld_ = false;
    return synchronizeTerminalSizeToFrame();
}

TerminalView::SizeSyncResult TerminalView::synchronizeTerminalSizeToFrame() {
    if (!cellDimension_ || cellDimension_->width() <= 0 || cellDimension_->height() <= 0)
        return SizeSyncResult::deferred;
    if (height() < cellDimension_->height() || width() < cellDimension_->width()) return SizeSyncResult::deferred;
    return processSizeChange(QSizeF(size())) ? SizeSyncResult::resized : SizeSyncResult::alreadyInSync;
}

void TerminalView::applyManagedResize(int cols, int rows, std::uint64_t generation, std::optional<int> scrollback,
                                      std::optional<bool> narrowFlags, std::optional<std::string> cursorStyle) {
    const bool arm = generation != 0 && repaintOverflowArmGeneration == generation;
    if (arm) repaintOverflowArmGeneration.reset();
    std::weak_ptr<TerminalViewCore> weakCore = core_;
    std::weak_ptr<TerminalHost> weakHost = host_;
    host_->submitResize(uiCacheSnapshot(), [weakCore, weakHost, cols, rows, generation, scrollback, narrowFlags,
                                            cursorStyle, arm] {
        auto h = weakHost.lock();
        auto core = weakCore.lock();
        if (!h || !h->terminalRef) return;
        Terminal& t = *h->terminalRef;
        if (core && core->selection) core->selection->setActive(false);
        if (scrollback) {
            // The keeper's count is outside input; a bounded history keeps memory bounded.
            constexpr int maxManagedScrollback = 100'000;
            const int n = std::clamp(*scrollback, 0, maxManagedScrollback);
            t.changeScrollback(n);
            t.options().scrollback = n;
            t.updateFullScreen();
        }
        if (narrowFlags)
            t.options().regionalIndicatorWidth = *narrowFlags ? RegionalIndicatorWidth::narrow
                                                              : RegionalIndicatorWidth::wide;
        // As the default, so DECSCUSR 0 comes back to the managed style.
        if (cursorStyle)
            if (auto style = cursorStyleFrom(*cursorStyle)) t.setDefaultCursorStyle(*style);
        t.resize(cols, rows, arm);
        h->appliedResizeGeneration.store(generation);
        if (h->relay) h->relay->handle(t, events::SizeChanged{t.cols(), t.rows()});
    });
}

void TerminalView::restoreManagedCheckpoint(const TerminalCheckpoint& checkpoint) {
    const std::uint64_t generation = ++requestedGeneration_;
    requestedCols_ = static_cast<int>(checkpoint.cols);
    requestedRows_ = static_cast<int>(checkpoint.rows);
    std::weak_ptr<TerminalViewCore> weakCore = core_;
    std::weak_ptr<TerminalHost> weakHost = host_;
    host_->submitResize(uiCacheSnapshot(), [weakCore, weakHost, checkpoint, generation] {
        auto h = weakHost.lock();
        auto core = weakCore.lock();
        if (!h || !h->terminalRef) return;
        Terminal& t = *h->terminalRef;
        if (core && core->selection) core->selection->setActive(false);
        t.restoreCheckpoint(checkpoint, true);
        h->appliedResizeGeneration.store(generation);
        if (h->relay) h->relay->handle(t, events::SizeChanged{t.cols(), t.rows()});
    });
}

std::optional<TerminalCheckpoint> TerminalView::idleCheckpoint() {
    if (!host_->inputStream().isIdle()) return std::nullopt;
    return host_->withTerminalState([this] { return host_->terminalRef->makeCheckpoint(); });
}

void TerminalView::applySizeChanged(int cols, int rows, std::uint64_t generation) {
    if (generation == requestedGeneration_) {
        requestedCols_ = cols;
        requestedRows_ = rows;
    }
    if (terminalDelegate) terminalDelegate->sizeChanged(*this, cols, rows);
    emit scrollerChanged();
    requestFullRedraw();
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!cellDimension_) return;
    processSizeChange(QSizeF(size()));
    update();
    updateCursorPosition();
}

// --- Selection and sending

bool TerminalView::selectionActive() {
    return withTerminalState([&] { return core_->selection && core_->selection->active(); });
}

std::optional<std::string> TerminalView::getSelection() {
    return withTerminalState([&]() -> std::optional<std::string> {
        if (!core_->selection || !core_->selection->active()) return std::nullopt;
        return core_->selection->getSelectedText();
    });
}

void TerminalView::selectAll() {
    host_->beginSelectionGesture();
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak] {
        if (auto core = weak.lock(); core && core->selection) core->selection->selectAll();
    });
}

void TerminalView::selectNone() {
    host_->beginSelectionGesture();
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak] {
        if (auto core = weak.lock(); core && core->selection && core->selection->active()) core->selection->selectNone();
    });
}

void TerminalView::selectionChanged() { requestFullRedraw(); }

void TerminalView::send(std::span<const std::uint8_t> data) {
    {
        std::lock_guard lock(userInputLock_);
        lastUserInputUptimeNs_ = uptimeNs();
    }
    ensureCaretIsVisible();
    if (terminalDelegate) terminalDelegate->send(*this, data);
}

void TerminalView::send(const std::string& text) {
    send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TerminalView::sendKeyUp() {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    send(app ? EscapeSequences::moveUpApp : EscapeSequences::moveUpNormal);
}
void TerminalView::sendKeyDown() {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    send(app ? EscapeSequences::moveDownApp : EscapeSequences::moveDownNormal);
}
void TerminalView::sendKeyRight() {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    send(app ? EscapeSequences::moveRightApp : EscapeSequences::moveRightNormal);
}
void TerminalView::sendKeyLeft() {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    send(app ? EscapeSequences::moveLeftApp : EscapeSequences::moveLeftNormal);
}

void TerminalView::insertText(const QString& text, bool isPaste) {
    if (text.isEmpty()) return;
    const std::string utf8 = text.toStdString();
    if (!isPaste) {
        send(utf8);
        return;
    }
    const bool bracketed = withTerminalState([&] { return terminal_->bracketedPasteMode; });
    const auto bytes = pasteBytes(utf8, bracketed);
    send(std::span<const std::uint8_t>(bytes));
}

void TerminalView::copy() {
    if (auto text = getSelection(); text && !text->empty())
        QApplication::clipboard()->setText(QString::fromStdString(*text));
}

void TerminalView::paste() { insertText(QApplication::clipboard()->text(), true); }

std::optional<std::pair<std::string, std::map<std::string, std::string>>> TerminalView::urlAndParamsFrom(
    std::string_view payload) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto semi = payload.find(';', start);
        fields.push_back(payload.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (fields.size() < 2) return std::nullopt;
    auto split = [](std::string_view s, char sep) {
        std::vector<std::string_view> parts;
        for (std::size_t start = 0; start <= s.size();) {
            auto at = s.find(sep, start);
            if (at == std::string_view::npos) at = s.size();
            if (at > start) parts.push_back(s.substr(start, at - start));
            start = at + 1;
        }
        return parts;
    };
    std::map<std::string, std::string> params;
    for (auto item : split(fields[0], ':')) {
        const auto kv = split(item, '=');
        if (kv.size() == 2) params[std::string(kv[0])] = std::string(kv[1]);
    }
    return std::make_pair(std::string(fields[1]), params);
}

void TerminalView::ensureCaretIsVisible() {
    const std::optional<int> target = withTerminalState([&]() -> std::optional<int> {
        if (synchronizedOutputActive(*terminal_)) return std::nullopt;
        Buffer& b = terminal_->buffer();
        const int line = b.yBase() + b.y();
        if (line >= b.yDisp() && line < b.yDisp() + terminal_->rows()) return std::nullopt;
        return b.yBase();
    });
    if (target) scrollTo(*target, true);
}

void TerminalView::terminalSend(std::span<const std::uint8_t> data) {
    if (terminalDelegate) terminalDelegate->send(*this, data);
}

void TerminalView::terminalBell() {
    emit bellRang();
    if (terminalDelegate) terminalDelegate->bell(*this);
}

void TerminalView::terminalSetTitle(const std::string& title) {
    emit titleChanged(QString::fromStdString(title));
    if (terminalDelegate) terminalDelegate->setTerminalTitle(*this, title);
}

void TerminalView::terminalDirectoryChanged(const std::optional<std::string>& directory) {
    if (terminalDelegate) terminalDelegate->hostCurrentDirectoryUpdate(*this, directory);
}

void TerminalView::terminalClipboardCopy(std::span<const std::uint8_t> content) {
    // A program in the background must not overwrite what the user copied:
    // clipboard writes are taken only while the user works in this view.
    if (!hasFocus()) {
        TARNWICK_LOG(LogCategory::terminal, "Ansiloom: clipboard write refused: view not focused");
        return;
    }
    if (terminalDelegate) terminalDelegate->clipboardCopy(*this, content);
}

bool TerminalView::processTrusted() const { return core_->processTrusted.load(); }

void TerminalView::setProcessTrusted(bool on) {
    core_->processTrusted.store(on);
    host_->submitResize(uiCacheSnapshot(), {});
}

bool TerminalView::allowClipboardRead() const { return core_->allowClipboardRead.load(); }

void TerminalView::setAllowClipboardRead(bool on) {
    core_->allowClipboardRead.store(on);
    watchClipboard();
}

void TerminalView::watchClipboard() {
    auto* clipboard = QApplication::clipboard();
    if (!clipboard) return;
    auto refresh = [this, clipboard] {
        if (!core_->allowClipboardRead.load()) {
            core_->setClipboardSnapshot(std::nullopt);
            return;
        }
        const QByteArray utf8 = clipboard->text().toUtf8();
        core_->setClipboardSnapshot(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    };
    static const char* const watchedProperty = "ansiloomClipboardWatched";
    if (!property(watchedProperty).toBool()) {
        setProperty(watchedProperty, true);
        connect(clipboard, &QClipboard::dataChanged, this, refresh);
    }
    refresh();
}

// --- Colours

void TerminalView::installColors(const std::vector<Color>& colors) {
    withTerminalState([&] {
        if (colors.size() == 16) terminal_->installPalette(colors);
    });
    {
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.colors().paletteChanged(std::nullopt);
        rowBuilder_.emptyAttributeCaches();
    }
    requestFullRedraw();
}

void TerminalView::colorChanged(std::optional<int> index) {
    {
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.colors().paletteChanged(index);
        rowBuilder_.emptyAttributeCaches();
    }
    requestFullRedraw();
}

QColor TerminalView::nativeForegroundColor() const { return nativeForeground_; }
QColor TerminalView::nativeBackgroundColor() const { return nativeBackground_; }

void TerminalView::setNativeForegroundColor(const QColor& color) { setNativeColor(true, color); }
void TerminalView::setNativeBackgroundColor(const QColor& color) { setNativeColor(false, color); }

void TerminalView::configureNativeColors() {
    const QPalette system = QApplication::palette();
    setNativeForegroundColor(system.color(QPalette::Text));
    setNativeBackgroundColor(system.color(QPalette::Base));
}

void TerminalView::setLinkHighlightMode(LinkHighlightMode mode) {
    linkHighlightMode_ = mode;
    setMouseTracking(mode == LinkHighlightMode::hover);
    requestFullRedraw();
}

void TerminalView::setWideRunNaturalFlow(bool on) {
    wideRunNaturalFlow_ = on;
    update();
    updateCursorPosition();
}

void TerminalView::setRenderPaletteOverride(std::optional<std::vector<Color>> palette) {
    {
        std::lock_guard lock(rowBuildLock_);
        renderPaletteOverride_ = std::move(palette);
        // Cached palette colours came from the other palette.
        rowBuilder_.colors().paletteChanged(std::nullopt);
        rowBuilder_.emptyAttributeCaches();
    }
    requestFullRedraw();
}

void TerminalView::resetFontSize() { setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }

void TerminalView::setNativeColor(bool foreground, const QColor& color) {
    // The terminal reports the change back to the view; that nested set is dropped.
    bool& setting = foreground ? settingFg_ : settingBg_;
    if (setting) return;
    setting = true;
    (foreground ? nativeForeground_ : nativeBackground_) = color;
    withTerminalState([&] {
        if (foreground)
            terminal_->setForegroundColor(terminalColor(color));
        else
            terminal_->setBackgroundColor(terminalColor(color));
    });
    {
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.emptyAttributeCaches();
    }
    setting = false;
    requestFullRedraw();
}

void TerminalView::setForegroundColorFromTerminal(const Color& color) { setNativeForegroundColor(makeColor(color)); }
void TerminalView::setBackgroundColorFromTerminal(const Color& color) { setNativeBackgroundColor(makeColor(color)); }

void TerminalView::setCursorColorFromTerminal(const std::optional<Color>& color) {
    setCaretColor(color ? makeColor(*color) : caretView_->defaultCaretColor());
    setCaretTextColor(caretView_->defaultCaretTextColor());
}

void TerminalView::setUseBrightColors(bool on) {
    useBrightColors_ = on;
    {
        std::lock_guard lock(rowBuildLock_);
        rowBuilder_.resetCaches();
    }
    requestFullRedraw();
}

void TerminalView::setCustomBlockGlyphs(bool on) {
    customBlockGlyphs_ = on;
    requestFullRedraw();
}

void TerminalView::setAntiAliasCustomBlockGlyphs(bool on) {
    antiAliasCustomBlockGlyphs_ = on;
    requestFullRedraw();
}

QColor TerminalView::selectedTextBackgroundColor() const {
    QColor c = selectedTextBackground_;
    if (nativeBackground_.alphaF() < 1) c.setAlphaF(nativeBackground_.alphaF());
    return c;
}

void TerminalView::setSelectedTextBackgroundColor(const QColor& color) {
    selectedTextBackground_ = color;
    requestFullRedraw();
}

void TerminalView::setSelectedTextForegroundColor(const QColor& color) {
    selectedTextForeground_ = color;
    requestFullRedraw();
}

// --- Caret

QColor TerminalView::caretColor() const { return caretView_->caretColor(); }
void TerminalView::setCaretColor(const QColor& color) { caretView_->setCaretColor(color); }
std::optional<QColor> TerminalView::caretTextColor() const { return caretView_->caretTextColor(); }
void TerminalView::setCaretTextColor(std::optional<QColor> color) { caretView_->setCaretTextColor(std::move(color)); }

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
    if (caretView_->isHidden()) caretView_->show();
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

// --- Keyboard and focus

bool TerminalView::event(QEvent* event) {
    // Every key goes to the program, including those a window would take as
    // shortcuts, except the view's own Ctrl+Shift commands.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyRecord record = KeyRecord::from(*key);
        if (viewShortcut(record) == ViewShortcut::none) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool) { return false; }

void TerminalView::keyPressEvent(QKeyEvent* event) {
    const KeyRecord record = KeyRecord::from(*event);
    switch (viewShortcut(record)) {
        case ViewShortcut::copy: copy(); return;
        case ViewShortcut::paste: paste(); return;
        case ViewShortcut::none: break;
    }
    // Queued behind the output already submitted, so the selection goes away
    // only after what the user has seen.
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak] {
        if (auto core = weak.lock(); core && core->selection) core->selection->setActive(false);
    });
    applyKey(record);
}

void TerminalView::applyKey(const KeyRecord& record) {
    const LegacyKeyStep step = legacyKeyDown(record, optionAsMetaKey);
    if (step.toggleOptionAsMeta) optionAsMetaKey = !optionAsMetaKey;
    switch (step.route) {
        case LegacyKeyStep::Route::send: send(std::span<const std::uint8_t>(step.bytes)); return;
        case LegacyKeyStep::Route::pageUp: pageUp(); return;
        case LegacyKeyStep::Route::pageDown: pageDown(); return;
        case LegacyKeyStep::Route::nothing: return;
        case LegacyKeyStep::Route::interpret: break;
    }
    const Interpretation meaning = interpretKey(record);
    if (!meaning.selector.empty())
        doCommand(meaning.selector);
    else if (!meaning.text.isEmpty())
        insertText(meaning.text, false);
}

void TerminalView::doCommand(const std::string& selector) {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    const CommandResult result = legacyCommand(selector, app, backspaceSendsControlH);
    switch (result.kind) {
        case CommandResult::Kind::send: send(std::span<const std::uint8_t>(result.bytes)); return;
        case CommandResult::Kind::pageUp: pageUp(); return;
        case CommandResult::Kind::pageDown: pageDown(); return;
        case CommandResult::Kind::unhandled:
            TARNWICK_LOG(LogCategory::terminal, "Unhandle selector ", selector);
            return;
    }
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    setHasFocus(true);
    caretView_->updateCursorStyle();
    std::weak_ptr<TerminalHost> weakHost = host_;
    host_->submitUser([weakHost] {
        if (auto h = weakHost.lock(); h && h->terminalRef) h->terminalRef->setTerminalFocus(true);
    });
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    caretView_->updateAnimation(false);
    setHasFocus(false);
    std::weak_ptr<TerminalHost> weakHost = host_;
    host_->submitUser([weakHost] {
        if (auto h = weakHost.lock(); h && h->terminalRef) h->terminalRef->setTerminalFocus(false);
    });
}

// --- Mouse: local selection and the wheel

Position TerminalView::mouseGridPosition(const QPointF& point) {
    const QSizeF cell = *cellDimension_;
    return withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        const int col = std::clamp(static_cast<int>(point.x() / cell.width()), 0, terminal_->cols() - 1);
        const int row = std::clamp(static_cast<int>(std::max(point.y(), 0.0) / cell.height()) + b.yDisp(), 0,
                                   std::max(b.lines().count() - 1, 0));
        return Position{col, row};
    });
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const Position at = mouseGridPosition(event->position());
    currentSelectionGesture_ = host_->beginSelectionGesture();
    selecting_ = true;
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak, at] {
        if (auto core = weak.lock(); core && core->selection) {
            core->selection->setSoftStart(at);
        }
    });
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    const Position at = mouseGridPosition(event->position());
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitSelectionDrag(currentSelectionGesture_, [weak, at] {
        if (auto core = weak.lock(); core && core->selection) core->selection->dragExtend(at);
    });
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return QWidget::mouseReleaseEvent(event);
    selecting_ = false;
    host_->finishSelectionGesture(currentSelectionGesture_, {});
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    scrollAccumulator_ += event->angleDelta().y() / 120.0 * linesPerWheelNotch;
    const int lines = static_cast<int>(scrollAccumulator_);
    if (lines == 0) return;
    scrollAccumulator_ -= lines;
    // The alternate screen has no scrollback: the program gets cursor keys.
    if (withTerminalState([&] { return terminal_->isCurrentBufferAlternate(); })) {
        for (int i = 0; i < std::abs(lines); ++i) lines > 0 ? sendKeyUp() : sendKeyDown();
        return;
    }
    if (lines > 0)
        scrollUp(lines);
    else
        scrollDown(-lines);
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
            << " alt=" << (terminal_->isCurrentBufferAlternate() ? "true" : "false") << " metal=false"
            << " hidden=" << (isHidden() ? "true" : "false")
            << " window=" << (window() && window()->windowHandle() ? "true" : "false");
    });
    return out.str();
}

RowBuildSettings TerminalView::rowBuildSettings() {
    RowBuildSettings s;
    s.useBrightColors = useBrightColors_;
    s.customBlockGlyphs = customBlockGlyphs_;
    s.hasWideFont = wideFont_.has_value();
    s.linkHighlightMode = linkHighlightMode_;
    s.commandActive = commandActive_;
    s.nativeForeground = nativeForeground_;
    s.nativeBackground = nativeBackground_;
    s.selectedTextBackground = selectedTextBackground_;
    s.selectedTextForeground = selectedTextForeground_;
    return s;
}

}  // namespace ansiloom::view
