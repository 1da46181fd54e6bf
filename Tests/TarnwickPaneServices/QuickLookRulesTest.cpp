// What a Quick Look gesture reads from text: web addresses, selection
// candidates, explicit links and the candidate filter.
#include <gtest/gtest.h>

#include "Tarnwick/Core/Preview/QuickLookRules.h"

using namespace tarnwick;

TEST(QuickLookRules, WebAddresses) {
    struct Case {
        std::string_view text;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"https://example.com/x).", "https://example.com/x"},
        {"  http://example.com/a\n", "http://example.com/a"},
        {"https://example.com/ドキュメント。", "https://example.com/ドキュメント"},
        {"https://example.com/a」』、", "https://example.com/a"},
        {"HTTPS://user@example.com:8080/p?q#f", "HTTPS://user@example.com:8080/p?q#f"},
        {"https://[::1]:80/", "https://[::1]:80/"},
        {"ftp://example.com/x", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://", std::nullopt},
        {"http:example.com", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"notes.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(quicklook::webURL(c.text), c.url) << c.text;
}

TEST(QuickLookRules, SelectionCandidates) {
    using V = std::vector<std::string>;
    // The trimmed text is the only candidate when there is no line break to take out.
    EXPECT_EQ(quicklook::selectionCandidates("  src/main.cpp \n"), V{"src/main.cpp"});
    // A path the terminal wrapped onto an indented line.
    EXPECT_EQ(quicklook::selectionCandidates("/very/long/pa\n    th/to/file.txt"),
              (V{"/very/long/pa\n    th/to/file.txt", "/very/long/path/to/file.txt"}));
    // CR and LF go together as one break. The text as selected stays first, the joined one
    // follows.
    EXPECT_EQ(quicklook::selectionCandidates("a\r\nb"), (V{"a\r\nb", "ab"}));
    // A blank selection gives one empty string, not an empty list.
    EXPECT_EQ(quicklook::selectionCandidates(" \n "), V{""});
}

TEST(QuickLookRules, ExplicitLinks) {
    using V = std::vector<std::string>;
    EXPECT_EQ(quicklook::explicitLinkCandidates("file:///tmp/a%20b.txt"), V{"/tmp/a b.txt"});
    // The path with ":12" is tried first, as a file may really bear that name; then the suffix is
    // dropped. "localhost" counts as this machine, another host gives nothing.
    EXPECT_EQ(quicklook::explicitLinkCandidates("file://localhost/src/x.ts:12"), (V{"/src/x.ts:12", "/src/x.ts"}));
    EXPECT_EQ(quicklook::explicitLinkCandidates("file://otherhost/x"), V{});
    EXPECT_EQ(quicklook::explicitLinkCandidates("https://example.com/a.txt"), V{});
    // A broken percent escape drops the link whole; it is not passed on half decoded.
    EXPECT_EQ(quicklook::explicitLinkCandidates("file:///bad%zz"), V{});
    EXPECT_EQ(quicklook::explicitLinkCandidates("notes.txt"), V{"notes.txt"});
}

TEST(QuickLookRules, CandidateFilter) {
    const std::vector<std::string> raw{"src/app.cpp", " ~/notes ",     "deep.txt",
                                       "word",        "two words.txt", "https://example.com/a.txt",
                                       "src/app.cpp", "http://x.y/z",  "report.md"};
    // Entries are trimmed, then dropped if they hold a space, are a web address or are a bare word
    // with neither slash nor extension. A repeat is dropped and the first one keeps its place.
    EXPECT_EQ(quicklook::filterCandidates(raw),
              (std::vector<std::string>{"src/app.cpp", "~/notes", "deep.txt", "report.md"}));
}
