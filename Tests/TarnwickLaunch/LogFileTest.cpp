/*
 * Exercises LogFile on real files: the private mode, appending, deletion from outside, symlinks
 * and the two ways of handling overflow. A bound is checked against the size before a line is
 * added, so a file may end up past its bound until the next append rotates or empties it. The last
 * test covers the format of a line, which makeLogLine builds apart from the file.
 */
#include "Tarnwick/Core/Basics/LogFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

// Gives 0 when stat fails, so a missing file cannot pass for one with mode 0600.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(LogFileTest, CreatesAPrivateFileAndAppends) {
    test::TempFolder dir;
    LogFile log(dir / "debug.log", 1024, LogFile::Overflow::rotate);
    EXPECT_TRUE(log.append("a\n"));
    EXPECT_TRUE(log.append("b\n"));
    EXPECT_EQ(dir.read("debug.log"), "a\nb\n");
    EXPECT_EQ(modeOf(dir / "debug.log"), 0600u);
}

TEST(LogFileTest, TightensALooseFileOfOurs) {
    test::TempFolder dir;
    dir.write("debug.log", "old\n", 0644);
    LogFile log(dir / "debug.log", 1024, LogFile::Overflow::rotate);
    EXPECT_TRUE(log.append("new\n"));
    EXPECT_EQ(dir.read("debug.log"), "old\nnew\n");
    EXPECT_EQ(modeOf(dir / "debug.log"), 0600u);
}

TEST(LogFileTest, ADeletedFileIsRecreatedByTheNextLine) {
    test::TempFolder dir;
    LogFile log(dir / "debug.log", 1024, LogFile::Overflow::rotate);
    ASSERT_TRUE(log.append("first\n"));
    // A descriptor opened earlier would stay valid after this, and lines written through it would
    // go to a file without a name. The log has to notice that the path is gone.
    ASSERT_EQ(::unlink((dir / "debug.log").c_str()), 0);
    EXPECT_TRUE(log.append("second\n"));
    EXPECT_EQ(dir.read("debug.log"), "second\n");
}

TEST(LogFileTest, APlantedSymlinkIsNotFollowed) {
    test::TempFolder dir;
    dir.write("target", "keep\n");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "debug.log").c_str()), 0);
    LogFile log(dir / "debug.log", 1024, LogFile::Overflow::rotate);
    EXPECT_FALSE(log.append("line\n"));
    EXPECT_EQ(dir.read("target"), "keep\n");
    // A link planted after the file was deleted is refused as well.
    test::TempFolder dir2;
    // This log has already written once, so the refusal must hold at later appends and not just at
    // the first opening.
    LogFile log2(dir2 / "debug.log", 1024, LogFile::Overflow::rotate);
    ASSERT_TRUE(log2.append("a\n"));
    ASSERT_EQ(::unlink((dir2 / "debug.log").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir2 / "debug.log").c_str()), 0);
    EXPECT_FALSE(log2.append("b\n"));
    EXPECT_EQ(dir.read("target"), "keep\n");
}

TEST(LogFileTest, RotationPastTheBoundKeepsOneOldFile) {
    test::TempFolder dir;
    LogFile log(dir / "debug.log", 10, LogFile::Overflow::rotate);
    ASSERT_TRUE(log.append("0123456789\n"));  // 11 bytes: over the bound
    ASSERT_TRUE(log.append("second\n"));      // moves the first aside
    EXPECT_EQ(dir.read("debug.log"), "second\n");
    EXPECT_EQ(dir.read("debug.log.1"), "0123456789\n");
    // The file holds 7 bytes, which is within 10, so these 11 are added to it. The next append
    // finds 18, and moving them aside overwrites the first old file.
    ASSERT_TRUE(log.append("third-line\n"));  // 18 bytes now
    ASSERT_TRUE(log.append("fourth\n"));      // replaces the old file
    EXPECT_EQ(dir.read("debug.log"), "fourth\n");
    EXPECT_EQ(dir.read("debug.log.1"), "second\nthird-line\n");
    EXPECT_EQ(modeOf(dir / "debug.log"), 0600u);
}

TEST(LogFileTest, EmptyingOverflowStartsOverAtOneLine) {
    test::TempFolder dir;
    LogFile log(dir / "quicklook.log", 8, LogFile::Overflow::empty);
    // 8 bytes are not over a bound of 8, so the "9" is still added. The append after it finds 9
    // and empties the file.
    ASSERT_TRUE(log.append("12345678"));  // exactly the bound stays
    ASSERT_TRUE(log.append("9"));
    EXPECT_EQ(dir.read("quicklook.log"), "123456789");
    ASSERT_TRUE(log.append("next\n"));  // one byte over: emptied first
    EXPECT_EQ(dir.read("quicklook.log"), "next\n");
    EXPECT_NE(::access((dir / "quicklook.log.1").c_str(), F_OK), 0);
}

TEST(LogFileTest, LinesCarryASecondsStampWithAFraction) {
    const std::string line = makeLogLine("hello\nworld");
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    const std::string stamp = line.substr(0, space);
    EXPECT_NE(stamp.find('.'), std::string::npos) << stamp;
    // 1.6e9 seconds after the epoch falls in 2020, so a count since boot would fail here.
    EXPECT_GT(std::stod(stamp), 1.6e9);
    // The newline inside the message is kept and one is added at the end, so a single call can
    // write several lines with one stamp.
    EXPECT_EQ(line.substr(space), " hello\nworld\n");
}

}  // namespace
}  // namespace tarnwick
