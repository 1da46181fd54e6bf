#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <thread>

#include "Quillset/Parse/BlockParser.h"
#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/Parse/MarkdownTokenizer.h"

using namespace quillset;

namespace {

// The three process-wide caches are shared by every caller: threads parsing
// related and unrelated texts at once must each get the result of a fresh
// parse of their own text.
TEST(QuillsetThreadsTest, EntryPointsFromSeveralThreads) {
    constexpr int threads = 4;
    std::vector<std::thread> pool;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t, &mismatches] {
            // Each thread builds its own strings: Qt's implicit sharing is not
            // what is under test.
            QString text = QString(u"# Thread %1\n\npara *one* and `code`\n\n- item\n\n"_qs).arg(t);
            for (int i = 0; i < 150; ++i) {
                text.insert(text.size() / 2, QChar(u"ab *_\n`$"[(i + t) % 8]));
                const std::vector<Block> blocks = BlockParser::parse(text);
                if (blocks != BlockParser::computeBlocks(text)) ++mismatches;
                const std::vector<MarkdownToken> tokens = MarkdownTokenizer::parseTokensViaAST(text);
                const std::vector<MarkdownToken> full =
                    MarkdownTokenizer::fullTokens(BlockParser::computeBlocks(text), text);
                if (tokens.size() != full.size()) ++mismatches;
                MarkdownDetection::isInsideCodeBlock(Range{int64_t(i % text.size()), 0}, text);
            }
        });
    }
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
