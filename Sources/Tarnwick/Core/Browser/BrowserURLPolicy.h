#pragma once
// What a browser pane may load and how typed text becomes an address: web
// hosts, loopback and IP literals (plain http), files found under the pane's
// folders, or a web search. Addresses with credentials, other schemes, files
// on other hosts and files that may hold secrets are refused. QtCore only,
// so every rule is testable without a display.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarnwick {

class BrowserURLPolicy {
public:
    BrowserURLPolicy() = delete;

    // The address to load for typed or agent text, or nothing.
    static std::optional<QUrl> normalizeURL(const QString& text, const QStringList& roots);
    // The path as written and, when it exists, with its links resolved:
    // a link to a key file is as sensitive as the key itself.
    static bool isSensitivePath(const QUrl& fileURL);
    static bool isSensitivePath(const QString& path);
    // The host of typed text, lower case.
    static QString hostPart(const QString& input);
    static bool isLoopbackOrIPLiteral(const QString& host);
    static bool looksLikeHost(const QString& text);
    static std::optional<QUrl> searchURL(const QString& text);
    // What Return in the address field loads: an address, a resolved file
    // or a search; nothing for blank text. A file the text names that may
    // hold secrets loads nothing and is named in `refusedSecret`.
    struct Committed {
        std::optional<QUrl> url;
        QString refusedSecret;
    };
    static Committed committedURL(const QString& text, const QStringList& roots);
    // The plain-http retry of an inferred https address.
    static std::optional<QUrl> httpFallbackURL(const QUrl& url, const QString& typed);
    // The folder a local page may read: its git work tree below home, or
    // its own folder; never above home.
    static QString fileReadAccessRoot(const QUrl& fileURL, const QString& home);
    // Whether a page's own file request stays within its read root and
    // clear of the sensitive rule.
    static bool fileRequestAllowed(const QString& path, const QString& readRoot);
    // The page key: the address without fragment and one trailing "/".
    static std::optional<QString> pageKey(const std::optional<QString>& urlString);
    // Transport failures an inferred https address retries over http.
    static bool isHTTPFallbackError(int code);

private:
    static std::optional<QUrl> normalizeNoting(const QString& text, const QStringList& roots, QString* refused);
};

}  // namespace tarnwick
