/*
 * Holds the current theme, the loaded user themes and the desktop's dark or light preference in
 * one shared store. SystemColorScheme reads the preference from the settings portal and hands it,
 * like later changes, to setSystemDark, which announces it but leaves the theme alone. The theme
 * changes only when a caller passes one, such as the result of current, to setTheme. Until
 * reloadUserThemes or importTheme has run there are no user themes, and current answers a user
 * theme's id with velmDark.
 */
#include "Tarnwick/Core/Appearance/ThemeStore.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

ThemeStore& ThemeStore::shared() {
    // Created on first use and never deleted, so no destructor runs at program exit.
    static ThemeStore* store = new ThemeStore();
    return *store;
}

ThemeStore::ThemeStore() : theme_(themes::velmDark()) {}

void ThemeStore::reloadUserThemes(const std::string& folder) {
    userThemes_ = themes::loadUserThemes(folder.empty() ? themes::userThemesFolder() : folder);
}

std::optional<TerminalTheme> ThemeStore::importTheme(const std::string& file, const std::string& folder) {
    const std::string target = folder.empty() ? themes::userThemesFolder() : folder;
    auto theme = themes::importTheme(file, target);
    // Runs after a failed import too, so the list matches the folder either way. It replaces the
    // whole list, which ends references into the old one.
    reloadUserThemes(target);
    return theme;
}

// Returns a copy, so the result survives a later reload of the user themes.
TerminalTheme ThemeStore::current() const {
    return themes::choose(AppSettings::readString("theme"), systemDark_, userThemes_);
}

void ThemeStore::setTheme(const TerminalTheme& theme) {
    if (theme == theme_) return;
    // Assigned before the signal, so listeners that call theme or palette already see the new
    // values.
    theme_ = theme;
    Q_EMIT themeChanged();
}

void ThemeStore::setSystemDark(std::optional<bool> dark) {
    if (dark == systemDark_) return;
    systemDark_ = dark;
    Q_EMIT systemSchemeChanged();
}

// --- Portal

namespace {
constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceGroup = "org.freedesktop.appearance";
constexpr const char* schemeKey = "color-scheme";

std::optional<unsigned> unwrap(const QVariant& wrapped) {
    bool ok = false;
    const unsigned u = portalSettingValue(wrapped).toUInt(&ok);
    // A value that is not a number gives none, and callers then keep the old preference. That
    // differs from a number such as 0, which sets the preference to unknown.
    if (ok) return u;
    return std::nullopt;
}
}  // namespace

// The portal wraps the value in one or two variants depending on version.
QVariant portalSettingValue(QVariant v) {
    // Unwraps at most three layers, so the loop ends even on deeper nesting.
    for (int depth = 0; depth < 3 && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    return v;
}

SystemColorScheme::SystemColorScheme(QObject* parent) : QObject(parent) {}

std::optional<bool> SystemColorScheme::darkFromPortalValue(unsigned value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

bool SystemColorScheme::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        TWDebugLog::log("appearance: no session bus, theme auto stays dark");
        return false;
    }
    QDBusInterface settings(QLatin1String(portalService), QLatin1String(portalPath),
                            QLatin1String(settingsInterface), bus);
    settings.setTimeout(1000);  // a missing portal must not hold up the launch
    QDBusReply<QVariant> reply =
        settings.call(QStringLiteral("Read"), QLatin1String(appearanceGroup), QLatin1String(schemeKey));
    if (reply.isValid()) {
        if (auto u = unwrap(reply.value())) ThemeStore::shared().setSystemDark(darkFromPortalValue(*u));
    } else {
        TWDebugLog::log("appearance: portal color-scheme unavailable: " + reply.error().message().toStdString());
    }
    // Subscribes even when the read failed, so a later change can still supply the preference. The
    // slot is found by its signature text, which has to match the parameters of settingChanged.
    bus.connect(QLatin1String(portalService), QLatin1String(portalPath), QLatin1String(settingsInterface),
                QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    return true;
}

void SystemColorScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The signal covers other portal settings as well, so everything but the colour scheme is
    // ignored.
    if (group != QLatin1String(appearanceGroup) || key != QLatin1String(schemeKey)) return;
    if (auto u = unwrap(value.variant())) ThemeStore::shared().setSystemDark(darkFromPortalValue(*u));
}

}  // namespace tarnwick
