#pragma once
// The pages of the settings window. Each is built afresh when it is shown
// and binds its controls to the shared model; view state (the webhook test
// result) lives as long as the page. Main thread.

#include <QPointer>
#include <QWidget>

#include "Tarnwick/Core/Settings/SettingsModel.h"
#include "Tarnwick/Core/Settings/SettingsTab.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"

class QLineEdit;
class QPushButton;

namespace tarnwick {

class GeneralTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* languageSystemValue = "";
    explicit GeneralTab(SettingsModel& model, QWidget* parent = nullptr);
    // Sends the test message; the result shows as the test row's subtitle.
    void sendWebhookTest();
    const QString& webhookTestResult() const { return webhookTestResult_; }

private:
    void updateWebhookRows();
    SettingsModel& model_;
    QWidget* webhookEnabledRows_ = nullptr;
    QWidget* chatIDRows_ = nullptr;
    SettingsRow* testRow_ = nullptr;
    QString webhookTestResult_;
};

class AppearanceTab : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceTab(SettingsModel& model, QWidget* parent = nullptr);
    // (value, label): the system's fixed font first, then every fixed-pitch
    // family, sorted; built once per process.
    static const QSDropdown::Options& monoFamilies();
    // Imports `file` as a user theme and selects it; beeps and changes
    // nothing when the file is not a usable theme.
    void importThemeFile(const QString& file);
    // The open dialog, then `importThemeFile`.
    void importTheme();

private:
    SettingsModel& model_;
    QSDropdown* themeDropdown_ = nullptr;
};

class InputTab : public QWidget {
    Q_OBJECT
public:
    explicit InputTab(SettingsModel& model, QWidget* parent = nullptr);
};

class EditorTab : public QWidget {
    Q_OBJECT
public:
    explicit EditorTab(SettingsModel& model, QWidget* parent = nullptr);
};

// The remote devices card, until the remote viewing work brings it: the
// "remoteEnabled" switch alone.
class RemoteTab : public QWidget {
    Q_OBJECT
public:
    explicit RemoteTab(QWidget* parent = nullptr);
};

// The page widget for `tab`.
QWidget* makeSettingsPage(SettingsTab tab, SettingsModel& model);

}  // namespace tarnwick
