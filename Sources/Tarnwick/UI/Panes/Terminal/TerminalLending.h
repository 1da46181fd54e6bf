#pragma once
// Lending a terminal pane's view to another window (the notch companion or
// a remote viewer): the view leaves the card, a placeholder says where it
// went (with "Take Back" when the borrower offers it back), and the view
// comes back to its place with its grid sized to the card again. The pane's
// terminal puts wide mode and the code flip aside first. Main thread.

#include <functional>
#include <string>

#include <QPointer>

class QWidget;

namespace tarnwick {

class Pane;
class SuggestingTerminalView;

class TerminalLending {
public:
    TerminalLending(Pane& pane, SuggestingTerminalView* view);

    // The view is lent out, and whether to a remote viewer (marked by the
    // remote bridge).
    bool lentOut() const { return lentOut_; }
    bool lentToRemote() const { return lentToRemote_; }
    void markLentToRemote() { lentToRemote_ = true; }
    // Takes the view out of the pane, leaving a placeholder with the text
    // of `placeholderKey`; with `reclaim` the placeholder offers "Take Back",
    // which runs it.
    void lend(const std::string& placeholderKey, std::function<void()> reclaim);
    // Puts a lent view back.
    void giveBack();
    // After the view is back (and wide again if it was): a window left with
    // no focus gives it to the view.
    void refocus();

private:
    // The view for its features, read only while the guard on its widget
    // says it is alive.
    SuggestingTerminalView* view() const { return widget_ ? view_ : nullptr; }

    Pane& pane_;
    SuggestingTerminalView* view_;
    QPointer<QWidget> widget_;
    bool lentOut_ = false, lentToRemote_ = false;
    QPointer<QWidget> placeholder_;
};

}  // namespace tarnwick
