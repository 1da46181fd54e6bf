// Incremental parsing equals full parsing: the input is a start text and edits
// separated by 0xFF bytes; each edit is two bytes of location, one of length
// to delete, then the text to insert. After every edit the cached entry points
// must give the blocks and tokens of a fresh parse.
#include "FuzzText.h"
#include "Quillset/Parse/BlockParser.h"
#include "Quillset/Parse/MarkdownTokenizer.h"

using namespace quillset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::pair<const uint8_t*, size_t>> chunks;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            chunks.push_back({data + start, i - start});
            start = i + 1;
        }
    }
    QString text = fuzz::textOf(chunks[0].first, chunks[0].second);
    BlockParser::parse(text);
    MarkdownTokenizer::parseTokensViaAST(text);
    for (size_t c = 1; c < chunks.size() && c < 64; ++c) {
        const auto [p, n] = chunks[c];
        if (n < 3) continue;
        const int64_t loc = ((p[0] << 8) | p[1]) % (text.size() + 1);
        const int64_t len = std::min<int64_t>(p[2] % 8, text.size() - loc);
        text.replace(loc, len, fuzz::textOf(p + 3, n - 3));
        const std::vector<Block> full = BlockParser::computeBlocks(text);
        fuzz::check(BlockParser::parse(text) == full);
        fuzz::check(
            fuzz::sameTokens(MarkdownTokenizer::parseTokensViaAST(text), MarkdownTokenizer::fullTokens(full, text)));
    }
    return 0;
}
