/*
 * Checks which addresses URLFinder::find picks out of running text and what URL each one yields.
 * The found helper turns the matches into one string, so a table row fixes both the matched
 * characters and the URL, and an empty expectation means no match. A second test limits the search
 * to part of the text.
 */
#include <gtest/gtest.h>

#include "Quillset/Style/URLFinder.h"

using namespace quillset;

namespace {

// "found address -> url" for every match, joined by " | ".
std::string found(const QString& text) {
    std::string out;
    for (const URLMatch& m : URLFinder::find(text, {0, text.size()})) {
        if (!out.empty()) out += " | ";
        out += text.mid(m.range.loc, m.range.len).toStdString() + " -> " + m.url.toString().toStdString();
    }
    return out;
}

TEST(URLFinderTest, Addresses) {
    struct Case {
        const char* name;
        QString text;
        std::string expected;
    } cases[] = {
        {"sentence end", "see https://example.com/a?b=1.", "https://example.com/a?b=1 -> https://example.com/a?b=1"},
        {"comma and question mark", "at http://a.org, or http://b.org?",
         "http://a.org -> http://a.org | http://b.org -> http://b.org"},
        {"bracketed", "(see https://a.org/x)", "https://a.org/x -> https://a.org/x"},
        {"balanced parenthesis kept", "https://en.wiki.org/A_(b)",
         "https://en.wiki.org/A_(b) -> https://en.wiki.org/A_(b)"},
        {"www host", "go to www.example.com/p!", "www.example.com/p -> http://www.example.com/p"},
        {"www without a real host", "www.x and wwwx.com", ""},
        {"mail", "write to me.you+x@mail.example.org.",
         "me.you+x@mail.example.org -> mailto:me.you+x@mail.example.org"},
        {"mailto scheme", "mailto:a@b.io", "mailto:a@b.io -> mailto:a@b.io"},
        {"no host after at", "user@localhost or @b.com", ""},
        {"scheme glued to a word", "xhttp://a.org", "xhttp://a.org -> xhttp://a.org"},
        {"scheme alone", "https:// and ftp:", ""},
        {"angle brackets", "<https://a.org>", "https://a.org -> https://a.org"},
        {"non-ASCII around", "見てhttps://例え.jp/パス。", "https://例え.jp/パス -> https://例え.jp/パス"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(c.text), c.expected);
    }
}

TEST(URLFinderTest, StaysInsideTheRange) {
    const QString text = "a https://one.org b https://two.org";
    const std::vector<URLMatch> m = URLFinder::find(text, {0, 13});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].range, (Range{2, 11}));  // cut at the range's end
    EXPECT_TRUE(URLFinder::find(text, {0, 10}).empty());
    // The text is 35 characters long, so a range from 40 starts past its end and must give no
    // match.
    EXPECT_TRUE(URLFinder::find(text, {40, 5}).empty());
}

}  // namespace
