#pragma once
// The keys agents send to a page: named keys ("enter", "arrowup", ...) and
// the printable ASCII characters of a US keyboard, as Qt keys with the shift
// flag the character needs. QtCore only.

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

struct BrowserKeyStroke {
    int key = 0;  // Qt::Key; 0 sends the text alone
    QString text;
    bool shift = false;

    bool operator==(const BrowserKeyStroke&) const = default;
};

namespace browserkeys {

// A named key, case-insensitive; nothing for a name outside the table.
std::optional<BrowserKeyStroke> named(const QString& name);
// Every key name, sorted.
QStringList names();
// "unknown key NAME (known: ...)".
QString unknownKeyMessage(const QString& name);
// One typed character (a grapheme): Return for a lone line break, the US
// layout's key for printable ASCII, else the text alone.
BrowserKeyStroke forCharacter(const QString& grapheme);
// The text split into graphemes.
QStringList graphemes(const QString& text);

}  // namespace browserkeys

}  // namespace tarnwick
