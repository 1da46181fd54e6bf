#pragma once
// The notice that a saved window layout could not be read and was kept
// aside: where it is (the settings file and the key under it), over one of
// the application's windows, without holding up the launch. Shown by the
// launch that kept it, so once per kept layout. Main thread.

#include <string>

class QWidget;

namespace tarnwick {

void showKeptLayoutNotice(QWidget* window, const std::string& settingsFile, const std::string& key);

}  // namespace tarnwick
