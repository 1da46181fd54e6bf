/*
 * Checks how typed text becomes a URL, a web search or a refusal, and which local files may be
 * opened or read by a page. Text goes through normalizeURL, or through committedURL, which adds
 * the search and reports a refused secret file by its path. The file tests build real folders and
 * links on disk, because the answers depend on what exists there and where a link leads. The last
 * tests cover the retry over http and the key under which a page's address is compared.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <filesystem>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Browser/BrowserURLPolicy.h"

namespace tarnwick {
namespace {

using P = BrowserURLPolicy;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Turns a refusal into "-", so accepted and refused texts fit in one table. The URL is compared
// fully encoded, which makes escapes part of the expectation.
std::string normalized(const QString& text, const QStringList& roots = {}) {
    auto url = P::normalizeURL(text, roots);
    return url ? url->toString(QUrl::FullyEncoded).toStdString() : "-";
}

TEST(BrowserURLPolicy, TypedAddressesGetTheirScheme) {
    const struct {
        const char* typed;
        const char* url;
    } cases[] = {
        {"  example.com  ", "https://example.com"},
        {"localhost:3000/app", "http://localhost:3000/app"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"[::1]:5173", "http://[::1]:5173"},
        {"dev.localhost/x", "http://dev.localhost/x"},
        {"256.1.1.1", "https://256.1.1.1"},
        {"10.0.0", "https://10.0.0.0"},
        {"about:blank", "about:blank"},
        {"https://user:pw@example.com", "-"},
        {"http://user@example.com", "-"},
        {"ftp://example.com/file", "-"},
        {"javascript:alert(1)", "-"},
        {"file://otherhost/etc/hosts", "-"},
        {"https://", "-"},
        {"   ", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalized(QString::fromUtf8(c.typed)), c.url) << c.typed;
}

// The host comes back in lower case, without port, path or the brackets of an IPv6 address. A
// literal needs exactly four non-empty parts of at most three digits, so 1.2.3.4.5, 1..2.3 and
// 1234.1.1.1 fail.
TEST(BrowserURLPolicy, HostsAndLiterals) {
    EXPECT_EQ(P::hostPart(QStringLiteral("LocalHost:3000/a?b#c")), QStringLiteral("localhost"));
    EXPECT_EQ(P::hostPart(QStringLiteral("[::1]:80/x")), QStringLiteral("::1"));
    EXPECT_TRUE(P::isLoopbackOrIPLiteral(QStringLiteral("192.168.0.255")));
    EXPECT_FALSE(P::isLoopbackOrIPLiteral(QStringLiteral("1.2.3.4.5")));
    EXPECT_FALSE(P::isLoopbackOrIPLiteral(QStringLiteral("1..2.3")));
    EXPECT_FALSE(P::isLoopbackOrIPLiteral(QStringLiteral("1234.1.1.1")));
    // Only the shape counts here: README.md passes because of its dot, so a file of that name has
    // to be looked for before the text is taken as a host. White space rules a host out, and so
    // does a port with nothing before it.
    const struct {
        const char* text;
        bool host;
    } looks[] = {{"README.md", true}, {"two words", false}, {"localhost", true}, {"word", false},
                 {"//a.b/c", true},   {"[::1]", true},      {"a\tb.c", false},   {":8080", false}};
    for (const auto& c : looks) EXPECT_EQ(P::looksLikeHost(QString::fromUtf8(c.text)), c.host) << c.text;
}

TEST(BrowserURLPolicy, CommittedTextSearchesOrOpens) {
    test::TempFolder dir;
    dir.write("README.md", "# hi");
    dir.write("notes", "n");
    const QStringList roots{q(dir.path())};
    // A refused secret would also leave the URL empty, so the helper checks that none was
    // reported; "-" then means that there was simply nothing to open.
    const auto committed = [&](const char* text) {
        const auto c = P::committedURL(QString::fromUtf8(text), roots);
        EXPECT_TRUE(c.refusedSecret.isEmpty()) << text;
        return c.url ? c.url->toString(QUrl::FullyEncoded).toStdString() : "-";
    };
    // The whole text must stay inside the q parameter: an unescaped & in "a&b=c" would end it and
    // start a second one.
    EXPECT_EQ(committed("two words"), "https://www.google.com/search?q=two%20words");
    EXPECT_EQ(committed("word"), "https://www.google.com/search?q=word");
    EXPECT_EQ(committed("a&b=c"), "https://www.google.com/search?q=a%26b%3Dc");
    // An existing file under a root wins over both other readings: "notes" would be a search word
    // and "README.md" a host. Without the file, "missing.md" falls back to the host.
    EXPECT_EQ(committed("notes"), "file://" + dir.path() + "/notes");
    EXPECT_EQ(committed("README.md"), "file://" + dir.path() + "/README.md");
    EXPECT_EQ(committed("missing.md"), "https://missing.md");
    EXPECT_EQ(committed("/no/such/file"), "https://www.google.com/search?q=%2Fno%2Fsuch%2Ffile");
    EXPECT_EQ(committed("ftp://x.y"), "https://www.google.com/search?q=ftp%3A%2F%2Fx.y");
    EXPECT_EQ(committed("   "), "-");
}

// A text that names an existing secret file yields its path in refusedSecret and no URL, so the
// name isn't sent to the search engine. The file must exist: ".env.missing" matches nothing on
// disk and is not reported.
TEST(BrowserURLPolicy, CommittedSecretFileIsRefusedNotSearched) {
    test::TempFolder dir;
    dir.write(".env", "KEY=1");
    dir.write("server.key", "k");
    dir.write("credentials", "c");
    dir.write("plain.txt", "p");
    const QStringList roots{q(dir.path())};
    const struct {
        std::string text;
        std::string refused;
    } cases[] = {
        {".env", dir.path() + "/.env"},
        {"  .env  ", dir.path() + "/.env"},
        {"credentials", dir.path() + "/credentials"},
        // Spelt like a host, but the user's own key file was meant.
        {"server.key", dir.path() + "/server.key"},
        {dir.path() + "/.env", dir.path() + "/.env"},
        {"file://" + dir.path() + "/server.key", dir.path() + "/server.key"},
        {"plain.txt", ""},
        {".env.missing", ""},
    };
    for (const auto& c : cases) {
        const auto got = P::committedURL(q(c.text), roots);
        EXPECT_EQ(got.refusedSecret.toStdString(), c.refused) << c.text;
        if (!c.refused.empty()) EXPECT_FALSE(got.url) << c.text;
    }
}

// HOME is redirected before any call, since "~" is expanded through it. The root is the proj
// folder below, so relative texts are looked up there and not in the home folder.
TEST(BrowserURLPolicy, FilesUnderRootsAndHome) {
    test::TempFolder home;
    test::ScopedEnv env("HOME", home.path());
    home.write("proj/docs/index.html", "<p>");
    home.write("proj/.env.local", "KEY=1");
    home.write("top.txt", "t");
    const QStringList roots{q(home / "proj")};
    EXPECT_EQ(normalized(QStringLiteral("~/top.txt")), "file://" + home.path() + "/top.txt");
    EXPECT_EQ(normalized(QStringLiteral("./docs"), roots), "file://" + home.path() + "/proj/docs/");
    // A folder only with a leading "./"; otherwise it reads as a search word.
    EXPECT_EQ(normalized(QStringLiteral("docs"), roots), "https://docs");
    EXPECT_EQ(normalized(QStringLiteral(".env.local"), roots), "-");
    EXPECT_EQ(normalized(q("file://localhost" + home.path() + "/top.txt")), "file://" + home.path() + "/top.txt");
    EXPECT_EQ(normalized(q(home.path() + "/proj/.env.local")), "-");
}

TEST(BrowserURLPolicy, SecretsAreRefusedEvenThroughLinks) {
    test::TempFolder home;
    const std::string key = home.write(".ssh/id_rsa", "PRIVATE");
    home.write("keychains/login.keychain-db", "k");
    home.write("cert.pem", "c");
    home.write(".envrc", "e");
    home.mkdir("notes");
    // The link has a harmless name in a harmless folder; only following it to .ssh/id_rsa shows
    // that it is secret.
    std::filesystem::create_symlink(key, home / "notes/k.txt");
    // The /x/ paths are judged by name alone, without regard to case. The notes folder stays
    // allowed although it holds a link to a key.
    const struct {
        std::string path;
        bool sensitive;
    } cases[] = {
        {home / ".ssh/id_rsa", true}, {home / "keychains/login.keychain-db", true},
        {home / "cert.pem", true},    {home / ".envrc", true},
        {home / "notes/k.txt", true}, {home / "notes", false},
        {"/x/CREDENTIALS", true},     {"/x/server.KEY", true},
        {"/x/readme.md", false},
    };
    for (const auto& c : cases) EXPECT_EQ(P::isSensitivePath(q(c.path)), c.sensitive) << c.path;
    EXPECT_EQ(normalized(q(home / "notes/k.txt")), "-");
}

// The search for .git climbs from the page: a/b, then a, then repo, where it is found. Without a
// work tree below the home folder the root is the page's own folder, which for top.html is the
// home folder itself.
TEST(BrowserURLPolicy, FileReadRootStopsAtWorkTreeOrHome) {
    test::TempFolder base;
    const std::string home = base.mkdir("home");
    base.mkdir("home/repo/.git");
    base.write("home/repo/a/b/page.html", "p");
    base.write("home/plain/page.html", "p");
    base.write("home/top.html", "p");
    base.mkdir(".git");  // a work tree holding the home folder is never found
    const auto root = [&](const std::string& file) {
        return P::fileReadAccessRoot(QUrl::fromLocalFile(q(file)), q(home)).toStdString();
    };
    EXPECT_EQ(root(home + "/repo/a/b/page.html"), home + "/repo");
    EXPECT_EQ(root(home + "/plain/page.html"), home + "/plain");
    EXPECT_EQ(root(home + "/top.html"), home);
    EXPECT_EQ(root(home + "/repo/a"), home + "/repo");
    // Outside the home folder, and with no work tree around it, a page may read its own folder.
    test::TempFolder loose;
    loose.write("x/page.html", "p");
    EXPECT_EQ(root(loose / "x/page.html"), loose / "x");
}

TEST(BrowserURLPolicy, PageFileReadsStayInTheirRoot) {
    test::TempFolder home;
    home.write("site/index.html", "i");
    home.write("site/data.json", "{}");
    home.write("other/secret.txt", "s");
    home.write("site/.env", "K=1");
    home.mkdir("site/sub");
    // The link lies inside the root but its target outside, so comparing the path as written would
    // let it through.
    std::filesystem::create_symlink(home / "other/secret.txt", home / "site/sub/leak.txt");
    const QString root = q(home / "site");
    EXPECT_TRUE(P::fileRequestAllowed(q(home / "site/data.json"), root));
    EXPECT_FALSE(P::fileRequestAllowed(q(home / "other/secret.txt"), root));
    // This path begins with the root's text, yet ".." leads out of it. The path has to be resolved
    // before it is compared.
    EXPECT_FALSE(P::fileRequestAllowed(q(home / "site/../other/secret.txt"), root));
    EXPECT_FALSE(P::fileRequestAllowed(q(home / "site/sub/leak.txt"), root));
    // Being inside the root is not enough, as a secret file is still refused; an empty root allows
    // nothing.
    EXPECT_FALSE(P::fileRequestAllowed(q(home / "site/.env"), root));
    EXPECT_FALSE(P::fileRequestAllowed(q(home / "site/data.json"), QString()));
}

TEST(BrowserURLPolicy, HttpFallbackOnlyForInferredHttps) {
    const auto fallback = [](const char* url, const char* typed) {
        auto f = P::httpFallbackURL(QUrl(QString::fromUtf8(url)), QString::fromUtf8(typed));
        return f ? f->toString().toStdString() : "-";
    };
    EXPECT_EQ(fallback("https://intranet.test/a", " intranet.test/a "), "http://intranet.test/a");
    EXPECT_EQ(fallback("https://intranet.test/a", "https://intranet.test/a"), "-");
    EXPECT_EQ(fallback("http://localhost:3000", "localhost:3000"), "-");
    EXPECT_EQ(fallback("https://www.google.com/search?q=x", "x"), "-");
    // Only certain load errors lead to the retry; -105 shows that a negative code alone is not
    // enough.
    for (int code : {-100, -101, -102, -107}) EXPECT_TRUE(P::isHTTPFallbackError(code));
    EXPECT_FALSE(P::isHTTPFallbackError(-105));
}

// The fragment goes first, then one slash at the very end: x/#top becomes x/ and then x, while x//
// keeps one slash. The slash before ?q=1 is not at the end and stays. No URL gives no key.
TEST(BrowserURLPolicy, PageKeysDropFragmentAndOneSlash) {
    const struct {
        std::optional<QString> url;
        std::optional<QString> key;
    } cases[] = {
        {QStringLiteral("https://a.b/x/#top"), QStringLiteral("https://a.b/x")},
        {QStringLiteral("https://a.b/x//"), QStringLiteral("https://a.b/x/")},
        {QStringLiteral("https://a.b/?q=1#f"), QStringLiteral("https://a.b/?q=1")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(P::pageKey(c.url), c.key);
}

}  // namespace
}  // namespace tarnwick
