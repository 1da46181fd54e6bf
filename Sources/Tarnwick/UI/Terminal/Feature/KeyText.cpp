/*
 * Letters and digits come from their offset in Qt's key ranges, so Shift+A still gives "a"; other
 * keys give their text, which may be empty.
 */
#include "Tarnwick/UI/Terminal/Feature/KeyText.h"

#include <QKeyEvent>

namespace tarnwick {

std::string keyCharacters(const QKeyEvent& event) {
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return std::string(1, static_cast<char>('a' + (event.key() - Qt::Key_A)));
    if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9)
        return std::string(1, static_cast<char>('0' + (event.key() - Qt::Key_0)));
    return event.text().toStdString();
}

}  // namespace tarnwick
