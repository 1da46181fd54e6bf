#pragma once
// Shared pieces of the host tests: the test thread as the main thread, a
// thread-safe trace, gates that hold an executor busy, and a delegate that
// records the calls it gets.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ansiloom/Host/MainQueue.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Host/TerminalDelegateRelay.h"
#include "Ansiloom/Host/TerminalHost.h"
#include "TestDoubles.h"

namespace ansiloom::testing {

// Makes the calling thread the main thread for the scope.
struct MainThreadScope {
    std::shared_ptr<PumpMainQueue> main = std::make_shared<PumpMainQueue>();
    MainThreadScope() { MainQueue::install(main); }
    ~MainThreadScope() {
        main->runPending();
        MainQueue::install(nullptr);
    }
    template <typename F>
    bool pumpUntil(F done, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        return main->pumpUntil(done, timeout);
    }
};


// A one-shot latch.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> future = opened.get_future().share();
    void open() { opened.set_value(); }
    void wait() const { future.wait(); }
};

// Records every call as a line; main-thread calls only, except the selection
// drop, which tells which thread it ran on.
class RecordingTarget : public HostedTerminalDelegate {
public:
    explicit RecordingTarget(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}
    Trace trace;

    void send(Terminal&, std::span<const std::uint8_t> data) override {
        line("send " + std::string(data.begin(), data.end()));
    }
    void showCursor(Terminal&) override { line("showCursor"); }
    void hideCursor(Terminal&) override { line("hideCursor"); }
    void setTerminalTitle(Terminal&, const std::string& title) override { line("title " + title); }
    void setTerminalIconTitle(Terminal&, const std::string& title) override { line("iconTitle " + title); }
    void sizeChanged(Terminal&) override { line("sizeChanged"); }
    void scrolled(Terminal&, int yDisp) override { line("scrolled " + std::to_string(yDisp)); }
    void linefeed(Terminal&) override { line("linefeed"); }
    void bufferActivated(Terminal&) override { line("bufferActivated"); }
    void synchronizedOutputChanged(Terminal&, bool active) override { line(active ? "sync on" : "sync off"); }
    void bell(Terminal&) override { line("bell"); }
    void selectionChanged(Terminal&) override { line("selectionChanged"); }
    void mouseModeChanged(Terminal&) override { line("mouseModeChanged"); }
    void cursorStyleChanged(Terminal&, CursorStyle style) override {
        line("cursorStyle " + std::to_string(static_cast<int>(style)));
    }
    void hostCurrentDirectoryUpdated(Terminal&) override { line("directoryUpdated"); }
    void hostCurrentDocumentUpdated(Terminal&) override { line("documentUpdated"); }
    void colorChanged(Terminal&, std::optional<int> idx) override {
        line("colorChanged " + (idx ? std::to_string(*idx) : std::string("all")));
    }
    void setForegroundColor(Terminal&, const Color& c) override { line("fg " + std::to_string(c.red)); }
    void setBackgroundColor(Terminal&, const Color& c) override { line("bg " + std::to_string(c.red)); }
    void setCursorColor(Terminal&, const std::optional<Color>& c) override {
        line(c ? "cursorColor " + std::to_string(c->red) : std::string("cursorColor reset"));
    }
    void iTermContent(Terminal&, std::span<const std::uint8_t> content) override {
        line("iTerm " + std::string(content.begin(), content.end()));
    }
    void clipboardCopy(Terminal&, std::span<const std::uint8_t> content) override {
        line("clipboard " + std::string(content.begin(), content.end()));
    }
    void notify(Terminal&, const std::string& title, const std::string& body) override {
        line("notify " + title + "/" + body);
    }
    void progressReport(Terminal&, const ProgressReport& r) override {
        line("progress " + std::to_string(static_cast<int>(r.state)));
    }
    void promptMarker(Terminal&, const PromptMarker& m) override {
        line("promptMarker " + std::to_string(static_cast<int>(m.kind)));
    }

    // The view-only forms; off unless `viewForms` is set.
    bool viewForms = false;
    void promptEvent(Terminal& s, const PromptEvent& e) override {
        if (!viewForms) return HostedTerminalDelegate::promptEvent(s, e);
        line("promptEvent row " + std::to_string(e.globalRow) + " col " + std::to_string(e.cursorCol) + " cursorRow " +
             std::to_string(e.cursorRow));
    }
    void applySizeChanged(Terminal& s, int cols, int rows, std::uint64_t generation) override {
        if (!viewForms) return HostedTerminalDelegate::applySizeChanged(s, cols, rows, generation);
        line("applySize " + std::to_string(cols) + "x" + std::to_string(rows) + " gen " + std::to_string(generation));
    }
    void applyBufferActivated(Terminal& s) override {
        if (!viewForms) return HostedTerminalDelegate::applyBufferActivated(s);
        line("updateScroller");
    }
    void applyMouseMode(Terminal& s, MouseMode mode) override {
        if (!viewForms) return HostedTerminalDelegate::applyMouseMode(s, mode);
        line("applyMouseMode " + std::to_string(static_cast<int>(mode)));
    }
    void dropSelectionForBufferSwitch(Terminal&) override {
        trace.add(main_->isMainThread() ? "dropSelection on main" : "dropSelection off main");
    }

private:
    void line(std::string s) { trace.add(main_->isMainThread() ? s : s + " (off main!)"); }
    std::shared_ptr<MainQueue> main_;
};

// A host wired to a fresh terminal and a recording target, the standard
// bytes runner installed.
struct HostedTerminal {
    std::shared_ptr<TerminalHost> host;
    std::shared_ptr<RecordingTarget> target;
    Terminal* terminal = nullptr;

    HostedTerminal(TerminalHost::Setup setup, const TerminalOptions& options = {}) {
        auto main = setup.mainQueue;
        host = TerminalHost::create(std::move(setup));
        target = std::make_shared<RecordingTarget>(main ? main : MainQueue::shared());
        // Set up first, so the terminal's own start-up notifications stay out of the trace.
        host->terminalRef = std::make_shared<Terminal>(nullptr, options);
        terminal = host->terminalRef.get();
        terminal->setDelegate(host->makeRelay(target).get());
        host->installHooks(*terminal);
        host->bytesRunner = host->plainBytesRunner();
    }
};

inline const char* modeName(TerminalHost::Mode m) { return m == TerminalHost::Mode::offMain ? "off-main" : "inline"; }

inline std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace ansiloom::testing
