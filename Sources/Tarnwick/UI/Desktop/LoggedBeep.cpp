/*
 * Writes the reason to the log, then sounds the beep through QApplication.
 */
#include "Tarnwick/UI/Desktop/LoggedBeep.h"

#include <QApplication>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

void loggedBeep(const std::string& why) {
    TWDebugLog::log("beep: " + why);
    QApplication::beep();
}

}  // namespace tarnwick
