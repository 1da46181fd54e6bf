#pragma once
// The code editor pane's two columns (file tree, editor) split by a
// one-pixel handle in the hairline colour. The sizing rules keep the tree at
// least 120 wide and the editor at least 240, and leave window resizes to
// the editor column; they are plain functions so they can be checked without
// a window. Main thread.

#include <QSplitter>

#include <functional>

namespace tarnwick {

struct CodeSplitRules {
    static constexpr int minSidebar = 120;
    static constexpr int minEditor = 240;
    static constexpr int initialSplitWidth = 460;

    // Where a dragged divider may go; the pane moving it itself (`toggling`)
    // or a hidden sidebar leaves the proposal as it is.
    static int constrain(int proposed, int splitWidth, bool sidebarVisible, bool toggling);
    // The width to remember after a resize, or the remembered one.
    static double remembered(double current, int sidebarWidth, bool sidebarVisible, bool toggling);
    // Where showing the sidebar puts the divider.
    static int shownPosition(int splitWidth, double rememberedWidth);
};

class HairlineSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit HairlineSplitView(QWidget* parent = nullptr);

    // The hairline: black (light theme) or white (dark) at 10 %.
    static QColor dividerColor();
    void refreshDividerColor();

    // Set by the pane: the tree is index 0, the editor column index 1.
    std::function<bool()> sidebarVisible;
    std::function<bool()> toggling;
    std::function<void()> afterResize;

    // Moves the divider through the rules, as a drag would.
    void dragDividerTo(int position);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace tarnwick
