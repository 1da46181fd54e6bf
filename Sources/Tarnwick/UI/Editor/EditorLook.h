#pragma once
// Small helpers the code editor's views share: the theme's lightness, its
// greys, interface texts, path names and document ids. Main thread.

#include <string>

#include <QColor>
#include <QString>
#include <QUuid>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick::editorlook {

inline bool lightTheme() { return ThemeStore::shared().theme().isLight; }

// White (or black) at `alpha`.
inline QColor grey(bool white, double alpha) {
    QColor c = white ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(alpha);
    return c;
}

inline QString rgba(const QColor& c) { return c.name(QColor::HexArgb); }

inline QString l10n(const char* key) { return L10n::shared().text(key); }

inline std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

}  // namespace tarnwick::editorlook
