// The updater against a feed served on loopback and signed with a key the
// test makes: a newer version is offered with its notes, a feed that is not
// exactly what was signed is refused before anything is downloaded, and a
// download is kept (never executable) only at the feed's size and digest.
#include "Tarnwick/Core/Update/UpdaterController.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "UpdateFeedFixture.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using State = UpdaterController::State;

using Fixture = test::UpdateFeedFixture;

TEST(UpdaterControllerTest, ANewerSignedVersionIsOfferedAndKeptNeverRun) {
    Fixture f;
    f.publish("9.0.0");
    auto updater = f.controller();
    ASSERT_TRUE(updater->isConfigured());
    updater->checkForUpdates();
    // checkForUpdates() and download() finish through the event loop, so the state means something
    // once settle() has returned. ASSERT stops the test here, because later lines would otherwise
    // read a half-finished check.
    ASSERT_TRUE(Fixture::settle(*updater));
    EXPECT_STREQ(UpdaterController::stateName(updater->state()), "available");
    EXPECT_EQ(updater->version(), "9.0.0");
    EXPECT_EQ(updater->detail(), "Faster scrolling.");

    updater->download();
    ASSERT_TRUE(Fixture::settle(*updater));
    ASSERT_EQ(updater->state(), State::downloaded) << updater->detail();
    const fs::path kept = updater->path();
    EXPECT_EQ(kept.filename(), "tarnwick_9.0.0.sh");
    // Comparing the whole listing also proves that the download folder holds nothing besides the
    // kept file.
    EXPECT_EQ(f.downloads(), std::vector<fs::path>{kept});  // no partial file left
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    // 0111 covers the execute bits of owner, group and others; none may be set.
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(f.payload.size()));
    // The payload is a script that creates "ran" when executed, so a missing marker shows that it
    // was not started.
    EXPECT_FALSE(fs::exists(fs::path(f.folder.path()) / "ran"));
}

TEST(UpdaterControllerTest, AFeedOtherThanTheSignedOneIsRefusedBeforeAnyDownload) {
    Fixture f;
    f.publish("9.0.0");
    std::string flipped = f.server.files["/feed.json"];
    // F becomes G, so the feed still parses and offers 9.0.0; just its bytes no longer match the
    // signature.
    flipped[flipped.find("Faster")] ^= 0x01;
    f.server.files["/feed.json"] = flipped;
    auto updater = f.controller();
    updater->checkForUpdates();
    ASSERT_TRUE(Fixture::settle(*updater));
    EXPECT_EQ(updater->state(), State::refused);
    EXPECT_EQ(updater->version(), std::nullopt);
    // After a refusal download() has nothing to fetch and must leave the state as it is, which is
    // why no settle() follows.
    updater->download();
    EXPECT_EQ(updater->state(), State::refused);
    EXPECT_TRUE(f.downloads().empty());
    // rfind with position 0 is a starts-with test. It accepts /feed.json and /feed.json.sig, so a
    // request for anything under /pkg/ would fail here.
    for (const auto& request : f.server.requests) EXPECT_EQ(request.rfind("/feed.json", 0), 0u) << request;

    // Unsigned: the same.
    f.publish("9.0.0");
    f.server.files.erase("/feed.json.sig");
    // The same updater is used again: a refusal does not keep it from starting a new check.
    updater->checkForUpdates();
    ASSERT_TRUE(Fixture::settle(*updater));
    EXPECT_EQ(updater->state(), State::refused);
    EXPECT_EQ(updater->detail(), "the feed is not signed");
}

TEST(UpdaterControllerTest, ADownloadOfAnotherSizeOrDigestIsRemoved) {
    struct Case {
        const char* name;
        std::uint64_t size;
        std::string digest;
    };
    // A size of 0 and an empty digest stand for the true values, so each row is wrong in one
    // respect. The false value is part of the signed feed, so the feed itself is accepted and the
    // mismatch shows up at the download.
    const Case cases[] = {
        {"wrong digest", 0, std::string(64, 'a')},
        {"shorter than the feed says", 1000, {}},
        {"longer than the feed says", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.publish("9.0.0", {}, c.size, c.digest);
        auto updater = f.controller();
        updater->checkForUpdates();
        ASSERT_TRUE(Fixture::settle(*updater));
        // Proves that the refusal below comes from the downloaded bytes and not from the feed.
        ASSERT_EQ(updater->state(), State::available);
        updater->download();
        ASSERT_TRUE(Fixture::settle(*updater));
        EXPECT_EQ(updater->state(), State::refused) << updater->detail();
        // Refusing must also clear the path and delete what was written, leaving no file that a
        // caller could pick up.
        EXPECT_EQ(updater->path(), "");
        EXPECT_TRUE(f.downloads().empty());
    }
}

TEST(UpdaterControllerTest, TheSameVersionIsUpToDateAndNoFeedMeansNoUpdater) {
    Fixture f;
    f.publish("0.1.0");
    auto updater = f.controller();
    updater->checkForUpdates();
    ASSERT_TRUE(Fixture::settle(*updater));
    EXPECT_EQ(updater->state(), State::upToDate);

    UpdaterController none({"", "", "0.1.0", f.folder.path()});
    EXPECT_FALSE(none.isConfigured());
    // An updater that is not configured starts nothing, so its state is still idle right after the
    // call, without settle().
    none.checkForUpdates();
    EXPECT_EQ(none.state(), State::idle);
}

}  // namespace
}  // namespace tarnwick
