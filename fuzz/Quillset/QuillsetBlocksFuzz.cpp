// Blocks tile any text, and every token lies inside it.
#include "FuzzText.h"
#include "Quillset/Parse/BlockParser.h"
#include "Quillset/Parse/MarkdownTokenizer.h"

using namespace quillset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::textOf(data, size);
    const std::vector<Block> blocks = BlockParser::computeBlocks(text);
    int64_t at = 0;
    for (const Block& b : blocks) {
        // Each block must start where the last one ended, so gaps, overlaps and empty blocks fail:
        // lengths 3 and 4 need starts 0 and 3 and leave at = 7.
        fuzz::check(b.range.loc == at && b.range.len > 0);
        at = b.range.end();
    }
    // Catches an uncovered tail; for empty text it passes only when there are no blocks.
    fuzz::check(at == text.size());
    fuzz::check(BlockParser::parse(text) == blocks);
    for (const MarkdownToken& t : MarkdownTokenizer::parseTokensViaAST(text)) {
        fuzz::check(t.range.loc >= 0 && t.range.len >= 0 && t.range.end() <= text.size());
        fuzz::check(t.contentRange.within(t.range));
        for (const Range& m : t.markerRanges) fuzz::check(m.within(t.range));
    }
    return 0;
}
