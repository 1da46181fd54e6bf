#pragma once
// One feature of the terminal view, attached to it rather than built into
// it: the view calls the hooks the feature listens to, named in its mask, and
// no others, so a feature that does not listen to output costs the output
// path nothing. Every hook does nothing by default. Main thread.

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace tarnwick {

class TerminalFeature {
public:
    enum Hook : unsigned {
        keyBeforeRouting = 1u << 0,  // before the key table; may take the key
        keyAfterRouting = 1u << 1,   // after it, with whether someone took the key
        output = 1u << 2,            // after a parsed batch of program output
        scroll = 1u << 3,            // the viewport or the terminal scrolled
        paintOverlay = 1u << 4,      // over the grid, in view coordinates
        mouse = 1u << 5,             // a press on the view; may take it
        focus = 1u << 6,             // the view gained or lost the keyboard
        resize = 1u << 7,            // the view's size is about to change
        laidOut = 1u << 8,           // the view took its new size
        // Before the key table too, but after a composition and a lone
        // modifier had their turn; may take the key.
        keyAfterComposition = 1u << 9,
    };

    explicit TerminalFeature(unsigned hooks) : hooks_(hooks) {}
    virtual ~TerminalFeature() = default;
    TerminalFeature(const TerminalFeature&) = delete;
    TerminalFeature& operator=(const TerminalFeature&) = delete;

    unsigned hooks() const { return hooks_; }

    // True: the feature took the key, and no later feature nor the program sees it.
    virtual bool onKeyBeforeRouting(QKeyEvent&) { return false; }
    virtual void onKeyAfterRouting(const QKeyEvent&, bool /*taken*/) {}
    virtual void onOutput() {}
    virtual void onScroll() {}
    virtual void onPaintOverlay(QPainter&) {}
    // True: the feature took the press.
    virtual bool onMouse(QMouseEvent&) { return false; }
    virtual void onFocus(bool /*in*/) {}
    virtual void onResize() {}
    virtual void onLaidOut() {}
    virtual bool onKeyAfterComposition(QKeyEvent&) { return false; }

private:
    unsigned hooks_;
};

}  // namespace tarnwick
