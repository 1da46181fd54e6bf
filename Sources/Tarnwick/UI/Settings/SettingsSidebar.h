#pragma once
// The settings window's left column: a heading, one row per page with a
// coloured chip, and the application icon with name and version at the
// bottom. A click sets the router; the highlight follows the router, so a
// page chosen elsewhere shows selected too. Main thread.

#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "Tarnwick/Core/Settings/SettingsTab.h"

namespace tarnwick {

class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(SettingsTab tab, QWidget* parent = nullptr);
    SettingsTab tab() const { return tab_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {200, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsTab tab_;
    bool selected_ = false;
};

class SettingsSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 220;
    explicit SettingsSidebar(QWidget* parent = nullptr);
    const std::vector<SidebarRow*>& rows() const { return rows_; }
    // "dev" when the build carries no version.
    static QString appVersion();

private:
    void select(SettingsTab tab);
    std::vector<SidebarRow*> rows_;
};

}  // namespace tarnwick
