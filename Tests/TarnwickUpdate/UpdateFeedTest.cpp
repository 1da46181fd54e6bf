// The update feed is trusted only with a valid signature over its exact
// bytes, read with its required fields, compared by dotted version, and a
// download kept only at the feed's size and digest.
#include "Tarnwick/Core/Update/UpdateFeed.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSigningKey.h"

namespace tarnwick {
namespace {

const std::string digestOfHello = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";  // "hello"

// The size 5 and the digest both describe the text "hello", which the download test writes to
// disk.
std::string feedText(const std::string& version = "2.0.0") {
    return R"({"version":")" + version + R"(","url":"https://example.invalid/t.deb","size":5,"sha256":")" +
           digestOfHello + R"(","notes":"Faster."})";
}

TEST(UpdateFeedTest, OnlyAValidSignatureOverTheExactBytesIsTrusted) {
    const test::TestSigningKey key, otherKey;
    const std::string feed = feedText();
    // The newline after the signature has to be tolerated, as in a signature file that ends with a
    // line break.
    const auto good = updatefeed::verify(feed, key.sign(feed) + "\n", key.publicKeyBase64());
    ASSERT_TRUE(good) << good.error().detail;
    EXPECT_EQ(*good, (UpdateFeed{"2.0.0", "https://example.invalid/t.deb", 5, digestOfHello, "Faster."}));

    std::string flipped = feed;
    // Turns the F of "Faster" into G (0x46 to 0x47). The text is still a well-formed feed, so the
    // signature is the one thing that can refuse it.
    flipped[flipped.find("Faster")] ^= 0x01;
    struct Case {
        const char* name;
        std::string feed, signature, key;
    };
    // Each row spoils one thing and keeps the rest good. "AAAA" is valid base64 but decodes to 3
    // bytes where a signature has 64. The "[1]" row carries a good signature, so it gets past that
    // check and must fail when the fields are read.
    const Case refused[] = {
        {"one flipped byte", flipped, key.sign(feed), key.publicKeyBase64()},
        {"another key's signature", feed, otherKey.sign(feed), key.publicKeyBase64()},
        {"no signature", feed, "", key.publicKeyBase64()},
        {"not base64", feed, "%%%%", key.publicKeyBase64()},
        {"a signature of another length", feed, "AAAA", key.publicKeyBase64()},
        {"no key", feed, key.sign(feed), ""},
        {"signed, but not a feed", "[1]", key.sign("[1]"), key.publicKeyBase64()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(updatefeed::verify(c.feed, c.signature, c.key));
    }
}

TEST(UpdateFeedTest, ReadsTheRequiredFields) {
    struct Case {
        const char* name;
        std::string json;
        bool ok;
    };
    const std::string digest = "\"sha256\":\"" + digestOfHello + "\"";
    // Notes may be missing; the version and a digest of 64 lower-case hex digits may not. The
    // upper-case row names the same hash as digestOfHello and is still refused, and a size must be
    // a non-negative JSON number, not text.
    const Case cases[] = {
        {"complete, no notes", R"({"version":"1.2","url":"u","size":3,)" + digest + "}", true},
        {"no version", R"({"url":"u","size":3,)" + digest + "}", false},
        {"size as text", R"({"version":"1","url":"u","size":"3",)" + digest + "}", false},
        {"negative size", R"({"version":"1","url":"u","size":-3,)" + digest + "}", false},
        {"upper-case digest",
         R"({"version":"1","url":"u","size":3,"sha256":"2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824"})",
         false},
        {"short digest", R"({"version":"1","url":"u","size":3,"sha256":"2cf2"})", false},
        {"not JSON", "{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<bool>(updatefeed::parse(c.json)), c.ok);
    }
}

TEST(UpdateFeedTest, ComparesDottedVersions) {
    struct Case {
        const char *a, *b;
        int expected;
    };
    // Parts compare as numbers, so 10 is above 9 in 1.10.0 against 1.9.9. Missing parts count as
    // zero, which makes 0.1 equal 0.1.0, and a suffix such as -beta does not change the order.
    const Case cases[] = {
        {"1.10.0", "1.9.9", 1}, {"0.1.0", "0.1", 0}, {"0.1.0", "0.2.0", -1}, {"2", "1.99", 1}, {"1.2-beta", "1.2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(updatefeed::compareVersions(c.a, c.b), c.expected);
    }
}

TEST(UpdateFeedTest, ADownloadMustMatchSizeAndDigest) {
    // The process id in the name keeps test processes that run side by side off each other's file.
    const auto file = std::filesystem::temp_directory_path() / ("update-feed-test-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // they are checked.
    std::ofstream(file) << "hello";
    EXPECT_TRUE(updatefeed::checkDownload(file, 5, digestOfHello));
    // Size and digest are each wrong once while the other is right, so neither check can stand in
    // for the other.
    EXPECT_FALSE(updatefeed::checkDownload(file, 6, digestOfHello));
    EXPECT_FALSE(updatefeed::checkDownload(file, 5, std::string(64, '0')));
    std::filesystem::remove(file);
    // A file that is gone gives false like any other mismatch.
    EXPECT_FALSE(updatefeed::checkDownload(file, 5, digestOfHello));
}

}  // namespace
}  // namespace tarnwick
