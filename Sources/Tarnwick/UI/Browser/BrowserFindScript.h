#pragma once
// The page side of find in page: a script that installs window.__twFind once
// per document (in the client world) and the requests the pane sends. Each
// find, step and selection request carries the whole script, so it works on
// any document, a fresh one included. Answers of find and step are JSON
// text {"count": N, "active": I} (I is -1 without a current match).

#include <QString>

#include <optional>

namespace tarnwick::browserfind {

const QString& script();
// Empty when the query cannot be made a string literal.
std::optional<QString> findRequest(const QString& query);
QString stepRequest(int direction);
QString selectionRequest();
// Sent on its own: clears the matches, making the current one the page's
// selection when `selectActive`.
QString clearRequest(bool selectActive);

}  // namespace tarnwick::browserfind
