/*
 * Turns typed text into a URL the pane may load, a refusal or a search, and decides which local
 * files a page may read. committedURL() has normalizeNoting() read the text as a path, a file
 * reference under the roots or a web address, and falls back to a search. Local files are put to
 * isSensitivePath() on the way. httpFallbackURL(), fileReadAccessRoot() and fileRequestAllowed()
 * cover what follows: a retry over http, the folder a page may read from, and a single file
 * request within it. No state is kept, but many answers depend on the file system at that moment.
 */
#include "Tarnwick/Core/Browser/BrowserURLPolicy.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>

#include "Tarnwick/Core/FileRefs/FileReferenceResolver.h"

namespace tarnwick {

namespace {

// Compared with lower-cased path parts, so entries in these tables must be lower case to match.
constexpr std::array sensitiveFolders{".ssh", ".aws", ".gnupg", "keychains", ".password-store"};
constexpr std::array sensitiveNames{"credentials", "id_rsa", "id_ed25519", "id_ecdsa", ".netrc"};
constexpr std::array sensitiveExtensions{"pem", "key", "p12", "pfx", "keychain"};

// Chromium's connection closed, reset, refused and SSL protocol error.
constexpr std::array fallbackErrors{-100, -101, -102, -107};

template <std::size_t N>
bool among(const QString& s, const std::array<const char*, N>& table) {
    for (const char* t : table)
        if (s == QLatin1String(t)) return true;
    return false;
}

bool writtenPathSensitive(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A match anywhere along the path is enough: "/home/u/.ssh/notes.txt" is sensitive for its
    // folder, whatever the file is called.
    for (const QString& part : parts)
        if (among(part.toLower(), sensitiveFolders)) return true;
    if (parts.isEmpty()) return false;
    const QString last = parts.last().toLower();
    // A prefix test, so ".env.local" matches as well as ".env".
    if (last.startsWith(QLatin1String(".env"))) return true;
    if (among(last, sensitiveNames)) return true;
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && among(last.mid(dot + 1), sensitiveExtensions);
}

QString expandTilde(const QString& text) {
    if (text.startsWith(QLatin1String("~/"))) return QDir::homePath() + text.mid(1);
    return text;
}

// A folder's URL ends in "/", as the file page's own folder is told apart.
QUrl fileURL(const QString& path) {
    QString p = QDir::cleanPath(path);
    // cleanPath() has dropped any trailing slash, so it is put back for a folder; the root "/"
    // keeps its own and must not become "//".
    if (QFileInfo(p).isDir() && !p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return QUrl::fromLocalFile(p);
}

// `refused` learns the path of an existing file kept back as a secret.
std::optional<QUrl> allowedFile(const QString& path, QString* refused) {
    // A missing file returns nothing and leaves refused untouched, which lets the caller tell a
    // file that is not there from one that is kept back.
    if (!QFileInfo::exists(path)) return std::nullopt;
    if (BrowserURLPolicy::isSensitivePath(path)) {
        if (refused) *refused = QDir::cleanPath(path);
        return std::nullopt;
    }
    return fileURL(path);
}

bool isDecimalOctet(const QString& part) {
    if (part.isEmpty() || part.size() > 3) return false;
    for (QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return part.toInt() <= 255;
}

}  // namespace

bool BrowserURLPolicy::isSensitivePath(const QString& path) {
    if (writtenPathSensitive(path)) return true;
    // A link elsewhere is judged by where it leads.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so that path is judged by its
    // spelling alone. A link "notes.txt" leading to "/home/u/.ssh/config" is caught here.
    return !resolved.isEmpty() && resolved != path && writtenPathSensitive(resolved);
}

bool BrowserURLPolicy::isSensitivePath(const QUrl& url) { return isSensitivePath(url.toLocalFile()); }

QString BrowserURLPolicy::hostPart(const QString& input) {
    QString s = input;
    const int cut = s.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (cut >= 0) s.truncate(cut);
    if (s.startsWith(QLatin1Char('['))) {
        s = s.mid(1);
        const int close = s.indexOf(QLatin1Char(']'));
        if (close >= 0) s.truncate(close);
    } else if (const int colon = s.indexOf(QLatin1Char(':')); colon >= 0) {
        s.truncate(colon);
    }
    return s.toLower();
}

bool BrowserURLPolicy::isLoopbackOrIPLiteral(const QString& host) {
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) return true;
    // hostPart() has already removed brackets and port, so a colon that is left means an IPv6
    // address.
    if (host.contains(QLatin1Char(':'))) return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& p : parts)
        if (!isDecimalOctet(p)) return false;
    return true;
}

// Judges the first non-empty piece before a "/", and within it the first before a ":".
// "localhost:3000/x" therefore comes down to "localhost", while "weather" has no dot and is no
// host, and "example.com/a b" fails for its space.
bool BrowserURLPolicy::looksLikeHost(const QString& text) {
    if (text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('\t'))) return false;
    QString part = text;
    for (const QString& p : text.split(QLatin1Char('/')))
        if (!p.isEmpty()) {
            part = p;
            break;
        }
    if (part.startsWith(QLatin1Char('['))) return true;
    QString piece = part;
    for (const QString& p : part.split(QLatin1Char(':')))
        if (!p.isEmpty()) {
            piece = p;
            break;
        }
    if (piece.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    return piece.contains(QLatin1Char('.'));
}

std::optional<QUrl> BrowserURLPolicy::searchURL(const QString& text) {
    QUrl url(QStringLiteral("https://www.google.com/search"));
    // The text is encoded before it joins the query, since a bare "&" or "#" would end the value
    // early: "a&b" becomes "q=a%26b".
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

std::optional<QUrl> BrowserURLPolicy::normalizeURL(const QString& raw, const QStringList& roots) {
    return normalizeNoting(raw, roots, nullptr);
}

std::optional<QUrl> BrowserURLPolicy::normalizeNoting(const QString& raw, const QStringList& roots, QString* refused) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (text == QLatin1String("about:blank")) return QUrl(text);
    // Absolute and home paths are settled here whether or not the file exists, so a missing one is
    // not tried as a web address.
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("~/")))
        return allowedFile(expandTilde(text), refused);
    const bool hasScheme = text.contains(QLatin1String("://"));
    if (!hasScheme) {
        std::vector<std::string> rootList;
        for (const QString& r : roots) rootList.push_back(r.toStdString());
        const bool folders = text.startsWith(QLatin1String("./")) || text.startsWith(QLatin1String("../"));
        // Files are looked for before hosts, so a "readme.md" found under a root wins over a host
        // of that name.
        if (auto found = FileReferenceResolver::resolve(text.toStdString(), rootList, folders, true, 20000)) {
            const QString path = QString::fromStdString(*found);
            if (!isSensitivePath(path)) return fileURL(path);
            // The match is only noted and the text goes on to be read as a host, so a caller that
            // passes refused must look at it before the returned URL.
            if (refused) *refused = path;
        }
    }
    QString candidate = text;
    // Loopback names and IP addresses get http, other hosts https, which httpFallbackURL() may
    // later step down from.
    if (!hasScheme)
        candidate.prepend(isLoopbackOrIPLiteral(hostPart(text)) ? QStringLiteral("http://")
                                                                : QStringLiteral("https://"));
    const QUrl url(candidate, QUrl::StrictMode);
    // An address with a user name or password is turned away; the text before its "@" is easily
    // mistaken for the host.
    if (!url.isValid() || url.scheme().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        const QString host = url.host();
        // A file URL may only name this machine, through an empty host or "localhost".
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
        return allowedFile(url.path(), refused);
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty()) return std::nullopt;
        return url;
    }
    return std::nullopt;
}

BrowserURLPolicy::Committed BrowserURLPolicy::committedURL(const QString& raw, const QStringList& roots) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return {};
    QString refused;
    // Needed because normalizeNoting() makes a valid https URL even of a single word such as
    // "weather"; text that does not look like an address is searched for unless it named a local
    // file.
    const bool addressLike = text.contains(QLatin1String("://")) || text.startsWith(QLatin1Char('/')) ||
                             text.startsWith(QLatin1String("~/")) || looksLikeHost(text);
    auto url = normalizeNoting(text, roots, &refused);
    // The user named a file of theirs: neither a search engine nor a host of
    // that name is what was meant, so the refusal is said instead.
    if (!refused.isEmpty()) return {std::nullopt, refused};
    if (url && (addressLike || url->isLocalFile())) return {url, {}};
    // Address-like text that gave no URL, such as the path of a missing file, ends up here too.
    return {searchURL(text), {}};
}

// Offers http only where the user typed no scheme, since https was then chosen by
// normalizeNoting() and not by them.
std::optional<QUrl> BrowserURLPolicy::httpFallbackURL(const QUrl& url, const QString& typed) {
    const QString text = typed.trimmed();
    if (text.contains(QLatin1String("://"))) return std::nullopt;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) return std::nullopt;
    // A redirect can have led to another host, and only the typed one is retried.
    if (url.host().toLower() != hostPart(text)) return std::nullopt;
    QUrl fallback = url;
    fallback.setScheme(QStringLiteral("http"));
    if (!fallback.isValid()) return std::nullopt;
    return fallback;
}

// Climbs from the page's folder to the nearest one holding ".git" and returns that, or the page's
// own folder when there is none. With "/home/u/p/.git" present, "/home/u/p/docs/a.html" gives
// "/home/u/p".
QString BrowserURLPolicy::fileReadAccessRoot(const QUrl& url, const QString& home) {
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    QString start = info.isDir() ? path : info.path();
    start = QDir::cleanPath(start);
    const QString cleanHome = QDir::cleanPath(home);
    QString folder = start;
    for (;;) {
        // Tested before ".git" is looked for, so a repository in the home folder itself does not
        // widen a page's reach to all of home.
        if (folder == QLatin1String("/") || folder == cleanHome) return start;
        if (QFileInfo::exists(folder + QStringLiteral("/.git"))) return folder;
        const QString parent = QFileInfo(folder).path();
        // Ends the climb for a relative path, which settles at "." and would never meet "/".
        if (parent == folder) return start;
        folder = parent;
    }
}

bool BrowserURLPolicy::fileRequestAllowed(const QString& path, const QString& readRoot) {
    // Comes before the root is considered, so a sensitive file inside the root is refused as well.
    if (isSensitivePath(path)) return false;
    if (readRoot.isEmpty()) return false;
    const QString root = QDir::cleanPath(readRoot);
    // Where the request leads, not how it is spelt.
    QString target = QFileInfo(path).canonicalFilePath();
    // A target that does not exist has no canonical path and is compared as written, with its ".."
    // parts folded.
    if (target.isEmpty()) target = QDir::cleanPath(path);
    QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty()) canonicalRoot = root;
    // The root needs its own case, as adding a slash to it below would give "//", which no
    // canonical path starts with.
    if (canonicalRoot == QLatin1String("/")) return true;
    // The added "/" keeps siblings out: root "/a/site" admits "/a/site/x" but not "/a/site2/x".
    return target == canonicalRoot || target.startsWith(canonicalRoot + QLatin1Char('/'));
}

// Gives one key to addresses that differ only in their fragment or one closing slash: "x/a/#top"
// and "x/a" both become "x/a". The fragment has to go first, or the slash in front of it would not
// be at the end to be removed.
std::optional<QString> BrowserURLPolicy::pageKey(const std::optional<QString>& urlString) {
    if (!urlString) return std::nullopt;
    QString key = *urlString;
    if (const int hash = key.indexOf(QLatin1Char('#')); hash >= 0) key.truncate(hash);
    if (key.endsWith(QLatin1Char('/'))) key.chop(1);
    return key;
}

bool BrowserURLPolicy::isHTTPFallbackError(int code) {
    for (int c : fallbackErrors)
        if (c == code) return true;
    return false;
}

}  // namespace tarnwick
