#pragma once
// The flat token list of a whole document. Each block is tokenized by itself;
// the tokens of every block text seen are kept (up to a bound), and a new
// version of the document re-tokenizes only the blocks around the edit.

#include <QStringView>
#include <optional>
#include <string>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"

namespace quillset {

struct MarkdownTokenizer {
    // Oldest block texts leave the block cache first beyond this many.
    static constexpr size_t blockCacheLimit = 4096;

    // Callable from any thread; no lock is held while parsing.
    static std::vector<MarkdownToken> parseTokensViaAST(QStringView text);
    static std::optional<QString> extractLanguage(const MarkdownToken& token, QStringView text);

    static std::vector<MarkdownToken> fullTokens(const std::vector<Block>& blocks, QStringView text);
    struct Incremental {
        std::vector<MarkdownToken> tokens;
        int64_t retok = 0;  // blocks tokenized again
    };
    static std::optional<Incremental> incrementalTokens(std::u16string_view oldChars,
                                                        const std::vector<MarkdownToken>& prevTokens,
                                                        std::u16string_view newChars, const std::vector<Block>& blocks,
                                                        QStringView text);
    // A block's tokens relative to its text.
    static std::vector<MarkdownToken> cachedBlockTokens(BlockKind kind, QStringView blockText);
    static bool isBlockCached(QStringView blockText);

    // What the last call of parseTokensViaAST() on this thread did: blocks
    // re-tokenized, or -1 for a full tokenization.
    static int64_t lastRetok();
};

}  // namespace quillset
