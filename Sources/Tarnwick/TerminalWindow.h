#pragma once
// A window with one terminal pane running the user's login shell. It stands
// for the window controller until tabs and splits exist: the close button
// only hides it (a reopen shows it again); it closes for good when its shell
// ends.

#include <memory>
#include <string>

#include <QMainWindow>
#include <QPointer>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/SessionPool.h"

namespace tarnwick {

// The least pane: an identifier and the terminal view.
class LaunchPane final : public PooledPane {
public:
    explicit LaunchPane(ansiloom::view::LocalProcessTerminalView* view);
    const std::string& dragID() const override { return dragID_; }
    ansiloom::view::LocalProcessTerminalView* view() const { return view_; }

private:
    std::string dragID_;
    QPointer<ansiloom::view::LocalProcessTerminalView> view_;
};

class TerminalWindow : public QMainWindow, public ansiloom::view::LocalProcessTerminalViewDelegate {
    Q_OBJECT
public:
    explicit TerminalWindow(QWidget* parent = nullptr);
    ~TerminalWindow() override;

    // Starts the shell in the application's (repaired) environment.
    void startShell();
    // Ends the shell, as at quit.
    void terminateShell();

    const std::shared_ptr<LaunchPane>& pane() const { return pane_; }

signals:
    void closedForGood(TerminalWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setTerminalTitle(ansiloom::view::LocalProcessTerminalView&, const std::string& title) override;
    void processTerminated(ansiloom::view::LocalProcessTerminalView&, std::optional<std::int32_t>) override;

    ansiloom::view::LocalProcessTerminalView* view_ = nullptr;
    std::shared_ptr<LaunchPane> pane_;
    bool closing_ = false;
};

}  // namespace tarnwick
