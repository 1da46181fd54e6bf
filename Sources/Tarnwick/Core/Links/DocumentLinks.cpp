/*
 * Sorts a document's link by scheme and hands web and file links to mayOpen, so they meet the same
 * rules as links in terminal output. Mail links are decided here, and every other scheme is
 * refused.
 */
#include "Tarnwick/Core/Links/DocumentLinks.h"

#include "Tarnwick/Core/Links/LinkFinder.h"

namespace tarnwick::links {

bool mayOpenDocumentLink(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return mayOpen({LinkURL::Kind::web, url.toString(QUrl::FullyEncoded).toStdString()});
    if (scheme == QLatin1String("file")) {
        // Another host names a remote share: the local check would stat a different path.
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return false;
        // path() decodes percent escapes, so "a%20b" is checked as "a b".
        return mayOpen({LinkURL::Kind::file, url.path().toStdString()});
    }
    return false;
}

}  // namespace tarnwick::links
