#pragma once
// The code editor pane's row of tabs, one chip per open document. Passive:
// the pane hands it the whole list after every change and hears back clicks
// as document ids. Scrolls sideways without bars and brings a newly active
// tab into view. Main thread.

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace tarnwick {

class CodeTabStrip : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        std::string id;
        std::string title;
        bool dirty = false;
        bool active = false;
        bool conflicted = false;
        bool operator==(const Tab&) const = default;
    };

    static constexpr int chipHeight = 27;
    static constexpr int maxLabelWidth = 180;

    explicit CodeTabStrip(QWidget* parent = nullptr);

    // "⚠ " when conflicted, the title, " •" when dirty.
    static QString label(const Tab& tab);

    void update(const std::vector<Tab>& tabs);
    const std::vector<std::string>& tabIDs() const { return tabIDs_; }
    // Each chip's frame in the strip's coordinates, in order.
    std::vector<QRect> e2eChipFrames() const;

    std::function<void(const std::string&)> onSelect;
    std::function<void(const std::string&)> onClose;

private:
    void scrollToChip(int index);

    QScrollArea* scroll_ = nullptr;
    QWidget* stackHost_ = nullptr;
    QHBoxLayout* stack_ = nullptr;
    std::vector<QWidget*> chips_;
    std::vector<std::string> tabIDs_;
    std::optional<std::string> lastScrolledActiveID_;
};

}  // namespace tarnwick
