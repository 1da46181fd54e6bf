/*
 * Builds a window around one terminal view and its scroll bar, and ties the window's life to the
 * shell in it. The constructor makes the view, becomes its delegate and registers a pane for it in
 * the session pool; the destructor undoes both. startShell runs the user's shell, whose title
 * changes and end come back through the delegate methods. The closing_ flag decides what a close
 * event does: hide the window while the shell runs, or really close it afterwards.
 */
#include "Tarnwick/TerminalWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QUuid>

#include "Ansiloom/View/TerminalScrollBar.h"
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"

namespace tarnwick {

using ansiloom::view::LocalProcessTerminalView;

// The identifier is a fresh UUID in upper case without braces, made once for the life of the pane.
LaunchPane::LaunchPane(LocalProcessTerminalView* view)
    : dragID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()), view_(view) {}

TerminalWindow::TerminalWindow(QWidget* parent) : QMainWindow(parent) {
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new LocalProcessTerminalView(central);
    layout->addWidget(view_, 1);
    layout->addWidget(new ansiloom::view::TerminalScrollBar(view_, central));
    setCentralWidget(central);
    view_->processDelegate = this;
    setWindowTitle(QStringLiteral("tarnwick"));

    const QSizeF cell = view_->cellDimension().value_or(QSizeF(8, 16));
    // Room for 80 columns and 25 rows plus 16 pixels of width. With the fallback cell of 8 by 16
    // that is 656 by 400.
    resize(static_cast<int>(cell.width() * 80) + 16, static_cast<int>(cell.height() * 25));

    pane_ = std::make_shared<LaunchPane>(view_);
    SessionPool::shared().registerPane(pane_);
}

TerminalWindow::~TerminalWindow() {
    // The view is a child widget, destroyed by the base class after this destructor has run.
    // Clearing the delegate first keeps it from calling into a window that is already half gone.
    view_->processDelegate = nullptr;
    SessionPool::shared().unregisterPane(*pane_);
}

void TerminalWindow::startShell() {
    const std::string shell = userShell();
    // "/bin/zsh" becomes "-zsh"; a shell given without a slash keeps its whole name after the
    // dash.
    const auto slash = shell.find_last_of('/');
    // A leading dash makes it a login shell, as terminal windows do.
    const std::string execName = "-" + (slash == std::string::npos ? shell : shell.substr(slash + 1));
    const char* home = std::getenv("HOME");
    view_->startProcess(shell, {}, shellEnvironment(), execName,
                        home && *home ? std::optional<std::string>(home) : std::nullopt);
    TWDebugLog::log("pane: shell " + shell + " pane=" + pane_->dragID());
    view_->setFocus();
}

void TerminalWindow::terminateShell() {
    // Set before the shell is ended, so a close event from here on is accepted instead of just
    // hiding the window.
    closing_ = true;
    view_->terminate();
}

void TerminalWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The close button hides; the shell keeps running until it ends.
    event->ignore();
    hide();
}

void TerminalWindow::setTerminalTitle(LocalProcessTerminalView&, const std::string& title) {
    setWindowTitle(title.empty() ? QStringLiteral("tarnwick") : QString::fromStdString(title));
}

void TerminalWindow::processTerminated(LocalProcessTerminalView&, std::optional<std::int32_t>) {
    TWDebugLog::log("pane: shell ended pane=" + pane_->dragID());
    // Must come before close(): with the flag still false, closeEvent would ignore the event and
    // merely hide the window.
    closing_ = true;
    close();
    emit closedForGood(this);
}

}  // namespace tarnwick
