#pragma once
// The completion list under the cursor: one 24-pixel row per candidate with
// its icon, its label (the typed part bold) and a detail on the right; at
// most 12 rows show, the rest scroll. A child of the terminal view; a click
// on a row reports its index through onPick. Main thread.

#include <functional>
#include <vector>

#include <QRect>
#include <QSize>
#include <QWidget>

#include "Tarnwick/Core/Completion/Completions.h"

class QScrollArea;

namespace tarnwick {

class CompletionMenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowH = 24;
    static constexpr int pad = 6;
    static constexpr int maxVisibleRows = 12;
    static constexpr int minWidth = 200;
    static constexpr int maxWidth = 420;
    // The gap between the cursor cell and the list, and the list and the view's edges.
    static constexpr int gap = 4;

    explicit CompletionMenuView(QWidget* parent);

    std::function<void(int row)> onPick;
    // The dark palette whatever the theme (the terminal view leaves it off).
    bool forcesDark = false;
    // The theme's lightness, read at every update.
    std::function<bool()> themeIsLight;

    using QWidget::update;
    void update(const std::vector<Completions::Candidate>& items, int selected);
    void select(int index);

    int selectedRow() const { return selected_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* rowWidget(int row) const;

    // Where the list goes for a cursor cell, in the view's coordinates (y
    // down): below the cell, or above it when it would pass the bottom;
    // kept 4 pixels inside the left and right edges.
    static QPoint placement(const QRect& cursor, QSize menuSize, const QRect& bounds);
    // The list's size for a number of rows and the widest row's need.
    static QSize sizeFor(int rows, int widestNeed);

private:
    bool dark() const;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<QWidget*> rows_;
    int selected_ = -1;
};

}  // namespace tarnwick
