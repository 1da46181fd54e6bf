/*
 * Turns what a hosted terminal reports into lines of text that a test can compare. An event leaves
 * the terminal through the relay made by the host and reaches the recording target, which formats
 * it and adds it to the trace, marking it if it arrived off the main thread. If the host's setup
 * names no main queue, the target judges threads by the shared one, so a main-thread scope meant
 * to supply that queue has to be created first.
 */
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
        // Work still queued runs before the queue is uninstalled. Objects declared after this
        // scope in the test are already destroyed by then, so queued closures must not refer to
        // them.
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
    // Declared before `future`, whose initializer takes its future from this promise; members are
    // initialized in order of declaration.
    std::promise<void> opened;
    std::shared_future<void> future = opened.get_future().share();
    // May be called once only: a second set_value throws std::future_error.
    void open() { opened.set_value(); }
    // Any number of threads can wait, and a wait that starts after the opening returns at once.
    void wait() const { future.wait(); }
};

// Records every event as a line; main-thread events only, except the
// selection drop, which tells which thread it ran on. Untrusting unless told.
class RecordingTarget : public HostedTerminalDelegate {
public:
    explicit RecordingTarget(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}
    Trace trace;
    // A plain bool with no lock, so set it before another thread can ask for it.
    bool trusted = false;

    bool isProcessTrusted(Terminal&) override { return trusted; }
    void handle(Terminal&, TerminalEvent&& event) override { line(lineFor(event)); }
    void dropSelectionForBufferSwitch(Terminal&) override {
        trace.add(main_->isMainThread() ? "dropSelection on main" : "dropSelection off main");
    }

    // There is no catch-all lambda, so an event type added to the variant stops this from
    // compiling until it gets a line here. Needs no recorder, being static, so a test can also
    // build its expected lines with it.
    static std::string lineFor(const TerminalEvent& event) {
        auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
        // The cast lets scoped enums such as a prompt's marker kind print as plain numbers.
        auto num = [](auto n) { return std::to_string(static_cast<long long>(n)); };
        return std::visit(
            Overloaded{
                [&](const events::Send& e) { return "send " + text(e.data); },
                [](const events::CursorVisibilityChanged& e) {
                    return std::string(e.hidden ? "hideCursor" : "showCursor");
                },
                [](const events::TitleChanged& e) { return "title " + e.title; },
                [](const events::IconTitleChanged& e) { return "iconTitle " + e.title; },
                [&](const events::SizeChanged& e) {
                    // The generation is part of the line, so two reports of the same size stay
                    // distinguishable: "size 80x24 gen 1" and "size 80x24 gen 2".
                    return "size " + num(e.cols) + "x" + num(e.rows) + " gen " + num(e.generation);
                },
                [&](const events::Scrolled& e) { return "scrolled " + num(e.yDisp); },
                [](const events::Linefeed&) { return std::string("linefeed"); },
                [](const events::BufferActivated& e) {
                    return std::string(e.alternate ? "bufferActivated alternate" : "bufferActivated normal");
                },
                [](const events::SyncOutputChanged& e) { return std::string(e.active ? "sync on" : "sync off"); },
                [](const events::Bell&) { return std::string("bell"); },
                [](const events::SelectionChanged&) { return std::string("selectionChanged"); },
                [&](const events::MouseModeChanged& e) { return "mouseMode " + num(e.mode); },
                [&](const events::CursorStyleChanged& e) { return "cursorStyle " + num(e.style); },
                [](const events::DirectoryChanged& e) { return "directory " + e.directory.value_or("none"); },
                [](const events::DocumentChanged& e) { return "document " + e.document.value_or("none"); },
                [&](const events::PaletteChanged& e) {
                    // Without an index the event stands for the whole palette and prints "all".
                    return "colorChanged " + (e.index ? num(*e.index) : std::string("all"));
                },
                [&](const events::ScreenReverseChanged& e) {
                    return std::string(e.reversed ? "screenReverse on" : "screenReverse off");
                },
                [&](const events::ReportColorsChanged& e) {
                    std::string s;
                    // Joins the parts that are present with commas. A foreground whose red is 1
                    // together with a cursor reset gives "fg 1, cursorColor reset"; an event with
                    // no part set gives an empty line.
                    auto add = [&](std::string part) { s += (s.empty() ? "" : ", ") + part; };
                    // Only the red channel is printed, so colours that differ just in green or
                    // blue give the same line. Test colours have to differ in red.
                    if (e.fg) add("fg " + num(e.fg->red));
                    if (e.bg) add("bg " + num(e.bg->red));
                    // Two optionals are nested here: an empty outer one means the cursor colour is
                    // not mentioned, an empty inner one that it is reset.
                    if (e.cursor) add(*e.cursor ? "cursorColor " + num((*e.cursor)->red) : "cursorColor reset");
                    return s;
                },
                [&](const events::ITermContent& e) { return "iTerm " + text(e.content); },
                [&](const events::ClipboardCopy& e) { return "clipboard " + text(e.content); },
                [](const events::Notify& e) { return "notify " + e.title + "/" + e.body; },
                [&](const events::Progress& e) { return "progress " + num(e.report.state); },
                [&](const events::Prompt& e) {
                    return "prompt " + num(e.event.marker.kind) + " row " + num(e.event.globalRow) + " col " +
                           num(e.event.cursorCol) + " cursorRow " + num(e.event.cursorRow);
                },
                [&](const events::ImageBitmap& e) { return "image " + num(e.width) + "x" + num(e.height); },
                [&](const events::InlineImage& e) { return "inlineImage " + num(e.data.size()) + " bytes"; },
            },
            event);
    }

private:
    // The suffix makes an exact comparison of the trace fail when an event arrives on the wrong
    // thread, with no separate check in the test.
    void line(std::string s) { trace.add(main_->isMainThread() ? s : s + " (off main!)"); }
    std::shared_ptr<MainQueue> main_;
};

// A host wired to a fresh terminal and a recording target, the standard
// bytes runner installed.
struct HostedTerminal {
    std::shared_ptr<TerminalHost> host;
    std::shared_ptr<RecordingTarget> target;
    // A shortcut to the terminal held by `host->terminalRef`; it owns nothing and dangles once the
    // host lets that terminal go.
    Terminal* terminal = nullptr;

    HostedTerminal(TerminalHost::Setup setup, const TerminalOptions& options = {}) {
        // Copied out first, because the next line moves `setup` away and the target still needs
        // the queue.
        auto main = setup.mainQueue;
        host = TerminalHost::create(std::move(setup));
        target = std::make_shared<RecordingTarget>(main ? main : MainQueue::shared());
        // Set up first, so the terminal's own start-up notifications stay out of the trace.
        host->terminalRef = std::make_shared<Terminal>(nullptr, options);
        terminal = host->terminalRef.get();
        // The terminal was built without a delegate; from here on its events pass through the
        // relay to the target.
        terminal->setDelegate(host->makeRelay(target).get());
        host->installHooks(*terminal);
        host->bytesRunner = host->plainBytesRunner();
    }
};

inline const char* modeName(TerminalHost::Mode m) { return m == TerminalHost::Mode::offMain ? "off-main" : "inline"; }

// Takes the view's full length, so a NUL survives if the view was built with an explicit length; a
// plain literal ends at its first NUL.
inline std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace ansiloom::testing
