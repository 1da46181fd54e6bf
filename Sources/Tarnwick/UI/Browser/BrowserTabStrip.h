#pragma once
// The row of a browser pane's tabs: a globe, a title and a close button per
// tab, and a button for a new tab. It keeps nothing but its views; every
// render rebuilds them. Main thread.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;

namespace tarnwick {

class HoverIconButton;

class BrowserTabStrip : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString title;
        bool active = false;
    };

    explicit BrowserTabStrip(QWidget* parent = nullptr);
    void render(const std::vector<Item>& items);

    std::function<void(int)> onSelect;
    std::function<void(int)> onClose;
    std::function<void()> onAdd;

    // For tests: the titles as shown.
    std::vector<QString> titles() const;
    HoverIconButton* addButton() const { return addButton_; }

private:
    QHBoxLayout* stack_;
    HoverIconButton* addButton_;
    std::vector<QWidget*> tabs_;
};

}  // namespace tarnwick
