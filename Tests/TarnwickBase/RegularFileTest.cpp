/*
 * Runs the file readers, the append opener and the atomic writer against paths that hold a regular
 * file, a pipe, a device link, a folder, a dangling link or nothing, and checks that an unfit path
 * is refused with an error code rather than waited on or read without end. Kinds builds one of
 * each in a temporary folder, and the tables name a path by pointer to member because its text is
 * known only once a Kinds exists. The functions treat links differently, so each test has its own
 * table of what is accepted.
 */
#include "TarnwickBase/RegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Support/TempFolder.h"
#include "TarnwickBase/AtomicFile.h"

namespace tarnwick::base {
namespace {

// One of each kind of thing a file's path may hold. A FIFO here is never
// opened by a writer: a reader that waited for one would hang the test.
struct Kinds {
    // Has to stay the first member: members are initialised in order of declaration, and the paths
    // below are made from it.
    test::TempFolder dir;
    std::string regular = dir.write("regular", "hello\n");
    std::string oversize = dir.write("oversize", std::string(100, 'x'));
    // Joining only names a path. The constructor makes the pipe and the links, and nothing is
    // created at missing.
    std::string fifo = dir / "fifo";
    std::string zeroLink = dir / "zero";
    std::string folder = dir.mkdir("folder");
    std::string missing = dir / "missing";
    std::string linkToRegular = dir / "link";
    std::string dangling = dir / "dangling";
    std::string fifoLink = dir / "fifo-link";

    // Uses EXPECT because a fatal ASSERT returns from its function in a way a constructor does not
    // allow.
    Kinds() {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(::symlink("/dev/zero", zeroLink.c_str()), 0);
        EXPECT_EQ(::symlink(regular.c_str(), linkToRegular.c_str()), 0);
        EXPECT_EQ(::symlink(missing.c_str(), dangling.c_str()), 0);
        EXPECT_EQ(::symlink(fifo.c_str(), fifoLink.c_str()), 0);
    }
};

// A bound the regular file fits and the oversize one does not.
constexpr std::uint64_t bound = 64;

struct Case {
    const char* name;
    std::string Kinds::*path;
    // Matters when the path itself is a symbolic link: linkToRegular gives the file's text under
    // follow and ELOOP under refuse.
    FinalLink link;
    std::optional<std::string> bytes;  // none: refused with `code`
    int code;
};

const Case kindCases[] = {
    {"regular", &Kinds::regular, FinalLink::refuse, "hello\n", 0},
    {"link followed", &Kinds::linkToRegular, FinalLink::follow, "hello\n", 0},
    {"link refused", &Kinds::linkToRegular, FinalLink::refuse, std::nullopt, ELOOP},
    {"named pipe", &Kinds::fifo, FinalLink::follow, std::nullopt, notRegularFileError},
    {"link to a named pipe", &Kinds::fifoLink, FinalLink::follow, std::nullopt, notRegularFileError},
    {"link to /dev/zero", &Kinds::zeroLink, FinalLink::follow, std::nullopt, notRegularFileError},
    {"folder", &Kinds::folder, FinalLink::follow, std::nullopt, notRegularFileError},
    {"oversize", &Kinds::oversize, FinalLink::follow, std::nullopt, fileTooLargeError},
    {"missing", &Kinds::missing, FinalLink::follow, std::nullopt, ENOENT},
    {"dangling link", &Kinds::dangling, FinalLink::follow, std::nullopt, ENOENT},
};

TEST(RegularFile, ReadsOnlyARegularFileWithinItsBound) {
    Kinds kinds;
    for (const auto& c : kindCases) {
        SCOPED_TRACE(c.name);
        // The member access binds tighter than the pointer-to-member operator, so this is
        // kinds.*(c.path).
        const std::string& path = kinds.*c.path;
        const auto read = readWholeFile(path, bound, c.link);
        if (c.bytes) {
            ASSERT_TRUE(read) << read.error().detail;
            EXPECT_EQ(*read, *c.bytes);
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, c.code) << read.error().detail;
        // The detail names the path, for the caller's log line.
        EXPECT_NE(read.error().detail.find(path), std::string::npos) << read.error().detail;
        // A dangling link counts as missing just as an absent file does, while a refused link or a
        // pipe does not.
        EXPECT_EQ(isMissingFileError(read.error()), c.code == ENOENT);
    }
    // Nothing refused was moved or replaced.
    struct stat st {};
    ASSERT_EQ(::lstat(kinds.fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(RegularFile, TheBoundHoldsAtItsEdgeAndForFilesThatDoNotSayTheirSize) {
    test::TempFolder dir;
    // The bound is inclusive: 64 bytes are read, 65 are refused.
    const std::string exact = dir.write("exact", std::string(bound, 'a'));
    const std::string over = dir.write("over", std::string(bound + 1, 'a'));
    EXPECT_TRUE(readWholeFile(exact, bound));
    EXPECT_EQ(readWholeFile(over, bound).error().code, fileTooLargeError);
    EXPECT_TRUE(readWholeFile(dir.write("empty", ""), bound));

    // Files of /proc say size 0: read to their end, yet never past the bound.
    const auto status = readWholeFile("/proc/self/status", 1024 * 1024);
    ASSERT_TRUE(status) << status.error().detail;
    EXPECT_NE(status->find("Pid:"), std::string::npos);
    // The stated size of 0 would fit a bound of 8, so the refusal has to come from counting the
    // bytes as they are read.
    EXPECT_EQ(readWholeFile("/proc/self/status", 8).error().code, fileTooLargeError);
}

TEST(RegularFile, WindowsReadTheStartOrTheEndOfARegularFileOnly) {
    Kinds kinds;
    const auto head = readFileWindow(kinds.regular, WindowAt::start, 3);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->bytes, "hel");
    // This is the size of the whole file, not of the three bytes returned.
    EXPECT_EQ(head->fileSize, 6u);
    const auto tail = readFileWindow(kinds.regular, WindowAt::end, 3);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->bytes, "lo\n");
    // A window larger than the file is no error: 1000 bytes asked of a file of 6 give all 6.
    const auto whole = readFileWindow(kinds.regular, WindowAt::end, 1000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes, "hello\n");
    for (const std::string* path : {&kinds.fifo, &kinds.zeroLink, &kinds.folder}) {
        SCOPED_TRACE(*path);
        // The link to /dev/zero fails for its kind and not with ELOOP, so the link is followed and
        // its target judged.
        EXPECT_EQ(readFileWindow(*path, WindowAt::end, 3).error().code, notRegularFileError);
    }
}

TEST(RegularFile, ALibraryMayOpenNothingOrARegularFileWithinTheBound) {
    Kinds kinds;
    // A path with nothing behind it passes, whether absent or a dangling link. Other links are
    // judged by their target: linkToRegular passes, fifoLink does not.
    const struct {
        std::string Kinds::*path;
        bool ok;
    } cases[] = {
        {&Kinds::regular, true},       {&Kinds::missing, true}, {&Kinds::dangling, true},
        {&Kinds::linkToRegular, true}, {&Kinds::fifo, false},   {&Kinds::fifoLink, false},
        {&Kinds::zeroLink, false},     {&Kinds::folder, false}, {&Kinds::oversize, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kinds.*c.path);
        EXPECT_EQ(checkBeforeLibraryOpen(kinds.*c.path, bound).hasValue(), c.ok);
    }
}

// Opening a pipe to write waits for a reader that never comes: a log or a
// history appended to must refuse it at once, and a link or a device too.
TEST(RegularFile, AppendsOnlyToARegularFileOrANewOne) {
    Kinds kinds;
    // Here a link is refused for being a link. ELOOP comes back even for linkToRegular, whose
    // target could be appended to, and for zeroLink, whose target could not.
    const struct {
        std::string Kinds::*path;
        int code;  // 0: appended
    } cases[] = {
        {&Kinds::regular, 0},
        {&Kinds::missing, 0},
        {&Kinds::fifo, notRegularFileError},
        {&Kinds::folder, notRegularFileError},
        {&Kinds::zeroLink, ELOOP},
        {&Kinds::linkToRegular, ELOOP},
        {&Kinds::dangling, ELOOP},
    };
    for (const auto& c : cases) {
        const std::string& path = kinds.*c.path;
        SCOPED_TRACE(path);
        // Taken before the append, to show afterwards that the old bytes were kept. For the
        // missing file this read fails, and the old content counts as empty.
        const auto before = readWholeFile(path, bound, FinalLink::refuse);
        auto fd = openRegularForAppend(path, 0600);
        if (c.code != 0) {
            ASSERT_FALSE(fd);
            EXPECT_EQ(fd.error().code, c.code) << fd.error().detail;
            continue;
        }
        ASSERT_TRUE(fd) << fd.error().detail;
        ASSERT_EQ(::write(fd->get(), "more\n", 5), 5);
        EXPECT_EQ(*readWholeFile(path, bound), (before ? *before : std::string()) + "more\n");
    }
}

TEST(AtomicFile, LeavesWhatIsNotARegularFileWhereItIs) {
    Kinds kinds;
    // A dangling link may be replaced, but a link that leads to a pipe or a device must be left
    // alone, like the pipe itself.
    const struct {
        std::string Kinds::*path;
        bool written;
    } cases[] = {
        {&Kinds::regular, true},   {&Kinds::missing, true},   {&Kinds::dangling, true}, {&Kinds::fifo, false},
        {&Kinds::fifoLink, false}, {&Kinds::zeroLink, false}, {&Kinds::folder, false},
    };
    for (const auto& c : cases) {
        const std::string& path = kinds.*c.path;
        SCOPED_TRACE(path);
        // lstat describes the link and not its target, so for the link rows the comparison below
        // is about the link itself.
        struct stat before {};
        const bool existed = ::lstat(path.c_str(), &before) == 0;
        const auto written = writeFileAtomically(path, std::string_view("new\n"));
        EXPECT_EQ(written.hasValue(), c.written) << (written ? "" : written.error().detail);
        struct stat after {};
        const bool exists = ::lstat(path.c_str(), &after) == 0;
        if (c.written) {
            // With links refused, a successful read also proves that the path now holds a regular
            // file, even where a link stood before.
            const auto now = readWholeFile(path, bound, FinalLink::refuse);
            ASSERT_TRUE(now) << now.error().detail;
            EXPECT_EQ(*now, "new\n");
            continue;
        }
        EXPECT_EQ(written.error().code, notRegularFileError);
        // The same thing is still there, and no temporary was left beside it.
        ASSERT_TRUE(existed && exists);
        // Putting another object at the path, even one of the same kind, would show as a different
        // inode.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    // The name must match the one the writer gives its temporary, or this check tells nothing.
    EXPECT_EQ(::access((kinds.fifo + ".tmp-" + std::to_string(::getpid())).c_str(), F_OK), -1);
}

}  // namespace
}  // namespace tarnwick::base
