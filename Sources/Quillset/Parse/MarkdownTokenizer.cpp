/*
 * Turns a document into flat tokens and reuses earlier work at two levels: the last document
 * parsed, and a bounded cache keyed by block text. A parse splits the text into blocks, tries to
 * patch the last document's tokens, and otherwise builds the whole list. Both ways take their
 * tokens from the block cache, where ranges count from the block's start, and shift them to the
 * block's place. Each store is shared by all threads behind its own mutex.
 */
#include "Quillset/Parse/MarkdownTokenizer.h"

#include <QString>
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Quillset/Parse/BlockLevelTokenizer.h"
#include "Quillset/Parse/BlockParser.h"
#include "Quillset/Parse/DocumentAST.h"
#include "Quillset/Parse/TextLines.h"

namespace quillset {

namespace {

// Text and tokens are read and replaced together under the lock, so they always match. What they
// point to is const, so a reader copies the pointers and works on without the lock.
struct LastDocument {
    std::mutex lock;
    std::shared_ptr<const std::u16string> chars;
    std::shared_ptr<const std::vector<MarkdownToken>> tokens;
};

LastDocument& lastDocument() {
    static LastDocument d;
    return d;
}

// The queue holds the map's keys, oldest insert first, and the two must keep the same set of keys.
// A hit does not move a key back in the queue.
struct BlockCache {
    std::mutex lock;
    std::unordered_map<std::u16string, std::vector<MarkdownToken>> tokens;
    std::deque<std::u16string> order;
};

BlockCache& blockCache() {
    static BlockCache c;
    return c;
}

// Kept per thread, so a caller reads the count of its own latest parse; -1 means a full parse, or
// none yet.
thread_local int64_t lastRetokValue = -1;

std::u16string unitsOf(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

void shiftTokens(std::vector<MarkdownToken>& out, const std::vector<MarkdownToken>& tokens, int64_t by) {
    for (const MarkdownToken& t : tokens) out.push_back(t.moved(by));
}

}  // namespace

bool MarkdownTokenizer::isBlockCached(QStringView blockText) {
    std::lock_guard guard(blockCache().lock);
    return blockCache().tokens.count(unitsOf(blockText)) > 0;
}

// The key is the text alone; the kind matters only on a miss, where it picks the block tokenizer.
std::vector<MarkdownToken> MarkdownTokenizer::cachedBlockTokens(BlockKind kind, QStringView blockText) {
    std::u16string key = unitsOf(blockText);
    {
        std::lock_guard guard(blockCache().lock);
        auto it = blockCache().tokens.find(key);
        if (it != blockCache().tokens.end()) return it->second;
    }
    std::vector<MarkdownToken> result;
    switch (kind) {
        case BlockKind::heading: result = BlockLevelTokenizer::heading(blockText); break;
        case BlockKind::blockquote: result = BlockLevelTokenizer::blockquote(blockText); break;
        case BlockKind::fencedCode: result = BlockLevelTokenizer::codeBlock(blockText); break;
        case BlockKind::blockLatex: result = BlockLevelTokenizer::blockLatex(blockText); break;
        // Paragraphs, lists, thematic breaks and blank blocks land here along with tables.
        default: result = BlockLevelTokenizer::table(blockText); break;
    }
    // Fenced code gets no inline pass, so emphasis marks inside it produce no tokens.
    if (kind != BlockKind::fencedCode) {
        for (const InlineNode& node : InlineParser::parse(blockText)) InlineASTAdapter::append(node, result);
    }
    std::lock_guard guard(blockCache().lock);
    BlockCache& c = blockCache();
    // The lock is free during tokenizing, so another thread may have stored this text by now.
    // Queueing the key twice would let one eviction drop the map entry and leave a stale key
    // behind.
    if (c.tokens.count(key)) return result;
    if (c.order.size() >= blockCacheLimit) {
        c.tokens.erase(c.order.front());
        c.order.pop_front();
    }
    c.order.push_back(key);
    c.tokens.emplace(std::move(key), result);
    return result;
}

std::vector<MarkdownToken> MarkdownTokenizer::fullTokens(const std::vector<Block>& blocks, QStringView text) {
    std::vector<MarkdownToken> out;
    for (const Block& b : blocks) {
        shiftTokens(out, cachedBlockTokens(b.kind, text.sliced(b.range.loc, b.range.len)), b.range.loc);
    }
    return out;
}

// Keeps the old tokens outside the edit and rebuilds those of the blocks around it; an empty
// result sends the caller to a full parse. The blocks belong to the new text and prevTokens to the
// old one, so positions behind the edit differ by delta.
std::optional<MarkdownTokenizer::Incremental> MarkdownTokenizer::incrementalTokens(
    std::u16string_view oldChars, const std::vector<MarkdownToken>& prevTokens, std::u16string_view newChars,
    const std::vector<Block>& blocks, QStringView text) {
    const int64_t oldLen = oldChars.size(), newLen = newChars.size();
    if (oldLen == 0 || newLen == 0 || blocks.empty()) return std::nullopt;
    const int64_t delta = newLen - oldLen;
    const BlockParser::Affix affix = BlockParser::commonAffix(oldChars, newChars);
    const int64_t p = affix.prefix, s = affix.suffix;
    // Prefix and suffix bound the change: from "ab cd" to "ab xcd" they are 3 and 2, so the old
    // stretch is empty and the new one is 3 to 4. Both are checked, since removing a delimiter can
    // regroup blocks as much as adding one.
    if (BlockParser::hasBlockDelimiter(oldChars, p, oldLen - s) ||
        BlockParser::hasBlockDelimiter(newChars, p, newLen - s)) {
        return std::nullopt;
    }
    const int64_t count = blocks.size();
    // Blocks tile the text, so the dirty ones (end at or after P, start at or
    // before the changed end) form one run found by binary search.
    int64_t first =
        std::partition_point(blocks.begin(), blocks.end(), [&](const Block& b) { return b.range.end() < p; }) -
        blocks.begin();
    int64_t last =
        std::partition_point(blocks.begin(), blocks.end(), [&](const Block& b) { return b.range.loc <= newLen - s; }) -
        blocks.begin() - 1;
    if (first > last) {
        if (delta == 0) return Incremental{prevTokens, 0};
        return std::nullopt;
    }
    // A token that straddles an edge of the dirty run would be neither kept nor rebuilt, so the
    // run grows to cover it. The new edge may cut another token, hence the repeat; it ends because
    // the run only grows.
    for (bool changed = true; changed;) {
        changed = false;
        for (const MarkdownToken& t : prevTokens) {
            const int64_t a = t.range.loc, b = t.range.end();
            const int64_t firstLoc = blocks[first].range.loc;
            if (a < firstLoc && firstLoc < b) {
                int64_t k = first - 1;
                while (k > 0 && blocks[k].range.loc > a) --k;
                first = std::max<int64_t>(k, 0);
                changed = true;
            }
            // Taken back to old coordinates to compare with old tokens. The first block's start
            // needs no such step, as it lies within the common prefix.
            const int64_t lastEnd = blocks[last].range.end() - delta;
            if (last < count - 1 && a < lastEnd && lastEnd < b) {
                int64_t k = last + 1;
                while (k < count - 1 && blocks[k].range.end() - delta < b) ++k;
                last = k;
                changed = true;
            }
        }
    }
    Incremental r;
    const int64_t firstLoc = blocks[first].range.loc;
    const int64_t tailFrom = blocks[last].range.end() - delta;
    // The list is put together in three parts: old tokens before the run, fresh ones for the run,
    // and old ones behind it.
    for (const MarkdownToken& t : prevTokens)
        if (t.range.end() <= firstLoc) r.tokens.push_back(t);
    for (int64_t i = first; i <= last; ++i) {
        const Block& b = blocks[i];
        shiftTokens(r.tokens, cachedBlockTokens(b.kind, text.sliced(b.range.loc, b.range.len)), b.range.loc);
    }
    // With one character inserted, an old token at 20 behind the run moves to 21.
    for (const MarkdownToken& t : prevTokens)
        if (t.range.loc >= tailFrom) r.tokens.push_back(t.moved(delta));
    r.retok = last - first + 1;
    return r;
}

std::vector<MarkdownToken> MarkdownTokenizer::parseTokensViaAST(QStringView text) {
    auto chars = std::make_shared<const std::u16string>(unitsOf(text));
    const std::vector<Block> blocks = BlockParser::parse(text);
    std::shared_ptr<const std::u16string> cachedChars;
    std::shared_ptr<const std::vector<MarkdownToken>> cachedTokens;
    {
        std::lock_guard guard(lastDocument().lock);
        cachedChars = lastDocument().chars;
        cachedTokens = lastDocument().tokens;
    }
    std::optional<Incremental> inc;
    if (cachedChars && cachedTokens) inc = incrementalTokens(*cachedChars, *cachedTokens, *chars, blocks, text);
    std::vector<MarkdownToken> tokens;
    if (inc) {
        tokens = std::move(inc->tokens);
        lastRetokValue = inc->retok;
    } else {
        tokens = fullTokens(blocks, text);
        lastRetokValue = -1;
    }
    {
        // Parses on several threads may overlap, and the last to finish is remembered. Any stored
        // pair can serve as a base, because the next parse compares the texts itself.
        std::lock_guard guard(lastDocument().lock);
        lastDocument().chars = std::move(chars);
        lastDocument().tokens = std::make_shared<const std::vector<MarkdownToken>>(tokens);
    }
    return tokens;
}

int64_t MarkdownTokenizer::lastRetok() { return lastRetokValue; }

std::optional<QString> MarkdownTokenizer::extractLanguage(const MarkdownToken& token, QStringView text) {
    if (token.kind != MarkdownTokenKind::codeBlock || token.markerRanges.empty()) return std::nullopt;
    const Range marker = token.markerRanges[0];
    // The opening marker is read as three fence characters, the language and one closing
    // character. "```cpp\n" has length 7, which leaves 3 for "cpp"; at 4 or less there is no room
    // for a name.
    if (marker.len <= 4) return std::nullopt;
    const Range rest{marker.loc + 3, marker.len - 4};
    if (rest.loc < 0 || rest.end() > text.size()) return std::nullopt;
    const QStringView word = TextLines::trimmed(text.sliced(rest.loc, rest.len));
    if (word.isEmpty()) return std::nullopt;
    return word.toString();
}

}  // namespace quillset
