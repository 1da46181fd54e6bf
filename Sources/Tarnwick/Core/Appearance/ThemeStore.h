#pragma once
// The current terminal theme and its palette for every view, the user
// themes, and the desktop's light/dark preference that the "auto" theme
// follows. Views listen to `themeChanged`; the application's appearance
// pass decides when the theme changes. Main thread.

#include <optional>
#include <string>
#include <vector>

#include <QDBusVariant>
#include <QObject>

#include "Tarnwick/Core/Appearance/TerminalTheme.h"

namespace tarnwick {

class ThemeStore : public QObject {
    Q_OBJECT
public:
    static ThemeStore& shared();

    const TerminalTheme& theme() const { return theme_; }
    UIPalette palette() const { return {theme_.isLight, theme_.background}; }
    const std::vector<TerminalTheme>& userThemes() const { return userThemes_; }

    // Rescans the themes folder (`folder` empty: the user's).
    void reloadUserThemes(const std::string& folder = {});
    std::optional<TerminalTheme> importTheme(const std::string& file, const std::string& folder = {});

    // The theme the "theme" setting chooses now.
    TerminalTheme current() const;
    // Stores the theme; announces a change.
    void setTheme(const TerminalTheme& theme);

    // The desktop's preference: true dark, false light, none unknown.
    std::optional<bool> systemDark() const { return systemDark_; }
    void setSystemDark(std::optional<bool> dark);

Q_SIGNALS:
    void themeChanged();
    void systemSchemeChanged();

private:
    ThemeStore();
    TerminalTheme theme_;
    std::vector<TerminalTheme> userThemes_;
    std::optional<bool> systemDark_;
};

// A settings portal value without its D-Bus variant wrappers.
QVariant portalSettingValue(QVariant value);

// The xdg-desktop-portal "color-scheme" setting, read at start and followed
// on change over D-Bus. Without a portal the preference stays unknown.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    explicit SystemColorScheme(QObject* parent = nullptr);
    // 1 prefers dark, 2 prefers light, anything else states no preference.
    static std::optional<bool> darkFromPortalValue(unsigned value);
    // Asks the portal once and subscribes to changes; false without a bus.
    bool start();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

}  // namespace tarnwick
