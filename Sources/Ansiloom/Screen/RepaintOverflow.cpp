// Repaint-overflow de-duplication: a full-screen program on the normal screen
// that answers a resize by repainting everything from the top pushes the top
// of its new rendering into the scrollback, right below the copy the
// scrollback already holds. The hooks recognise that repaint in the stream
// (sync frame, home, EL 2 on every row stepping down with CUD, drawing, frame
// end); at the frame end the older copy is found and deleted.

#include <algorithm>
#include <array>

#include "Ansiloom/Screen/Buffer.h"
#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

namespace {

using Kind = Buffer::RepaintOverflow::Kind;
using R = Buffer::RepaintOverflow;

// Blocks shorter than this are too common to identify a rendering.
constexpr std::size_t minBlockChars = 12;
// A shared start this long makes two blocks the same paragraph.
constexpr int minCommonPrefix = 16;
// How far the searches look; they run once per recognised frame.
constexpr int renderStartSearchDepth = 4000;
// Counts lines walked upwards from the new rendering. Stopping here is not the same as reaching a
// blank line, so a short match is then refused.
constexpr int prefixWalkLimit = 400;
// Also fixes how far up the TextCache reaches. The block search goes no higher than that, and
// prefixWalkLimit must stay below it, or an index would fall before the cache's first line.
constexpr int blockSearchDepth = 4000;

constexpr std::array<char32_t, 14> boxChars = {0x2502, 0x2500, 0x253C, 0x251C, 0x2524, 0x250C, 0x2510,
                                               0x2514, 0x2518, 0x252C, 0x2534, 0x2551, 0x2550, 0x256C};

bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// maxChars counts code points, not bytes, so a trace excerpt is never cut inside a character.
std::string utf8(std::u32string_view s, std::size_t maxChars = std::u32string_view::npos) {
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < maxChars; ++i) appendUtf8(out, s[i]);
    return out;
}

bool startsWith(std::u32string_view s, std::u32string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::u32string_view s, std::u32string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Compares the characters regardless of order, but with their counts: "abca" equals "aabc", while
// "abc" does not.
bool sameCharacters(std::u32string_view s, std::u32string_view t) {
    if (s.size() != t.size()) return false;
    std::u32string a(s), b(t);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// The frame may still fail to be a repaint. Kind::repainting is left out, so once every row has
// been swept neither a disarm nor other sequences call off the de-duplication.
bool pendingFrame(const R& state) { return state.kind == Kind::candidate || state.kind == Kind::sweeping; }

// The number of parameters must agree too: {0, 0} is not {0}, so callers list each form they
// accept.
bool parametersAre(std::span<const std::int64_t> pars, std::initializer_list<std::int64_t> expected) {
    return std::equal(pars.begin(), pars.end(), expected.begin(), expected.end());
}

// Normalised texts of the lines a de-duplication looks at, made once.
class TextCache {
public:
    // Callers pass ring indexes, and slot 0 stands for line from. The texts are stale once lines
    // move in the ring, so everything needed from them must be read before the splice.
    TextCache(CircularBufferLineList& ring, int from) : ring_(ring), from_(from) {
        texts_.resize(static_cast<std::size_t>(std::max(ring.count() - from, 0)));
    }
    const std::u32string& operator[](int index) {
        auto& slot = texts_[static_cast<std::size_t>(index - from_)];
        if (!slot) slot = Buffer::repaintNormalizedText(ring_[index]);
        return *slot;
    }
    bool empty(int index) { return (*this)[index].empty(); }

    // From line a, the text of consecutive non-empty lines below b, and the
    // first index not taken.
    std::pair<std::u32string, int> block(int a, int b) {
        // Lines are joined with nothing between them, so a paragraph wrapped at another width
        // gives the same text. An empty line at a returns empty text and a itself.
        std::u32string text;
        int i = a;
        for (; i < b && !empty(i); ++i) text += (*this)[i];
        return {std::move(text), i};
    }
    // Returns a itself when that line has text; given the end index of a block, it skips the blank
    // lines to the next one.
    std::optional<int> nextBlockStart(int a, int b) {
        for (int i = a; i < b; ++i)
            if (!empty(i)) return i;
        return std::nullopt;
    }

private:
    CircularBufferLineList& ring_;
    int from_;
    std::vector<std::optional<std::u32string>> texts_;
};

}  // namespace

// Reduces a line to what survives a redraw at another width. Cells reading "+ ab cd" give "abcd":
// spaces go first, then a single leading sign. A line of only blanks and box characters becomes
// empty and so separates blocks.
std::u32string Buffer::repaintNormalizedText(const BufferLine& line) {
    std::u32string out;
    const int n = std::min(line.getTrimmedLength(), line.count());
    for (int i = 0; i < n; ++i) {
        const std::int32_t code = line[i].code();
        const char32_t c = isUnicodeScalar(code) ? static_cast<char32_t>(code) : U' ';
        // The rest of the line is dropped, so text cut short here is compared only by what
        // precedes the cut.
        if (c == 0x2026) break;
        if (c == 0 || isWhitespace(c)) continue;
        if (std::find(boxChars.begin(), boxChars.end(), c) != boxChars.end()) continue;
        out += c;
    }
    if (!out.empty() && (out[0] == U'+' || out[0] == U'-')) out.erase(0, 1);
    return out;
}

int Buffer::repaintCommonPrefix(std::u32string_view s, std::u32string_view t) {
    const auto mismatch = std::mismatch(s.begin(), s.end(), t.begin(), t.end());
    return static_cast<int>(mismatch.first - s.begin());
}

bool Buffer::repaintBlocksMatch(std::u32string_view s, std::u32string_view t) {
    if (s.size() < minBlockChars || t.size() < minBlockChars) return false;
    if (sameCharacters(s, t)) return true;
    // One text may be the tail of the other, as when the first lines of a block are missing from
    // one copy.
    if (endsWith(s, t) || endsWith(t, s)) return true;
    return repaintCommonPrefix(s, t) >= minCommonPrefix;
}

// Tests whether t has every character of s at least as often, in any order: "aab" is contained in
// "abca" but not in "abcd". std::includes needs both sides sorted.
bool Buffer::repaintCharsContained(std::u32string_view s, std::u32string_view t) {
    if (t.size() < s.size()) return false;
    std::u32string a(s), b(t);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

// --- transitions

void Buffer::armRepaintOverflow(bool frameOpen, double deadline) {
    if (!hasScrollback_) {
        setRepaintOverflow(R::off());
        return;
    }
    // A frame already open at arming began before the watch, so its flag keeps noteRepaintSweepEL2
    // from reacting and its end merely clears the flag.
    setRepaintOverflow(R::armed(frameOpen));
    repaintDeadline = deadline;
    repaintRenderStart.reset();
    repaintTraceAppend(std::string("armed frameOpen=") + (frameOpen ? "true" : "false") +
                       " yBase=" + std::to_string(yBase_) + " cols=" + std::to_string(cols_));
}

void Buffer::repaintOverflowDisarm() {
    // An armed state with an open frame is left alone. A pending frame is only skipped, and its
    // end arms the watch again.
    const R& s = repaintOverflow_;
    if (s.kind == Kind::armed && !s.flag)
        setRepaintOverflow(R::off());
    else if (pendingFrame(s))
        setRepaintOverflow(R::skippingFrame());
}

void Buffer::repaintOverflowNoteNonCSISequence() {
    if (pendingFrame(repaintOverflow_)) setRepaintOverflow(R::skippingFrame());
}

void Buffer::repaintOverflowObserveFrameCSI(std::uint8_t code, std::span<const std::int64_t> pars,
                                            std::string_view collect) {
    // Expects a candidate or sweeping state: just sweeping is tested, and whatever else arrives is
    // handled as a candidate.
    const R s = repaintOverflow_;
    if (s.kind == Kind::sweeping) {
        const bool erase = collect.empty() && code == 'K' && parametersAre(pars, {2});
        const bool stepDown =
            collect.empty() && code == 'B' && (parametersAre(pars, {0}) || parametersAre(pars, {1}));
        if (!erase && !stepDown) setRepaintOverflow(R::skippingFrame());
        return;
    }
    // These modes may change before the sweep without spoiling the frame. During the sweep the
    // branch above has already returned, so the same sequence ends the match.
    const bool toggle =
        collect == "?" && (code == 'h' || code == 'l') && !pars.empty() &&
        std::all_of(pars.begin(), pars.end(), [](std::int64_t p) { return p == 2026 || p == 25; });
    if (toggle) return;
    if (!collect.empty()) return setRepaintOverflow(R::skippingFrame());
    switch (code) {
        case 'H':
        case 'f': {
            const bool home = parametersAre(pars, {0}) || parametersAre(pars, {1}) ||
                              parametersAre(pars, {0, 0}) || parametersAre(pars, {1, 1});
            return setRepaintOverflow(home ? R::candidate(true) : R::skippingFrame());
        }
        // Cursor steps and attributes are let through, because noteRepaintSweepEL2 checks the row
        // itself when the first erase comes.
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'm':
            return;
        case 'K':
            // The erase itself is reported as a sweep step.
            if (s.flag && parametersAre(pars, {2})) return;
            return setRepaintOverflow(R::skippingFrame());
        default:
            return setRepaintOverflow(R::skippingFrame());
    }
}

// Takes one erased row per call and demands them in order. With 3 rows, row 0 gives sweeping(1),
// row 1 sweeping(2), and row 2 repainting; a repeated or skipped row drops the frame.
void Buffer::noteRepaintSweepEL2(int y, int rows, bool sync, bool fullRegion) {
    const R s = repaintOverflow_;
    switch (s.kind) {
        case Kind::armed:
            if (!s.flag) setRepaintOverflow(R::off());
            return;
        case Kind::candidate:
            if (s.flag && sync && fullRegion && y == 0) {
                // Remembered now, while the line is still at the top of the screen; the drawing
                // that follows may scroll it away. The absolute row later tells whether it is
                // still in the ring.
                if (yBase_ < lines_->count())
                    repaintRenderStart = RenderStart{.renderID = lines_->lineAt(yBase_)->renderID(),
                                                     .absoluteRow = linesTop + yBase_};
                else
                    repaintRenderStart.reset();
                setRepaintOverflow(rows < 2 ? R::repainting() : R::sweeping(1));
            } else {
                setRepaintOverflow(R::skippingFrame());
            }
            return;
        case Kind::sweeping:
            if (sync && fullRegion && y == s.next)
                setRepaintOverflow(s.next + 1 >= rows ? R::repainting() : R::sweeping(s.next + 1));
            else
                setRepaintOverflow(R::skippingFrame());
            return;
        case Kind::off:
        case Kind::repainting:
        case Kind::skippingFrame:
            return;
    }
}

void Buffer::repaintOverflowFrameBegan(double now) {
    const R& s = repaintOverflow_;
    if (s.kind != Kind::armed || s.flag) return;
    // now and the deadline must come from the same clock. A frame that begins too late ends the
    // watch until the next arming.
    setRepaintOverflow(now <= repaintDeadline ? R::candidate(false) : R::off());
}

bool Buffer::repaintOverflowFrameEnded() {
    const R s = repaintOverflow_;
    switch (s.kind) {
        case Kind::armed:
            if (s.flag) setRepaintOverflow(R::armed(false));
            return false;
        case Kind::candidate:
        case Kind::sweeping:
        case Kind::skippingFrame:
            // A frame that did not qualify leaves the watch on, so a later one may still match
            // before the deadline.
            setRepaintOverflow(R::armed(false));
            return false;
        case Kind::repainting: {
            // One attempt per arming: the state goes to off whether or not anything was deleted.
            const bool deleted = dedupeRepaint();
            setRepaintOverflow(R::off());
            return deleted;
        }
        case Kind::off:
            return false;
    }
    return false;
}

// --- the de-duplication

bool Buffer::dedupeRepaint() {
    // Works in stages: find line u where the new rendering starts, take its first block fp, find
    // line x where the older copy starts, then delete x up to but not including u. Any doubt on
    // the way leaves the ring as it was.
    const std::optional<RenderStart> start = repaintRenderStart;
    repaintRenderStart.reset();
    if (!start) {
        repaintTraceAppend("dedupe skipped: no render start");
        return false;
    }
    // The splice below calls neither image hook, so removing such lines would leave this count
    // unchanged.
    if (linesWithImagesCount_ > 0) {
        repaintTraceAppend("dedupe skipped: images");
        return false;
    }
    auto& ring = *lines_;
    const int count = ring.count();
    int u = -1;
    // Once the render start has left the top of the ring, its identity may
    // belong to the same line object recycled at the bottom.
    if (linesTop <= start->absoluteRow) {
        for (int i = std::min(yBase_ + rows_, count) - 1; i >= std::max(0, yBase_ - renderStartSearchDepth);
             --i) {
            if (ring.lineAt(i)->renderID() == start->renderID) {
                u = i;
                break;
            }
        }
    }
    // A match below the top screen line is refused. u equal to yBase_ is accepted: none of the new
    // rendering has scrolled off.
    if (u < 0 || u > yBase_) {
        repaintTraceAppend("dedupe skipped: render start not found");
        return false;
    }
    const int rendered = count - u;
    TextCache text(ring, std::max(0, u - blockSearchDepth));

    const std::optional<int> first = text.nextBlockStart(u, count);
    if (!first) {
        repaintTraceAppend("dedupe skipped: empty render");
        return false;
    }
    const auto [fp, firstEnd] = text.block(*first, count);
    std::optional<std::u32string> second;
    if (auto next = text.nextBlockStart(firstEnd, count)) second = text.block(*next, count).first;

    const std::string j = std::to_string(u);
    if (fp.size() < minBlockChars) {
        repaintTraceAppend("dedupe skipped: first block too short j=" + j + " fp=" + utf8(fp));
        return false;
    }

    // The old copy directly above: lines that, read upwards, begin fp.
    std::optional<int> x;
    std::string kind;
    {
        std::u32string accumulated;
        std::optional<int> walkX;
        std::size_t matched = 0;
        bool wholeBlock = false;
        // Prepends lines while walking up and remembers the highest one where the joined text
        // begins fp. With fp "abcdef" and the lines "ab", "cd" above u, "cd" fails but "abcd"
        // matches, so a failure does not stop the walk.
        for (int i = u - 1, steps = 0;; --i, ++steps) {
            if (i < 0) {
                wholeBlock = true;
                break;
            }
            if (steps == prefixWalkLimit) break;
            const std::u32string& t = text[i];
            if (t.empty()) {
                wholeBlock = true;
                break;
            }
            accumulated.insert(0, t);
            if (accumulated.size() > fp.size()) break;
            if (startsWith(fp, accumulated)) {
                walkX = i;
                matched = accumulated.size();
            }
        }
        // A match shorter than minBlockChars counts only if the walk ended at a blank line or the
        // top of the ring.
        if (walkX && (matched >= minBlockChars || wholeBlock)) {
            x = walkX;
            kind = "A";
        }
    }

    if (!x) {
        // Goes upwards, so the copy nearest to u wins. n may also stand inside a block; the
        // candidate is then just the part from n down.
        for (int n = u - 1; u > 0 && n >= u - std::min(u, blockSearchDepth); --n) {
            if (text.empty(n)) continue;
            const auto [candidate, candidateEnd] = text.block(n, u);
            if (candidate.size() < minBlockChars) continue;
            std::string k;
            // Tests run from strict to loose. The two prefix tests need an equal first character,
            // so the check between them and the first test saves building nothing but a
            // comparison.
            if (sameCharacters(candidate, fp))
                k = "B=";
            else if (text[n][0] != fp[0])
                continue;
            else if (startsWith(fp, candidate))
                k = "B~";
            else if (repaintCommonPrefix(candidate, fp) >= minCommonPrefix)
                k = "B<";
            else
                continue;
            // When both renderings have a further block, those must match as well; when either has
            // none, the first block decides alone.
            if (auto nextOld = text.nextBlockStart(candidateEnd, u); nextOld && second) {
                if (!repaintBlocksMatch(*second, text.block(*nextOld, u).first)) continue;
                k += "2";
            }
            x = n;
            kind = k;
            break;
        }
        if (!x) {
            repaintTraceAppend("dedupe: old rendering not found j=" + j + " fp=" + utf8(fp, 40));
            return false;
        }

        // The old copy's last block must reappear in the new rendering.
        std::optional<int> d;
        for (int i = u - 1; i >= *x; --i) {
            if (!text.empty(i)) {
                d = i;
                break;
            }
        }
        if (d) {
            // Walks back from the last line with text to where its block starts, but never above
            // x, so the tail stays inside the region to be deleted.
            int g = *d;
            while (g > *x && !text.empty(g - 1)) --g;
            std::u32string tail;
            for (int i = g; i <= *d; ++i) tail += text[i];
            if (tail.size() >= minBlockChars) {
                bool covered = false;
                for (std::optional<int> b = first; b && !covered;) {
                    const auto [blockText, blockEnd] = text.block(*b, count);
                    // The loosest test ignores order, and a long text contains the characters of
                    // almost any short one, hence the size limit: a tail of 20 characters is tried
                    // against blocks of at most 100.
                    covered =
                        startsWith(tail, blockText) || startsWith(blockText, tail) ||
                        repaintBlocksMatch(tail, blockText) ||
                        (blockText.size() <= 3 * tail.size() + 40 && repaintCharsContained(tail, blockText));
                    b = text.nextBlockStart(blockEnd, count);
                }
                // The old copy ends in text the new rendering does not show, so deleting it would
                // lose that text.
                if (!covered) {
                    repaintTraceAppend("dedupe skipped: tail not covered (" + kind +
                                       ") x=" + std::to_string(*x) + " j=" + j + " last=" + utf8(tail, 30));
                    return false;
                }
            }
        }
    }

    const int deleteCount = u - *x;
    // Guards against a match far up that would take unrelated history along: a rendering of 30
    // lines allows at most 140 deleted lines.
    if (deleteCount > 4 * rendered + 20) {
        repaintTraceAppend("dedupe skipped: region " + std::to_string(deleteCount) + " lines vs render " +
                           std::to_string(rendered) + " lines (" + kind + ") x=" + std::to_string(*x) +
                           " j=" + j);
        return false;
    }

    // Read before the splice, after which the cached indexes no longer fit the ring.
    const std::string deleted = utf8(text.block(*x, u).first, 24);
    ring.splice(*x, deleteCount, {}, {});
    // The deleted lines all lie above yBase_, so it drops by their full number. With x 100 and 50
    // lines deleted, a view at 180 moves to 130, one at 120 lands on 100, and one at 90 stays.
    yBase_ -= deleteCount;
    if (yDisp_ >= *x) yDisp_ = std::max(*x, yDisp_ - deleteCount);
    std::string line = "deduped(" + kind + ") x=" + std::to_string(*x) +
                       " count=" + std::to_string(deleteCount) + " j=" + j +
                       " rendered=" + std::to_string(rendered) + " yBase\u2192" + std::to_string(yBase_) +
                       " del=" + deleted + " fp=" + utf8(fp, 40);
    // The match is fuzzy and the lines are gone for good: leave a record.
    TARNWICK_LOG(LogCategory::buffer, "repaint overflow: ", line);
    repaintTraceAppend(std::move(line));
    return true;
}

}  // namespace ansiloom
