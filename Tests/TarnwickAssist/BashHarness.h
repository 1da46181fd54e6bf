#pragma once
// A window holding an assisted view over bash with a marked prompt, and the
// keys typed into it as the keyboard would.
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

// Waits until the output given to the view so far has been parsed and its
// events and hooks have run on this thread (the parser's own "consumed"
// callback comes before those).
inline bool waitForOutputWork(SuggestingTerminalView& view, int waitMs = 15000) {
    auto caughtUp = std::make_shared<bool>(false);
    view.feed(std::span<const std::uint8_t>{}, [caughtUp] { *caughtUp = true; });
    return QTest::qWaitFor([&] { return *caughtUp; }, waitMs);
}

// A window holding the view, over bash with a marked prompt.
struct BashHarness {
    // `prepare` sees the view before bash starts.
    explicit BashHarness(const std::function<void(SuggestingTerminalView&)>& prepare = {}) {
        auto* layout = new QVBoxLayout(&window);
        view = new SuggestingTerminalView(&window);
        if (prepare) prepare(*view);
        layout->addWidget(view);
        window.resize(800, 400);
        window.show();
        // The grid at its final size before bash starts: a later resize
        // makes readline draw its prompt (and its mark) again mid-test.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const int cols = view->requestedCols(), rows = view->requestedRows();
                return view->cellDimension() && cols > 0 && view->withTerminalState([&] {
                    return view->getTerminal().cols() == cols && view->getTerminal().rows() == rows;
                });
            },
            15000))
            << "the grid never reached its final size";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("TERM=xterm-256color");
        // Readline reads typed UTF-8 as characters only in a UTF-8 locale.
        env.push_back("LC_ALL=C.UTF-8");
        // The prompt-start mark ends a secret turn, as the shell integration's does.
        env.push_back("PS1=\\[\\e]133;A\\a\\]tw$ ");
        EXPECT_TRUE(view->startProcess("/bin/bash", {"--norc", "--noprofile", "-i"}, env).hasValue());
        view->setFocus();
    }
    ~BashHarness() { view->terminate(); }

    bool screenHas(std::string_view text) {
        return view->withTerminalState([&] {
            auto& t = view->getTerminal();
            for (int row = 0; row < t.rows(); ++row)
                if (auto* line = t.getLine(row);
                    line && line->translateToString(true, 0, -1, true).find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
    // Waits until the view tracks an empty prompt with the shell known as
    // the foreground, every byte the shell wrote so far parsed and acted on,
    // and no check of the typed line still to come: keys typed then are
    // checked against their own echo.
    bool settleAtPrompt(int waitMs = 15000) {
        if (!QTest::qWaitFor([&] { return screenHas("tw$") && view->isShellForeground(); }, waitMs)) return false;
        if (!waitForOutputWork(*view, waitMs)) return false;
        return QTest::qWaitFor(
            [&] { return view->typedLine().mirror() == std::string() && !view->typedLine().verifyPending(); }, waitMs);
    }
    void key(int qtKey, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
        QApplication::sendEvent(view, &release);
        QCoreApplication::processEvents();
    }
    void type(const std::string& text) {
        for (char c : text) key(QChar(c).toUpper().unicode(), QString(QChar(c)));
    }
    void enter() { key(Qt::Key_Return, "\r"); }
    bool readsSecret() { return PtySnapshot::probe(view->process().childfd(), view->getTerminal()).readsSecret(); }

    QWidget window;
    SuggestingTerminalView* view = nullptr;
};

}  // namespace tarnwick
