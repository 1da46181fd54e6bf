#pragma once
// A terminal pane in a shown window, its shell started in a folder and its
// working folder known: where the tests of a real pane over a real pty
// begin.

#include <memory>
#include <string>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick::test {

struct ShownPane {
    using Pane = TerminalWindowController::Pane;
    using Session = TerminalWindowController::Session;
    static constexpr int waitMs = 15000;

    std::shared_ptr<Session> session = std::make_shared<Session>(nullptr, std::nullopt, false);
    std::shared_ptr<Pane> pane = Pane::make(session.get(), Pane::Content::terminal);
    QWidget window;

    explicit ShownPane(const std::string& folder) {
        session->adopt(pane);
        (new QVBoxLayout(&window))->addWidget(session->contentView());
        window.resize(800, 500);
        pane->terminal()->shell().startShell(folder);
        window.show();
    }
    ~ShownPane() { pane->shutdown(); }
    // The shell reported the folder it started in.
    bool ready(const std::string& folder) {
        return QTest::qWaitFor([&] { return pane->cwd() == std::optional<std::string>(folder); }, waitMs);
    }
};

}  // namespace tarnwick::test
