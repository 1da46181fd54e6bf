#pragma once
// Before a window's backing store is painted again where it was last put on
// the X server, it waits for the server to have read it (a round trip), and
// behind a busy server that wait was the longest step between a key's echo
// and its paint. A key's echo is bound for the caret's rows; asking the
// backing store to get those rows ready while the echo is still on its way
// through the shell takes the wait off that road. Nothing is drawn: an
// opaque window's pixels stay as they are. Main thread.

#include <QRect>

class QWidget;

namespace ansiloom::view {

// `area` is in `widget`'s coordinates. Nothing happens off X, for a hidden widget,
// a translucent window (its store clears what it gets ready) or a window
// without a backing store of its own yet.
void primeBackingStoreForEcho(QWidget& widget, const QRect& area);

}  // namespace ansiloom::view
