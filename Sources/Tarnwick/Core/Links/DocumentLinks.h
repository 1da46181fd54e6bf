#pragma once
// Which links of a markdown or code editor document may go to the desktop
// when no in-app browser takes them: web and mail addresses, folders and
// existing plain files, as for terminal output. A document is outside input
// like any other: a `file:` link to a program or a desktop entry must never
// launch it.

#include <QUrl>

namespace tarnwick::links {

bool mayOpenDocumentLink(const QUrl& url);

}  // namespace tarnwick::links
