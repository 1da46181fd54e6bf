/*
 * Connects a view to its program: a connection's output and end callbacks are pointed at the view,
 * while keys, replies and sizes go back to whichever connection is current. listenTo does that
 * wiring, and it has to run again whenever the connection or the output taker changes. The
 * delegate half passes the engine view's events on to the connection, the clipboard or the
 * optional process delegate. Both connection_ and viewDelegate_ are plain pointers that do not
 * own; once the constructor has run they are non-null, because a null argument selects the view's
 * own object.
 */
#include "Ansiloom/View/LocalProcessTerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace ansiloom::view {

LocalProcessTerminalView::LocalProcessTerminalView(QWidget* parent) : LocalProcessTerminalView(parent, Options{}) {}

LocalProcessTerminalView::LocalProcessTerminalView(QWidget* parent, Options options)
    : TerminalView(parent, std::move(options)), ownDelegate_(std::make_unique<ConnectedViewDelegate>(*this)) {
    setViewDelegate(nullptr);
    // The callback is kept in the connection's shared bridge, so it goes through a QPointer and
    // answers a zeroed winsize once the view is gone.
    QPointer<LocalProcessTerminalView> self(this);
    local_ = std::make_unique<LocalProcessConnection>([self] { return self ? self->startingWindowSize() : winsize{}; });
    // Must follow the creation of local_: null falls back to it, and listenTo dereferences the
    // result at once.
    setConnection(nullptr);
}

void LocalProcessTerminalView::setConnection(TerminalConnection* connection) {
    // The connection being left is silenced first, or two of them would feed the same host.
    // Passing the current connection again skips this and only rewires it.
    if (connection_ && connection_ != connection) {
        connection_->onOutput = nullptr;
        connection_->onEnded = nullptr;
        // The request callback reads connection_ when it runs, so leaving it set would send
        // requestGrid to a new connection that does not size the grid.
        if (connection_->sizesGrid()) managedResizeRequest = nullptr;
    }
    connection_ = connection ? connection : local_.get();
    listenTo(*connection_);
}

void LocalProcessTerminalView::setViewDelegate(ConnectedViewDelegate* delegate) {
    viewDelegate_ = delegate ? delegate : ownDelegate_.get();
    terminalDelegate = viewDelegate_;
}

void LocalProcessTerminalView::takeOutput(OutputTaker taker) {
    outputTaker_ = std::move(taker);
    // listenTo picks the output callback at the time it is called, so the current connection would
    // not reach a new taker without this second call.
    listenTo(*connection_);
}

void LocalProcessTerminalView::listenTo(TerminalConnection& connection) {
    // The taker goes on the connection itself: a chunk passes no call of the
    // view on its way to the owner.
    if (outputTaker_)
        connection.onOutput = outputTaker_;
    else
        connection.onOutput = [this](std::vector<std::uint8_t> bytes, std::function<void()> onConsumed) {
            feed(std::move(bytes), std::move(onConsumed), {});
        };
    connection.onEnded = [this](std::optional<std::int32_t> exitStatus) { processTerminated(exitStatus); };
    if (connection.sizesGrid())
        managedResizeRequest = [this](int cols, int rows, std::uint64_t generation) {
            connection_->requestGrid(cols, rows, generation);
        };
}

// Makes the same choice as listenTo, for output that is handed to the view directly instead of
// arriving through the connection's callback.
void LocalProcessTerminalView::receiveOutput(std::vector<std::uint8_t> bytes, std::function<void()> onConsumed) {
    if (outputTaker_) return outputTaker_(std::move(bytes), std::move(onConsumed));
    feed(std::move(bytes), std::move(onConsumed), {});
}

void LocalProcessTerminalView::dataReceived(std::span<const std::uint8_t> slice, std::function<void()> onConsumed) {
    receiveOutput({slice.begin(), slice.end()}, std::move(onConsumed));
}

LocalProcessTerminalView::~LocalProcessTerminalView() {
    // The callbacks captured `this`, and a connection set from outside outlives the view. Earlier
    // connections were already cleared by setConnection, so only the current one is left.
    connection_->onOutput = nullptr;
    connection_->onEnded = nullptr;
    // Members are destroyed before the base class, so without this TerminalView would be torn down
    // while still pointing at a dead ownDelegate_.
    terminalDelegate = nullptr;
}

Result<void> LocalProcessTerminalView::startProcess(const std::string& executable, const std::vector<std::string>& args,
                                                    std::optional<std::vector<std::string>> environment,
                                                    std::optional<std::string> execName,
                                                    std::optional<std::string> currentDirectory) {
    return process().startProcess(LocalProcess::Spawn{.executable = executable,
                                                      .args = args,
                                                      .environment = std::move(environment),
                                                      .execName = std::move(execName),
                                                      .currentDirectory = std::move(currentDirectory)});
}

void LocalProcessTerminalView::terminate() { process().terminate(); }

void LocalProcessTerminalView::setHostLogging(std::optional<std::string> directory) {
    process().setHostLogging(std::move(directory));
}

winsize LocalProcessTerminalView::getWindowSize() {
    const auto [cols, rows] = withTerminalState([&] { return std::pair{getTerminal().cols(), getTerminal().rows()}; });
    return getWindowSize(cols, rows);
}

// A child started while the first grid request is still queued would read
// the old size and print for it: a shell's prompt padding then wraps in the
// grid it lands in, and its prompt starts a row down.
winsize LocalProcessTerminalView::startingWindowSize() {
    // Generation 0 is taken to mean that no grid was asked for yet, which leaves the terminal's
    // present size.
    if (requestedGeneration() == 0) return getWindowSize();
    return getWindowSize(requestedCols(), requestedRows());
}

winsize LocalProcessTerminalView::getWindowSize(int cols, int rows) const {
    // The winsize fields are 16 bits wide, and converting an out-of-range double to an integer is
    // undefined, so the clamp comes before the cast.
    auto clamp16 = [](double v) { return static_cast<unsigned short>(std::clamp(v, 0.0, 65535.0)); };
    const QSizeF cell = cellDimension().value_or(QSizeF(0, 0));
    double scale = devicePixelRatioF();
    if (scale <= 0) scale = 1;
    winsize size{};
    size.ws_row = clamp16(rows);
    size.ws_col = clamp16(cols);
    // Device pixels for the whole grid, truncated only after multiplying so that fractions of a
    // cell add up: width 8.25 at scale 2 over 80 columns gives 1320, where truncating the cell
    // first would give 1280. While the cell size is unknown both pixel fields are 0, but rows and
    // columns are still filled in.
    size.ws_xpixel = clamp16(std::trunc(scale * cell.width() * cols));
    size.ws_ypixel = clamp16(std::trunc(scale * cell.height() * rows));
    return size;
}

void ConnectedViewDelegate::sizeChanged(TerminalView&, int newCols, int newRows) {
    // With no program running, the process delegate is not told either. A child started later gets
    // its size from startingWindowSize.
    if (!view_.connection().running()) return;
    // A managed resize reaches the program by its own way.
    if (!view_.managedResizeRequest) view_.connection().resize(view_.getWindowSize());
    if (view_.processDelegate) view_.processDelegate->sizeChanged(view_, newCols, newRows);
}

void ConnectedViewDelegate::setTerminalTitle(TerminalView&, const std::string& title) {
    if (view_.processDelegate) view_.processDelegate->setTerminalTitle(view_, title);
}

void ConnectedViewDelegate::hostCurrentDirectoryUpdate(TerminalView&, const std::optional<std::string>& directory) {
    if (view_.processDelegate) view_.processDelegate->hostCurrentDirectoryUpdate(view_, directory);
}

void ConnectedViewDelegate::send(TerminalView&, std::span<const std::uint8_t> data) { view_.connection().write(data); }

void LocalProcessTerminalView::writeKey(const EncodedKey& key) {
    // A key without bytes skips the write and both input hooks, yet it still puts the selection
    // away when reachedProgram is set.
    if (!key.bytes.empty()) {
        inputWillSend();
        connection_->write(key.bytes);
        inputSent();
    }
    if (key.reachedProgram) putSelectionAway();
}

void ConnectedViewDelegate::clipboardCopy(TerminalView&, std::span<const std::uint8_t> content) {
    // Content that is too large or not valid UTF-8 is dropped whole, leaving the clipboard as it
    // was. The size is checked first, so an oversized write is never decoded.
    if (content.size() > LocalProcessTerminalView::clipboardCopyByteLimit) return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
    if (decoder.hasError()) return;
    QApplication::clipboard()->setText(text);
}

// No clipboard content is handed out here; a derived delegate can override this to answer.
std::optional<std::vector<std::uint8_t>> ConnectedViewDelegate::clipboardRead(TerminalView&) { return std::nullopt; }

void ConnectedViewDelegate::requestOpenLink(TerminalView&, const std::string& link,
                                            const std::map<std::string, std::string>&) {
    openLink(link);
}

void LocalProcessTerminalView::processTerminated(std::optional<std::int32_t> exitCode) {
    if (processDelegate) processDelegate->processTerminated(*this, exitCode);
}

}  // namespace ansiloom::view
