#pragma once
// A terminal pane's wide mode: the terminal keeps the width of the screen
// inside a sideways viewport (WideTerminalScroll), so a program that needs
// many columns gets them in a narrow pane. The header's button and the row
// menu switch it; the saved layout keeps it; lending the view suspends it.
// Main thread.

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QToolButton;

namespace tarnwick {

class Pane;
class WideTerminalScroll;

class TerminalWideMode {
public:
    TerminalWideMode(Pane& pane, QWidget* view);

    bool on() const { return on_; }
    void set(bool on);
    // The header's wide button (and the row menu's "Wide Mode"): switches and
    // saves soon.
    void tapped();
    // The floating button over the card, made once with the pane.
    void buildButton(QWidget* card);
    void updateButton();
    QToolButton* button() const;
    WideTerminalScroll* scroll() const;
    // The layout that holds the view, or its wide viewport.
    QBoxLayout* holder() const;
    // Lending takes the view out of its viewport; the mode comes back with it
    // and stays off meanwhile.
    void suspendForLending();
    void resumeAfterLending();

private:
    Pane& pane_;
    QPointer<QWidget> view_;
    bool on_ = false;
    bool lent_ = false;
    QPointer<WideTerminalScroll> scroll_;
    QPointer<QToolButton> button_;
    bool onBeforeLend_ = false;
};

}  // namespace tarnwick
