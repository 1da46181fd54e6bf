// The application's files in the keeper sessions folder: checkpoint format
// and bounds, markers, modes on disk and ids that must never reach a path.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Support/FixtureFiles.h"
#include "Support/PlantedFiles.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Keeper/KeeperFiles.h"

namespace {

using namespace tarnwick;
// Has the one form the store accepts, sixteen lower-case hex digits. Tests can share it because
// each one works in a temporary folder of its own.
const std::string id = "0123456789abcdef";

// `root` has to stay above `dir`, since members are initialized in declaration order and `dir` is
// built from it. Two folder levels are missing at the start, so a first write has to create both.
// path(".closed") gives "<root>/keeper/s/0123456789abcdef.closed".
struct SessionsFolder {
    test::TempFolder root;
    std::string dir = root / "keeper/s";  // does not exist yet
    std::string path(const std::string& suffix) const { return dir + "/" + id + suffix; }
};

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// stray special bit also fails a comparison. A missing file gives 0, which matches none of the
// modes expected here.
mode_t modeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Goes round the store, so a test can put down bytes the store would not write itself. An existing
// file is truncated, and the temporary stream closes at the end of the statement, so the bytes are
// there for the next read.
void writeRaw(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 20x5 terminal's state with a few lines of text.
ansiloom::TerminalCheckpoint smallState() {
    // Declared before the terminal, so the pointer handed to it stays valid until the terminal is
    // destroyed.
    ansiloom::NullTerminalDelegate delegate;
    ansiloom::TerminalOptions options;
    options.cols = 20;
    options.rows = 5;
    options.scrollback = 10;
    ansiloom::Terminal terminal(&delegate, options);
    // A bare line feed would move down without returning to column 0. Three lines fit in the five
    // rows, so nothing scrolls off.
    terminal.feed("one\r\ntwo\r\nthree");
    return terminal.makeCheckpoint().value();
}

TEST(KeeperCheckpointStore, RoundTripsWithPrivateModes) {
    SessionsFolder t;
    // The sequence needs more than 32 bits, so narrowing anywhere between write and load would
    // show in the comparison below.
    ASSERT_TRUE(KeeperCheckpointStore::write(id, 12345678901234ull, smallState(), t.dir));
    EXPECT_EQ(modeOf(t.dir), 0700u);
    EXPECT_EQ(modeOf(t.root / "keeper"), 0700u);
    EXPECT_EQ(modeOf(t.path(".grid.state")), 0600u);
    auto entry = KeeperCheckpointStore::load(id, t.dir);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->header.sequence, 12345678901234ull);
    EXPECT_EQ(entry->state.cols, 20);
    // A rewrite keeps the mode: the atomic write never widens it.
    ASSERT_TRUE(KeeperCheckpointStore::write(id, 1, smallState(), t.dir));
    EXPECT_EQ(modeOf(t.path(".grid.state")), 0600u);
    const std::string text = test::readFile(t.path(".grid.state"));
    EXPECT_EQ(text.substr(0, text.find('\n')).find(' '), std::string::npos) << "compact header";
}

TEST(KeeperCheckpointStore, DamagedFilesLoadAsNothing) {
    SessionsFolder t;
    ASSERT_TRUE(KeeperCheckpointStore::write(id, 7, smallState(), t.dir));
    const std::string good = test::readFile(t.path(".grid.state"));
    // Starts at the newline itself, so a replacement header can be put straight in front of it.
    const std::string body = good.substr(good.find('\n'));
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    };
    // The reordered row also swaps in another header and still loads, which shows that `body` can
    // be reused. The failures after a swapped header therefore come from the header: a time given
    // as text or a sequence below zero refuses the whole file.
    const Case cases[] = {
        {"intact", good, true},
        {"members reordered", R"({"createdAt":1.5,"sequence":7})" + body, true},
        {"no newline", good.substr(0, good.find('\n')), false},
        {"first line not a header", "[1,2]" + body, false},
        {"createdAt as a date string", R"({"sequence":7,"createdAt":"2026-01-01T00:00:00Z"})" + body, false},
        {"negative sequence", R"({"sequence":-7,"createdAt":1})" + body, false},
        {"container cut short", good.substr(0, good.size() - 10), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(t.path(".grid.state"), c.bytes);
        EXPECT_EQ(KeeperCheckpointStore::load(id, t.dir).has_value(), c.loads);
    }
}

TEST(KeeperCheckpointStore, SizeLimitIsInclusive) {
    SessionsFolder t;
    ASSERT_TRUE(KeeperCheckpointStore::write(id, 7, smallState(), t.dir));
    const std::string good = test::readFile(t.path(".grid.state"));
    const std::string body = good.substr(good.find('\n'));
    // Pad the header with JSON whitespace up to the limit.
    const std::string head = R"({"sequence":7,"createdAt":1)";
    // 0 makes a file of exactly the limit, which must load, and 1 makes it a single byte longer,
    // which must not.
    for (std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        // The file is head + pad + "}" + body, so the pad is whatever remains of the wanted size.
        // `head` has 27 bytes and the brace one, which gives maxFileBytes + extra - 28 -
        // body.size(). The arithmetic is unsigned and relies on the limit being larger than the
        // other parts.
        const std::size_t pad = KeeperCheckpointStore::maxFileBytes + extra - head.size() - 1 - body.size();
        writeRaw(t.path(".grid.state"), head + std::string(pad, ' ') + "}" + body);
        // Checks the padding sum first, so that a wrong size cannot pass for a result of load.
        EXPECT_EQ(std::filesystem::file_size(t.path(".grid.state")), KeeperCheckpointStore::maxFileBytes + extra);
        EXPECT_EQ(KeeperCheckpointStore::load(id, t.dir).has_value(), extra == 0);
    }
}

TEST(KeeperCheckpointStore, GeometryChangeInvalidatesUntilTheNextWrite) {
    SessionsFolder t;
    ASSERT_TRUE(KeeperCheckpointStore::write(id, 7, smallState(), t.dir));
    KeeperCheckpointStore::invalidateGeometry(id, t.dir);
    EXPECT_EQ(test::readFile(t.path(".grid.state.invalid")), "geometry changed\n");
    EXPECT_EQ(modeOf(t.path(".grid.state.invalid")), 0600u);
    EXPECT_FALSE(KeeperCheckpointStore::load(id, t.dir));
    // A different sequence from the first write, so the entry loaded next can only be the new one.
    ASSERT_TRUE(KeeperCheckpointStore::write(id, 8, smallState(), t.dir));
    auto entry = KeeperCheckpointStore::load(id, t.dir);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->header.sequence, 8u);
}

TEST(KeeperSessionFiles, IdsThatAreNotSixteenLowerHexDigitsTouchNothing) {
    SessionsFolder t;
    // In order: a climbing path, upper case, fifteen digits, seventeen digits, nothing, then
    // sixteen characters ending in a slash and in a letter past f. The last two have the right
    // length, so a length check alone would let them through.
    const char* bad[] = {"../../../tmp/x", "0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "",
                         "0123456789abcde/", "0123456789abcdeg"};
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        EXPECT_FALSE(KeeperCheckpointStore::path(b, t.dir));
        EXPECT_FALSE(KeeperCheckpointStore::write(b, 1, smallState(), t.dir));
        EXPECT_FALSE(KeeperClosed::record(b, t.dir));
        KeeperCheckpointStore::invalidateGeometry(b, t.dir);
        KeeperDetached::write(b, {.detachedAt = std::chrono::system_clock::now()}, t.dir);
        EXPECT_FALSE(KeeperCheckpointStore::load(b, t.dir));
    }
    // Checked after the loop, because invalidateGeometry and KeeperDetached::write have no result
    // tested above. If a call had created the folder for one of the ids, it would still be there.
    EXPECT_FALSE(std::filesystem::exists(t.dir)) << "not even the folder was made";
}

TEST(KeeperSessionFiles, MarkersAreWrittenPrivateAndRemovedQuietly) {
    SessionsFolder t;
    ASSERT_TRUE(KeeperClosed::record(id, t.dir));
    EXPECT_EQ(test::readFile(t.path(".closed")), "closed\n");
    EXPECT_EQ(modeOf(t.path(".closed")), 0600u);
    EXPECT_TRUE(KeeperClosed::exists(id, t.dir));
    // A fixed time lets the whole record be compared byte for byte. The name is not set and must
    // be left out of the JSON, not written as null.
    KeeperDetached::write(id, {.cwd = "/work", .detachedAt = keeperfiles::fromReferenceSeconds(10)}, t.dir);
    EXPECT_EQ(test::readFile(t.path(".detached")), R"({"cwd":"/work","detachedAt":10.0})");
    EXPECT_EQ(modeOf(t.path(".detached")), 0600u);
    KeeperClosed::remove(id, t.dir);
    KeeperDetached::remove(id, t.dir);
    // The second round finds the markers already gone, and the grid snapshot was never written
    // here. Removing what is absent must pass without an error.
    KeeperClosed::remove(id, t.dir);
    KeeperDetached::remove(id, t.dir);
    TerminalGridSnapshot::remove(id, t.dir);
    EXPECT_FALSE(KeeperClosed::exists(id, t.dir));
    EXPECT_FALSE(std::filesystem::exists(t.path(".detached")));
}

TEST(KeeperSessionFiles, DetachedListingAndRecord) {
    SessionsFolder t;
    for (const char* name : {"0123456789abcdef.detached", "x.detached.tmp", "x.detached", "FEDCBA9876543210.detached",
                             "fedcba9876543210.sock"})
        writeRaw(t.dir + "/" + name, "{}");
    // Listing goes by file name alone: every file holds "{}", which lacks the `detachedAt` that
    // decode requires. The stem must be a valid id and the suffix exactly ".detached".
    EXPECT_EQ(KeeperDetached::all(t.dir), (std::vector<std::string>{"0123456789abcdef"}));

    struct Case {
        const char* json;
        bool decodes;
        bool hasCwd, hasName;
    };
    // `detachedAt` is required and must be a number, while `cwd` and `name` may be absent. A null
    // `cwd` counts as absent, but one of the wrong type rejects the whole record.
    const Case cases[] = {
        {R"({"detachedAt":5})", true, false, false},
        {R"({"cwd":"/a","name":"n","detachedAt":5.5})", true, true, true},
        {R"({"cwd":null,"detachedAt":5})", true, false, false},
        {R"({"cwd":"/a"})", false, false, false},
        {R"({"detachedAt":"yesterday"})", false, false, false},
        {R"({"cwd":3,"detachedAt":5})", false, false, false},
        {"not json", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto info = KeeperDetached::decode(c.json);
        ASSERT_EQ(info.has_value(), c.decodes);
        if (!info) continue;
        EXPECT_EQ(info->cwd.has_value(), c.hasCwd);
        EXPECT_EQ(info->name.has_value(), c.hasName);
    }
}

// A session file whose place holds a pipe, a device link or a folder reads
// as none (a blocking open would hang the attach), and a write leaves that
// thing where it is; a checkpoint too large to read is the program's own and
// is replaced.
TEST(KeeperSessionFiles, WhatCannotBeReadWholeReadsAsNoneAndOnlyAFileIsReplaced) {
    for (const auto& c : test::plantedKinds) {
        SCOPED_TRACE(c.name);
        // Made anew for each kind, so nothing planted in an earlier pass is in the way.
        SessionsFolder t;
        test::plant(t.path(".grid.state"), c.kind, KeeperCheckpointStore::maxFileBytes + 1);
        test::plant(t.path(".detached"), c.kind, 1024 * 1024);
        // Taken before load and write, so the last check can tell whether the planted thing is
        // still the same one.
        const auto before = test::identityOf(t.path(".grid.state"));
        EXPECT_FALSE(KeeperCheckpointStore::load(id, t.dir));
        EXPECT_FALSE(KeeperDetached::read(id, t.dir));
        const bool written = KeeperCheckpointStore::write(id, 1, smallState(), t.dir).hasValue();
        EXPECT_EQ(written, c.kind == test::Planted::oversize);
        if (!written) EXPECT_EQ(test::identityOf(t.path(".grid.state")), before);
    }
}

}  // namespace
