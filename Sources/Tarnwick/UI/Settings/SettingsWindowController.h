#pragma once
// The one settings window: created at the first show, hidden (never
// destroyed) on close, centred once. Every show reloads the user themes and
// the settings model and rebuilds the page, so it shows what the settings
// file holds now. The page follows the router; every text follows the
// interface language. Main thread.

#include <optional>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "Tarnwick/Core/Settings/SettingsTab.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class SettingsSidebar;
class SettingsModel;

class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr QSize windowSize{760, 520};
    static constexpr QSize minimumSize{720, 480};

    static SettingsWindowController& shared();
    explicit SettingsWindowController(SettingsModel& model, QObject* parent = nullptr);

    void show();
    // The window while it is on screen, else nothing.
    QWidget* visibleWindow() const;
    QWidget* window() const { return window_; }
    SettingsSidebar* sidebar() const { return sidebar_; }
    // The page of the selected tab.
    QWidget* page() const { return page_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void rebuildPage();
    void rebuildAll();

    SettingsModel& model_;
    QPointer<QWidget> window_;
    SettingsSidebar* sidebar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QVBoxLayout* pageHolder_ = nullptr;
    QWidget* page_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    // The tab the page was last made for: another one starts at its top.
    std::optional<SettingsTab> shownTab_;
};

}  // namespace tarnwick
