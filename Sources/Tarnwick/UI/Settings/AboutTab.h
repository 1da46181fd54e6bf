#pragma once
// The about page: the program's icon, name, tagline, version and build,
// a link to the product page, the update check row, and the switch for
// sharing anonymous improvement data. Main thread.

#include <functional>

#include <QWidget>

#include "Tarnwick/Core/Settings/SettingsModel.h"

namespace tarnwick {

// What the about page asks of the software updater. A build without an
// update feed is unconfigured: "Check now" does nothing.
struct AboutUpdater {
    std::function<bool()> isConfigured = [] { return false; };
    std::function<void()> checkForUpdates = [] {};
    std::function<bool()> automaticallyChecks;
    std::function<void(bool)> setAutomaticallyChecks;
};

class AboutTab : public QWidget {
    Q_OBJECT
public:
    explicit AboutTab(SettingsModel& model, AboutUpdater updater = {}, QWidget* parent = nullptr);
    // "0.1.0 (3f2a…)": the build's version, and its commit when known.
    static QString version();
    static QString productPage();
    // The product page without its scheme.
    static QString productPageLabel();

private:
    AboutUpdater updater_;
};

}  // namespace tarnwick
