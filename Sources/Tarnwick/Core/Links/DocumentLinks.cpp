#include "Tarnwick/Core/Links/DocumentLinks.h"

#include "Tarnwick/Core/Links/LinkFinder.h"

namespace tarnwick::links {

bool mayOpenDocumentLink(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return mayOpen({LinkURL::Kind::web, url.toString(QUrl::FullyEncoded).toStdString()});
    if (scheme == QLatin1String("file")) return mayOpen({LinkURL::Kind::file, url.toLocalFile().toStdString()});
    return false;
}

}  // namespace tarnwick::links
