#pragma once
// The sidebar's widgets: a list model of row views (SidebarRows.h), the
// delegate that sizes and paints them and the outline icons they show.
// Main thread.

#include <vector>

#include <QAbstractListModel>
#include <QIcon>
#include <QListView>
#include <QStyledItemDelegate>

#include "Tarnwick/UI/Controls/OverlayScrollStyle.h"
#include "Tarnwick/UI/Sidebar/SidebarRows.h"

namespace tarnwick {

// A row's icon from the shared outline set; null for `none`.
QIcon sidebarIcon(sidebar::Icon icon, double side, const QColor& colour);
// Draws a row's icon into `box`.
void drawSidebarIcon(QPainter& painter, sidebar::Icon icon, const QRectF& box, const QColor& colour);

class SidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<sidebar::RowView>& views() const { return views_; }
    const sidebar::RowView* view(int row) const;

    // A new row list: the whole list is rebuilt.
    void reset(std::vector<sidebar::RowView> views);
    struct Refresh {
        std::vector<int> changed;       // rows whose drawing changed
        std::vector<int> shapeChanged;  // of those, rows whose height or lines changed
    };
    // The same row list with new texts: only rows that differ are touched
    // (one dataChanged each). `fresh` must have the current length, else the
    // list is rebuilt.
    Refresh refresh(const std::vector<sidebar::RowView>& fresh, const std::vector<int>& rows);

    // Rows drawn faded while a sidebar drag runs. A rebuilt row list starts
    // undimmed: the old indexes no longer name the same rows.
    static constexpr double dragDimOpacity = 0.35;
    void setDimmedRows(std::vector<int> rows);
    void clearDimmedRows() { setDimmedRows({}); }
    const std::vector<int>& dimmedRows() const { return dimmed_; }
    // The opacity a row is painted with.
    double rowOpacity(int row) const;

    bool lightTheme = false;

private:
    void repaintRows(const std::vector<int>& rows);

    std::vector<sidebar::RowView> views_;
    std::vector<int> dimmed_;  // ascending
};

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row's height changed: the list lays it out again.
    void shapeChanged(const QModelIndex& index) { Q_EMIT sizeHintChanged(index); }
};

class SidebarListView : public QListView {
    Q_OBJECT
public:
    explicit SidebarListView(QWidget* parent = nullptr);
    SidebarModel* sidebarModel() const { return model_; }
    SidebarDelegate* sidebarDelegate() const { return delegate_; }

private:
    SidebarModel* model_;
    SidebarDelegate* delegate_;
};

}  // namespace tarnwick
