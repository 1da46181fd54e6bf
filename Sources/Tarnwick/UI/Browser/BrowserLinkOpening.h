#pragma once
// Links clicked in markdown and code editor panes: the tab's own browser
// pane takes them in a new page, else a browser pane opens beside the
// document, else (a mail or file link, a setting off, a pane without a
// window) the desktop's handler opens what it may. Main thread.

#include <QUrl>

#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick {

void openLinkInBrowserPane(Pane& from, const QUrl& url);
// The desktop's handler, for the links a document may hand out.
void openLinkOutside(const QUrl& url);

}  // namespace tarnwick
