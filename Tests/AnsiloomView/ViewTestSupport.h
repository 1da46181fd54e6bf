#pragma once
// Shared helpers of the view tests: a recording owner, event pumping, and a
// view set up for pixel checks.

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view::test {

// An owner that records what the view sends to the program.
class RecordingOwner : public TerminalViewDelegate {
public:
    void send(TerminalView&, std::span<const std::uint8_t> data) override { sent.append(data.begin(), data.end()); }
    void sizeChanged(TerminalView&, int cols, int rows) override { sizes.emplace_back(cols, rows); }
    void setTerminalTitle(TerminalView&, const std::string& title) override { titles.push_back(title); }
    void bell(TerminalView&) override { ++bells; }
    void clipboardCopy(TerminalView&, std::span<const std::uint8_t> content) override {
        copies.emplace_back(content.begin(), content.end());
    }
    void requestOpenLink(TerminalView&, const std::string& link,
                         const std::map<std::string, std::string>& params) override {
        links.emplace_back(link, params);
    }

    std::string sent;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> titles;
    std::vector<std::string> copies;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> links;
    int bells = 0;
};

// The limit only bounds a failing wait; generous for a loaded machine.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    return QTest::qWaitFor(done, timeoutMs);
}

// Lets queued work and delayed displays run. Fed bytes are parsed on each
// view's host thread, which on a busy machine can take longer than any fixed
// pause: every view's parser is waited for first.
inline void settle(int ms = 60) {
    // A parser still busy after the ceiling shows up in the caller's checks.
    (void)QTest::qWaitFor(
        [] {
            for (QWidget* w : QApplication::allWidgets())
                if (auto* view = qobject_cast<TerminalView*>(w); view && view->isParserBusy()) return false;
            return true;
        },
        30000);
    QTest::qWait(ms);
}

inline std::string screenText(TerminalView& view) {
    return view.withTerminalState([&] {
        Terminal& t = view.getTerminal();
        std::string out;
        for (int row = 0; row < t.rows(); ++row) {
            if (auto* line = t.getLine(row)) out += line->translateToString(true);
            out += '\n';
        }
        return out;
    });
}

inline TerminalView::Options inlineOptions() {
    TerminalView::Options options;
    options.hostMode = TerminalHost::Mode::inlineMain;
    return options;
}

// A shown 500 x 300 window holding one view with the inline options, its
// delegate recording what the view hands out.
class ShownViewTest : public ::testing::Test {
protected:
    ShownViewTest() : view(&window, inlineOptions()) {
        view.terminalDelegate = &owner;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&view);
        window.resize(500, 300);
        window.show();
        settle();
    }
    RecordingOwner owner;
    QWidget window;
    TerminalView view;
};

}  // namespace ansiloom::view::test
