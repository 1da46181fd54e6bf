#pragma once
// A key chord as Qt names it: the key, the sequence an action's shortcut is
// set to, and the forms the keyboard may report a symbol that needs Shift in.
// The menus and the panes' own chords share them. Main thread.

#include <string>

#include <QChar>
#include <QKeySequence>
#include <QList>

#include "Tarnwick/Core/Keys/KeyChord.h"

namespace tarnwick::chordkeys {

// The unshifted key of a symbol typed with Shift ('+' gives '='); 0 for any
// other character.
char unshifted(QChar c);
// Qt's key for a chord's key; Qt::Key_unknown when it has none.
Qt::Key qtKeyFor(const std::string& key);
// Empty for a chord without a key Qt can name.
QKeySequence sequence(const KeyChord& chord);
// The sequences an action listens to: the chord and, for a symbol that
// needs Shift, the forms the keyboard may report it in.
QList<QKeySequence> sequences(const KeyChord& chord);

}  // namespace tarnwick::chordkeys
