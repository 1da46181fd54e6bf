#pragma once
// The page side of agent automation: the capture object installed at
// document creation in every page's main frame (console and network log),
// the snapshot that numbers interactive elements into window.__twRefs, and
// the click script that locates one of them.

#include <QString>

class QWebEnginePage;

namespace tarnwick::browserscripts {

// Installs the capture script into `page` (main world, main frame, at
// document creation); a second call changes nothing.
void installCapture(QWebEnginePage* page);
const QString& capture();
const QString& snapshot();
// The click script for reference number `index`.
QString click(int index);

}  // namespace tarnwick::browserscripts
