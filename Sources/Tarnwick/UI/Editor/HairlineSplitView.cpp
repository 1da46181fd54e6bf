/*
 * Holds divider drags to the sizing rules. The handle turns a left-button move into a splitter
 * position, dragDividerTo clamps it by the state the two callbacks report, and a moved divider or
 * a resize ends in afterResize.
 */
#include "Tarnwick/UI/Editor/HairlineSplitView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "Tarnwick/Core/Appearance/ThemeStore.h"

namespace tarnwick {

// The upper bound never falls below 120, so the tree wins in a narrow split: a proposal of 300
// gives 220 in a split of 460, but 120 in one of 300.
int CodeSplitRules::constrain(int proposed, int splitWidth, bool sidebarVisible, bool toggling) {
    if (toggling || !sidebarVisible) return proposed;
    const int low = std::max(proposed, minSidebar);
    return std::min(low, std::max(splitWidth - minEditor, minSidebar));
}

// A width under 120 leaves the stored value alone, so a squeezed column does not overwrite the
// width to restore.
double CodeSplitRules::remembered(double current, int sidebarWidth, bool sidebarVisible, bool toggling) {
    if (toggling || !sidebarVisible || sidebarWidth < minSidebar) return current;
    return sidebarWidth;
}

int CodeSplitRules::shownPosition(int splitWidth, double rememberedWidth) {
    return std::min(std::max(splitWidth - minEditor, minSidebar),
                    std::max(static_cast<int>(rememberedWidth), minSidebar));
}

namespace {

class HairlineHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), HairlineSplitView::dividerColor());
    }
    // The base class is not called, since its own move would bypass the clamp. The position is
    // taken in the splitter because the handle itself travels.
    void mouseMoveEvent(QMouseEvent* event) override {
        auto* split = static_cast<HairlineSplitView*>(splitter());
        if (!(event->buttons() & Qt::LeftButton)) return;
        const int pos = split->mapFromGlobal(event->globalPosition().toPoint()).x();
        split->dragDividerTo(pos);
    }
};

}  // namespace

HairlineSplitView::HairlineSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setHandleWidth(1);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    connect(this, &QSplitter::splitterMoved, this, [this](int, int) {
        if (afterResize) afterResize();
    });
}

QColor HairlineSplitView::dividerColor() {
    QColor c = ThemeStore::shared().theme().isLight ? QColor(0, 0, 0) : QColor(255, 255, 255);
    c.setAlphaF(0.1);
    return c;
}

void HairlineSplitView::refreshDividerColor() {
    for (int i = 0; i < count(); ++i)
        if (QSplitterHandle* h = handle(i)) h->update();
}

QSplitterHandle* HairlineSplitView::createHandle() { return new HairlineHandle(orientation(), this); }

// Unset callbacks count as a visible tree that nothing else is moving. Handle 1 is the one between
// the two columns.
void HairlineSplitView::dragDividerTo(int position) {
    const bool visible = sidebarVisible ? sidebarVisible() : true;
    const bool moving = toggling ? toggling() : false;
    moveSplitter(CodeSplitRules::constrain(position, width(), visible, moving), 1);
}

void HairlineSplitView::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    if (afterResize) afterResize();
}

}  // namespace tarnwick
