/*
 * Checks a reader that hands out only complete lines of a growing log and keeps its position
 * between calls. The fixture holds one reader and one file, so successive reads continue from the
 * stored offset until the file shrinks or is replaced. Oversized records are either shortened by
 * emptying their image strings or skipped and counted.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/BoundedJSONLReader.h"
#include "TestProcesses.h"

namespace tarnwick {
namespace {

constexpr std::size_t tenMiB = 10 * 1024 * 1024;

class BoundedJSONLReaderTest : public ::testing::Test {
protected:
    void write(const std::string& content) { path_ = dir_.write("log.jsonl", content); }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next read.
    void append(const std::string& content) { std::ofstream(path_, std::ios::app | std::ios::binary) << content; }
    std::string read() {
        auto result = reader_.read(path_);
        // EXPECT is used because ASSERT returns without a value and cannot be used in a function
        // that returns a string.
        EXPECT_TRUE(result) << result.error().detail;
        return result ? *result : std::string();
    }
    // Reads until nothing more comes (a large file takes several calls).
    std::string drain() {
        std::string all;
        for (int i = 0; i < 16; ++i) {
            auto before = reader_.offset;
            all += read();
            // The offset decides, not the text, because a call may move through a huge record and
            // return nothing yet. The loop bound stops a reader that never settles.
            if (reader_.offset == before)
                break;
        }
        return all;
    }

    test::TempFolder dir_;
    std::string path_;
    BoundedJSONLReader reader_;
};

TEST_F(BoundedJSONLReaderTest, PartialLastLineWaitsForItsEnd) {
    write("{\"a\":1}\n{\"b\":");
    EXPECT_EQ(read(), "{\"a\":1}\n");
    // The first line is seven characters and a newline, so the offset stays at the start of the
    // unfinished line.
    EXPECT_EQ(reader_.offset, 8u);
    EXPECT_EQ(read(), "");
    append("2}\n");
    EXPECT_EQ(read(), "{\"b\":2}\n");
}

TEST_F(BoundedJSONLReaderTest, TruncatedFileIsReadAgain) {
    write("{\"a\":1}\n{\"b\":2}\n");
    EXPECT_EQ(read(), "{\"a\":1}\n{\"b\":2}\n");
    // The file is now 8 bytes long, less than the stored offset of 16, which reveals the
    // truncation.
    write("{\"c\":3}\n");
    EXPECT_EQ(read(), "{\"c\":3}\n");
}

TEST_F(BoundedJSONLReaderTest, ReplacedFileOfGreaterSizeIsReadFromItsStart) {
    write("{\"a\":1}\n");
    EXPECT_EQ(read(), "{\"a\":1}\n");
    // Renamed over the old one, larger: the old offset means nothing here.
    auto replacement = dir_.write("next.jsonl", "{\"new\":1}\n{\"new\":2}\n");
    std::filesystem::rename(replacement, path_);
    EXPECT_EQ(read(), "{\"new\":1}\n{\"new\":2}\n");
}

TEST_F(BoundedJSONLReaderTest, HugeImageRecordComesBackCompacted) {
    std::string image = "data:image/png;base64," + std::string(tenMiB, 'A');
    write("{\"first\":1}\n{\"type\":\"x\",\"img\":\"" + image + "\",\"quote\":\"a\\\"b\",\"n\":2}\n{\"last\":3}\n");
    EXPECT_EQ(drain(), "{\"first\":1}\n{\"type\":\"x\",\"img\":\"\",\"quote\":\"a\\\"b\",\"n\":2}\n{\"last\":3}\n");
    EXPECT_EQ(reader_.compactedLines, 1);
    EXPECT_EQ(reader_.skippedLines, 0);
}

TEST_F(BoundedJSONLReaderTest, EscapedQuoteInsideAnImageStringDoesNotEndIt) {
    // The file holds a backslash and a quote between the two halves. Ending the string there would
    // leave the B half in the output.
    std::string image = "data:image/png;base64," + std::string(5 * 1024 * 1024, 'A') + "\\\"" +
                        std::string(5 * 1024 * 1024, 'B');
    write("{\"img\":\"" + image + "\"}\n");
    EXPECT_EQ(drain(), "{\"img\":\"\"}\n");
    EXPECT_EQ(reader_.compactedLines, 1);
}

TEST_F(BoundedJSONLReaderTest, HugePlainRecordIsSkippedAndCounted) {
    write("{\"text\":\"" + std::string(tenMiB, 'x') + "\"}\n{\"after\":1}\n");
    EXPECT_EQ(drain(), "{\"after\":1}\n");
    EXPECT_EQ(reader_.skippedLines, 1);
    EXPECT_EQ(reader_.compactedLines, 0);
}

TEST_F(BoundedJSONLReaderTest, ImagePrefixLaterInAStringIsKept) {
    // Only a string that begins with the image prefix is emptied.
    std::string big = std::string(tenMiB, 'x');
    write("{\"t\":\"see data:image/png" + big + "\"}\n{\"after\":1}\n");
    EXPECT_EQ(drain(), "{\"after\":1}\n");
    EXPECT_EQ(reader_.skippedLines, 1);  // nothing was elided, so it stays too long
}

TEST_F(BoundedJSONLReaderTest, StartingMidLineDropsTheCutLineUncounted) {
    write("{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n");
    // Offset 3 lies inside the first line, while offset 8, used below, is the first byte after its
    // newline.
    reader_ = BoundedJSONLReader::startingAt(path_, 3);
    EXPECT_TRUE(reader_.discardingLine);
    EXPECT_EQ(read(), "{\"b\":2}\n{\"c\":3}\n");
    EXPECT_EQ(reader_.skippedLines, 0);
    auto atLineStart = BoundedJSONLReader::startingAt(path_, 8);
    EXPECT_FALSE(atLineStart.discardingLine);
}

TEST_F(BoundedJSONLReaderTest, MissingFileIsAnError) {
    path_ = dir_ / "missing";
    auto result = reader_.read(path_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ENOENT);
}

TEST(ImageElidingLineTest, KeepsStructureAndStopsAtItsLimit) {
    ImageElidingLine line;
    // The second string ends one step into the prefix, so characters held back while matching must
    // still come out.
    line.append(R"({"a":"data:image/x","b":"data:imag","c":"x data:image"})");
    EXPECT_EQ(line.bytes(), R"({"a":"","b":"data:imag","c":"x data:image"})");
    EXPECT_FALSE(line.inString());
    ImageElidingLine full;
    // Reaching the limit exactly already counts as overflow, and the collected bytes are dropped.
    full.append(std::string(BoundedJSONLReader::maxReadBytes, 'x'));
    EXPECT_TRUE(full.overflow());
    EXPECT_TRUE(full.bytes().empty());
}

}  // namespace
}  // namespace tarnwick
