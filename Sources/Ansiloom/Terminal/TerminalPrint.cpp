// Printing, the grapheme table, the line-oriented controls and the character
// sets of Terminal.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <endian.h>

#include "Ansiloom/Unicode/CharacterWidth.h"
#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace ansiloom {

namespace {

constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t textPresentation = 0xFE0E;
constexpr char32_t emojiPresentation = 0xFE0F;

bool isRegionalIndicator(char32_t s) { return UnicodeUtil::isRegionalIndicator(s); }

std::string boolText(bool b) { return b ? "true" : "false"; }

// Printable ASCII, the bytes a run of text inside non-ASCII text can go
// through Buffer::insertAsciiRun with.
bool isPrintableAscii(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

// The first of the two cluster cache slots a pair may sit in.
std::size_t clusterCacheIndex(std::int32_t targetCode, char32_t s, std::size_t slots) {
    const std::uint32_t hash =
        (static_cast<std::uint32_t>(targetCode) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(s) * 0x85EBCA77u);
    return ((hash >> 16) % (slots / 2)) * 2;
}

}  // namespace

inline const Terminal::ClusterJoin* Terminal::cachedJoin(const ClusterCacheSlot* cache, std::int32_t targetCode,
                                                         char32_t s) {
    const ClusterCacheSlot* pair = cache + clusterCacheIndex(targetCode, s, clusterCacheSlots);
    for (int k = 0; k < 2; ++k)
        if (pair[k].targetCode == targetCode && pair[k].scalar == s) return &pair[k].join;
    return nullptr;
}

namespace {

// How to read a sequence by its lead byte: the marker bits its bytes must
// carry, the lead's payload in place, the shift that drops the bytes after a
// shorter sequence, and the second byte's range (which rules out overlong
// forms, surrogates and values past U+10FFFF, as UnicodeUtil::first does).
struct LeadForm {
    std::uint32_t mask = 0, value = 1;  // bytes that start no sequence fail the marker test
    std::uint32_t leadPayload = 0;      // as the top bits of a 4-byte sequence's 21
    std::uint8_t shift = 0, length = 0, secondLow = 0, secondSpan = 0;
};

constexpr std::array<LeadForm, 256> leadForms = [] {
    std::array<LeadForm, 256> forms{};
    auto set = [&](int from, int to, LeadForm form) {
        const std::uint32_t leadBits = form.leadPayload;
        for (int b = from; b <= to; ++b) {
            form.leadPayload = (static_cast<std::uint32_t>(b) & leadBits) << 18;
            forms[static_cast<std::size_t>(b)] = form;
        }
    };
    constexpr std::uint32_t two = 0xC0E0, three = 0xC0C0F0, four = 0xC0C0C0F8;
    set(0xC2, 0xDF, {two, 0x80C0, 0x1F, 12, 2, 0x80, 0x3F});
    set(0xE0, 0xE0, {three, 0x8080E0, 0x0F, 6, 3, 0xA0, 0x1F});
    set(0xE1, 0xEC, {three, 0x8080E0, 0x0F, 6, 3, 0x80, 0x3F});
    set(0xED, 0xED, {three, 0x8080E0, 0x0F, 6, 3, 0x80, 0x1F});
    set(0xEE, 0xEF, {three, 0x8080E0, 0x0F, 6, 3, 0x80, 0x3F});
    set(0xF0, 0xF0, {four, 0x808080F0, 0x07, 0, 4, 0x90, 0x2F});
    set(0xF1, 0xF3, {four, 0x808080F0, 0x07, 0, 4, 0x80, 0x3F});
    set(0xF4, 0xF4, {four, 0x808080F0, 0x07, 0, 4, 0x80, 0x0F});
    return forms;
}();

// The well-formed UTF-8 sequence at p, whose four bytes are readable: its
// length, or 0 for anything else (an incomplete or malformed sequence, or
// ASCII), which the caller decodes the careful way. The same scalars as
// decodeUtf8, read from one word and a table by lead byte in place of a
// branch per length: mixed text would mispredict them.
[[gnu::always_inline]] inline std::size_t decodeWellFormed(const std::uint8_t* p, char32_t& s) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    w = le32toh(w);
    const LeadForm& f = leadForms[p[0]];
    // The four bytes' payloads as if all were a 4-byte sequence; shorter
    // ones shift out the bytes after them.
    const std::uint32_t all = f.leadPayload | ((w & 0x3F00u) << 4) | ((w >> 10) & 0xFC0u) | ((w >> 24) & 0x3Fu);
    s = all >> f.shift;
    const std::uint32_t second = (w >> 8) & 0xFF;
    // One test of both, so mixed text does not mispredict between them.
    const bool ok = ((w & f.mask) == f.value) & (second - f.secondLow <= f.secondSpan);
    return ok ? f.length : 0;
}

}  // namespace

// Nearly everything non-ASCII text prints either takes cells of its own or
// joins the cell before it. While it does, the cursor row stays open here:
// cells are written in place from templates with the column in a local, and
// joins are answered from the cluster cache. The caller opens it only when
// no protection, link, insert mode or margins are in force. With wrap-around
// on it writes the last column too and asks the caller to wrap (wrapNeeded)
// when the next character does not fit; an incomplete or malformed
// character, controls and ambiguous widths under the wide option go back to
// the caller.
class Terminal::RowWriter {
    static constexpr std::size_t lookOffset = offsetof(CharData, w1);
    using Look = std::array<std::byte, sizeof(CharData) - lookOffset>;

public:
    explicit RowWriter(Terminal& t) : t_(t) {
        if (t.options_.ambiguousCharsAreWide) notOwnCell_ |= UnicodeUtil::eastAsianAmbiguousBit;
        if (t.options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow)
            notOwnCell_ |= UnicodeUtil::regionalIndicatorBit;
    }
    ~RowWriter() { close(); }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Prints p[i...n) for as long as it can (printable ASCII too when
    // `ascii`); returns where it stopped, n or the start of something the
    // caller must print the general way.
    std::size_t run(const std::uint8_t* p, std::size_t i, std::size_t n, bool ascii) {
        wrapNeeded_ = false;
        if (cells_ == nullptr && !open()) return i;
        // Locals: stores into the cells could otherwise alias the members.
        // A cell is written as its code and the 16 bytes of look after it.
        auto* const cells = reinterpret_cast<std::byte*>(cells_);
        // One past the last column a character may end in.
        const int room = room_;
        const int startX = x_;
        int x = x_;
        int target = target_;
        bool afterJoiner = afterJoiner_;
        Look narrow;
        Look wide;
        std::memcpy(narrow.data(), reinterpret_cast<const std::byte*>(&narrow_) + lookOffset, narrow.size());
        std::memcpy(wide.data(), reinterpret_cast<const std::byte*>(&wide_) + lookOffset, wide.size());
        const CharData filler = filler_;
        const std::uint8_t rare = notOwnCell_ | UnicodeUtil::regionalIndicatorBit;
        const std::uint8_t* const classes = UnicodeUtil::printClassTable();
        auto put = [&](int at, std::uint32_t code, const Look& look) {
            std::byte* to = cells + static_cast<std::size_t>(at) * sizeof(CharData);
            std::memcpy(to, &code, sizeof code);
            std::memcpy(to + lookOffset, look.data(), look.size());
        };
        // Joins change only the target cell's code. The cluster cache is
        // read from a local too (the writer runs only with the shortcuts on).
        int joinedEnd = 0;
        const ClusterCacheSlot* cache = t_.clusterCache_ ? t_.clusterCache_->data() : nullptr;
        auto join = [&](char32_t scalar) {
            std::byte* code = cells + static_cast<std::size_t>(target) * sizeof(CharData);
            std::int32_t targetCode;
            std::memcpy(&targetCode, code, sizeof targetCode);
            ClusterJoin joined;
            if (const ClusterJoin* known = cache != nullptr ? cachedJoin(cache, targetCode, scalar) : nullptr) {
                joined = *known;
            } else {
                joined = t_.joinClusterUncached(targetCode, scalar);
                cache = t_.clusterCache_->data();
            }
            if (joined.kind == ClusterJoin::Kind::joined) {
                std::memcpy(code, &joined.code, sizeof joined.code);
                joinedEnd = std::max(joinedEnd, target + 1);
            }
            return joined.kind;
        };
        while (i < n) {
            const std::uint8_t lead = p[i];
            if (lead < 0x80) {
                // Printable ASCII never joins anything.
                if (!ascii || !isPrintableAscii(lead)) break;
                if (x + 1 >= room) {
                    wrapNeeded_ = wraps_;
                    break;
                }
                do {
                    put(x, p[i], narrow);
                    ++x;
                    ++i;
                } while (i < n && isPrintableAscii(p[i]) && x + 1 < room);
                target = x - 1;
                afterJoiner = false;
                continue;
            }
            char32_t s = 0;
            std::size_t length = 0;
            if (n - i >= 4) {
                length = decodeWellFormed(p + i, s);
            } else {
                // The end of the run: the same from a padded copy.
                std::uint8_t tail[4] = {};
                std::memcpy(tail, p + i, n - i);
                length = decodeWellFormed(tail, s);
            }
            if (length == 0) break;
            const std::uint8_t pc =
                s < UnicodeUtil::printClassTableSize ? classes[s] : UnicodeUtil::computePrintClass(s);
            const int w = UnicodeUtil::widthOfClass(pc);
            if (w > 0 && (pc & rare) == 0) {
                // After a joiner a scalar joins the cell if the two make one
                // cluster, and takes its own cells otherwise (wrapping first
                // when they do not fit).
                if (afterJoiner) {
                    const ClusterJoin::Kind kind = join(s);
                    if (kind != ClusterJoin::Kind::separate) {
                        i += length;
                        if (kind == ClusterJoin::Kind::joined) afterJoiner = false;
                        continue;
                    }
                    afterJoiner = false;
                }
                if (x + w >= room) {
                    wrapNeeded_ = wraps_;
                    break;
                }
                i += length;
                if (w == 1) {
                    put(x, s, narrow);
                } else {
                    put(x, s, wide);
                    std::memcpy(cells + static_cast<std::size_t>(x + 1) * sizeof(CharData), &filler, sizeof filler);
                }
                target = x;
                x += w;
                afterJoiner = false;
                continue;
            }
            if (w == 0 && s != textPresentation && s != emojiPresentation) {
                // Joined, or nothing: a scalar without width never takes a cell.
                i += length;
                if (target >= 0 && join(s) == ClusterJoin::Kind::joined) afterJoiner = s == zeroWidthJoiner;
                continue;
            }
            // Presentation selectors and regional indicators: the members
            // carry the state.
            x_ = x;
            target_ = target;
            afterJoiner_ = afterJoiner;
            if (!place(s, pc)) break;
            x = x_;
            target = target_;
            afterJoiner = afterJoiner_;
            i += length;
        }
        if (x > startX) end_ = std::max(end_, x);
        end_ = std::max(end_, joinedEnd);
        x_ = x;
        target_ = target;
        afterJoiner_ = afterJoiner;
        return i;
    }

    // Hands the column back to the buffer before anything else prints.
    void close() {
        if (cells_ == nullptr) return;
        if (end_ > 0) line_->noteWritten(end_);
        t_.buffer_->setX(x_);
        if (x_ >= t_.cols_) t_.buffer_->clearWrapBelowCursor();
        cells_ = nullptr;
    }

    // Whether run stopped at a character that fits only on the next row.
    bool wrapNeeded() const { return wrapNeeded_; }

private:
    bool open() {
        Buffer& b = *t_.buffer_;
        const int x = b.x();
        BufferLine& line = b.lines()[b.yBase() + b.y()];
        const int limit = std::min(b.cols(), line.count());
        // The last column too when the row is whole and wraps.
        const bool wraps = b.wraparound && limit == t_.cols_;
        const int room = wraps ? limit + 1 : limit;
        if (x < 0 || x + 1 >= room) return false;
        line_ = &line;
        cells_ = line.cellsForWriting();
        x_ = x;
        limit_ = limit;
        room_ = room;
        wraps_ = wraps;
        end_ = 0;
        target_ = findTarget();
        afterJoiner_ = target_ >= 0 && t_.endsWithJoiner(cells_[target_].code());
        const Attribute& attr = t_.curAttr;
        narrow_ = CharData::make(0, attr, 1);
        wide_ = CharData::make(0, attr, 2);
        filler_ = CharData::make(0, b.curAttr, 0);
        return true;
    }

    // Places what the loop leaves to the members: a presentation selector or
    // a regional indicator (of print class `cls`); false, with nothing
    // changed, when the caller must.
    bool place(char32_t s, std::uint8_t cls) {
        const int w = UnicodeUtil::widthOfClass(cls);
        if (w == 0) return (s == textPresentation || s == emojiPresentation) && joinSelector(s);
        if (w < 0 || (cls & notOwnCell_) != 0 || x_ + w >= limit_) return false;
        // After a joiner a scalar joins the cell if the two make one cluster;
        // a regional indicator also joins a lone one before it.
        bool joins = afterJoiner_;
        if ((cls & UnicodeUtil::regionalIndicatorBit) != 0 && !joins) {
            const int col = target_;
            joins = col >= 0 && UnicodeUtil::isRegionalIndicator(static_cast<char32_t>(cells_[col].code()));
        }
        if (!joins || !joinTarget(s)) placeOwn(s, w);
        return true;
    }

    // The cell a joining scalar attaches to, as combiningTarget finds it; -1
    // for none. Kept up to date from here on as cells are written.
    int findTarget() const {
        if (x_ == 0) return -1;
        int col = x_ - 1;
        while (col > 0 && cells_[col].width() == 0) --col;
        const CharData& cell = cells_[col];
        return cell.width() == 0 || cell.code() == 0 ? -1 : col;
    }

    void placeOwn(char32_t s, int w) {
        CharData* at = cells_ + x_;
        at[0] = w == 1 ? narrow_ : wide_;
        at[0].w0 = static_cast<std::uint32_t>(s);
        if (w == 2) at[1] = filler_;
        target_ = x_;
        x_ += w;
        end_ = std::max(end_, x_);
        afterJoiner_ = false;
    }

    // Joins `s` to the target cell when they make one cluster; false when
    // they do not (a scalar with width then takes its own cells).
    bool joinTarget(char32_t s) {
        const int col = target_;
        if (col < 0) return false;
        CharData& cell = cells_[col];
        const ClusterJoin join = t_.joinCluster(cell.code(), s);
        if (join.kind == ClusterJoin::Kind::separate) return false;
        if (join.kind == ClusterJoin::Kind::joined) {
            cell.w0 = static_cast<std::uint32_t>(join.code);
            end_ = std::max(end_, col + 1);
            afterJoiner_ = s == zeroWidthJoiner;
        }
        return true;
    }

    // A presentation selector joined to its base changes the cell's width:
    // the emoji one widens a narrow cell (its filler taking the next column),
    // the text one narrows a wide cell and steps back onto the old filler.
    bool joinSelector(char32_t s) {
        const int col = target_;
        if (col < 0) return true;
        CharData cell = cells_[col];
        const int an = cell.width();
        if (s == emojiPresentation && an != 2 && col + 1 >= limit_) return false;
        const ClusterJoin join = t_.joinCluster(cell.code(), s);
        if (join.kind != ClusterJoin::Kind::joined) return true;
        if (s == textPresentation) {
            cell.setValue(join.code, 1);
            // The cells up to here were written, the old filler included.
            end_ = std::max(end_, x_);
            if (an == 2 && x_ >= 1) x_ -= 1;
        } else if (an != 2) {
            cell.setValue(join.code, 2);
            cells_[col + 1] = CharData::make(0, cell.attribute(), 0);
            end_ = std::max(end_, col + 2);
            x_ += 1;
        } else {
            cell.setValue(join.code, an);
        }
        cells_[col] = cell;
        end_ = std::max(end_, col + 1);
        afterJoiner_ = false;
        return true;
    }

    Terminal& t_;
    BufferLine* line_ = nullptr;
    CharData* cells_ = nullptr;  // null while closed
    int x_ = 0;
    int limit_ = 0;
    int room_ = 0;  // limit_, or one more when the last column may be written
    bool wraps_ = false;
    bool wrapNeeded_ = false;
    int end_ = 0;  // one past the last cell written, 0 for none
    int target_ = -1;  // the column findTarget gives
    // Whether the target cell's text ends in U+200D.
    bool afterJoiner_ = false;
    // Classes of scalars with width that may join the cell before them
    // another way or change width under the options.
    std::uint8_t notOwnCell_ = UnicodeUtil::combineCandidateBit;
    CharData narrow_;
    CharData wide_;
    CharData filler_;
};

// --- The grapheme table

std::optional<std::int32_t> Terminal::lookupOrAddCluster(std::u32string_view cluster) {
    if (auto it = charToIndex_.find(cluster); it != charToIndex_.end()) return it->second;
    if (indexToChar_.size() >= maxGraphemeEntries) {
        TARNWICK_LOG(LogCategory::terminal, "grapheme table full; not storing a new cluster");
        return std::nullopt;
    }
    const auto index = static_cast<std::int32_t>(firstClusterCode + indexToChar_.size());
    indexToChar_.emplace_back(cluster);
    charToIndex_.emplace(std::u32string_view(indexToChar_.back()), index);
    return index;
}

bool Terminal::endsWithJoiner(std::int32_t code) const {
    if (code == static_cast<std::int32_t>(zeroWidthJoiner)) return true;
    if (code < firstClusterCode) return false;
    const auto i = static_cast<std::size_t>(code - firstClusterCode);
    return i < indexToChar_.size() && !indexToChar_[i].empty() && indexToChar_[i].back() == zeroWidthJoiner;
}

std::int32_t Terminal::code(std::u32string_view ch) {
    if (ch.empty()) return 0;
    if (ch == U"\r\n") return '\n';
    if (ch.size() == 1 && ch[0] < 0x10000) return static_cast<std::int32_t>(ch[0]);
    if (auto index = lookupOrAddCluster(ch)) return *index;
    // Table full: the base character stands in for the cluster.
    return static_cast<std::int32_t>(ch[0]);
}

std::u32string Terminal::character(std::int32_t c) const {
    if (c > 0x400000) {
        const auto i = static_cast<std::size_t>(c - firstClusterCode);
        if (c >= firstClusterCode && i < indexToChar_.size()) return indexToChar_[i];
        return U" ";
    }
    if (isUnicodeScalar(c)) return std::u32string(1, static_cast<char32_t>(c));
    return U" ";
}

CharData Terminal::makeCharData(const Attribute& attribute, std::int32_t c, int size) {
    const std::uint8_t protection = currentCharProtection & 3;
    if (protection != 0) anyProtectedWritten = true;
    return CharData::make(c, attribute, size < 0 ? 0 : std::min(size, 2), protection);
}

// --- Printing

int Terminal::widthOf(char32_t s) const { return UnicodeUtil::columnWidth(s); }

void Terminal::writeCell(std::int32_t c, int width) {
    CharData cell = makeCharData(curAttr, c, width);
    if (hyperlinkAtom_ != 0) cell.setPayload(TinyAtom{hyperlinkAtom_});
    buffer_->insertCharacter(cell);
}

void Terminal::handlePrint(std::string_view run) {
    Buffer& b = *buffer_;
    std::string_view data = run;
    if (!putback_.empty()) {
        joined_.assign(putback_);
        joined_.append(run);
        data = joined_;
    }
    updateRange(b, b.y(), false);

    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t n = data.size();
    // When no translation, protection, insert mode or margins apply, ASCII
    // goes in whole stretches (wrap-around on: the buffer takes them all)
    // and other scalars through the own-cell writer.
    const bool plainCells = printShortcuts && currentCharProtection == 0 && hyperlinkAtom_ == 0 && !insertMode_ &&
                            !marginMode_;
    const bool asciiRuns = plainCells && charset_ == nullptr && wraparound_;
    RowWriter row(*this);
    std::size_t i = 0;
    while (i < n) {
        if (plainCells) {
            i = row.run(p, i, n, asciiRuns);
            if (i == n) break;
            const bool wrap = row.wrapNeeded();
            row.close();
            if (wrap) {
                buffer_->wrapToNextLine();
                continue;
            }
        }
        // One character the general way.
        const std::uint8_t lead = p[i];
        const std::uint8_t cls = UnicodeUtil::first[lead];
        if (cls == UnicodeUtil::oneByte || cls == UnicodeUtil::invalidLead) {
            if (asciiRuns && isPrintableAscii(lead)) {
                // Words between non-ASCII characters: written like an
                // all-ASCII run, which leaves the same cells.
                std::size_t j = i + 1;
                while (j < n && isPrintableAscii(p[j])) ++j;
                const int taken = buffer_->insertAsciiRun(std::span(p + i, j - i), curAttr);
                if (taken > 0) {
                    i += static_cast<std::size_t>(taken);
                    continue;
                }
            }
            printOneByte(lead);
            ++i;
            continue;
        }
        const std::size_t length = cls & 0x0F;
        if (n - i < length) {
            // Wait for the rest of the character in the next run.
            putback_.assign(data.substr(i));
            joined_.clear();
            return;
        }
        const auto scalar = decodeUtf8(p + i, static_cast<int>(length));
        i += length;
        if (!scalar) {
            // The lead byte alone prints as the Latin-1 character of its value;
            // the bytes consumed after it are lost.
            const int w = widthOf(lead);
            if (w > 0) writeCell(lead, w);
            continue;
        }
        placeScalar(*scalar);
    }
    row.close();
    updateRange(*buffer_, buffer_->y(), false);
    putback_.clear();
    joined_.clear();
}

void Terminal::printOneByte(std::uint8_t b) {
    if (b <= 0x7E && charset_ != nullptr) {
        if (char32_t translated = charset_->translate(b)) {
            // A translated character is one column whatever its own width.
            writeCell(code(std::u32string_view(&translated, 1)), 1);
            return;
        }
    }
    const int w = widthOf(b);
    if (w > 0) writeCell(b, w);
}

std::optional<Terminal::CombiningTarget> Terminal::combiningTarget() {
    Buffer& b = *buffer_;
    if (b.x() == 0) return std::nullopt;
    const int line = b.y() + b.yBase();
    BufferLine& l = b.lines()[line];
    if (l.count() == 0) return std::nullopt;
    int col = std::min(b.x() - 1, l.count() - 1);
    while (col > 0 && l[col].width() == 0) --col;
    const CharData cell = l[col];
    if (cell.width() == 0 || cell.code() == 0) return std::nullopt;
    return CombiningTarget{line, col};
}

Terminal::ClusterJoin Terminal::computeClusterJoin(std::u32string_view c, char32_t s) {
    using Kind = ClusterJoin::Kind;
    // The target's text and s, on the stack for every cluster the table keeps.
    std::array<char32_t, 2 * maxClusterScalars> joinedScalars;
    std::u32string spilled;
    std::u32string_view m;
    if (c.size() < joinedScalars.size()) {
        std::copy(c.begin(), c.end(), joinedScalars.begin());
        joinedScalars[c.size()] = s;
        m = std::u32string_view(joinedScalars.data(), c.size() + 1);
    } else {
        spilled.assign(c);
        spilled.push_back(s);
        m = spilled;
    }
    if (!isSingleGraphemeCluster(m)) return {Kind::separate, 0};
    if (m.size() > maxClusterScalars) return {Kind::keep, 0};
    // A presentation selector only joins a base that takes one.
    if ((s == textPresentation || s == emojiPresentation) && !UnicodeUtil::isEmojiVs16Base(c.back()))
        return {Kind::keep, 0};
    const auto mc = lookupOrAddCluster(m);
    if (!mc) return {Kind::keep, 0};
    return {Kind::joined, *mc};
}

std::u32string_view Terminal::clusterText(std::int32_t code, char32_t& single) const {
    if (code > 0x400000) {
        const auto i = static_cast<std::size_t>(code - firstClusterCode);
        if (code >= firstClusterCode && i < indexToChar_.size()) return indexToChar_[i];
        single = U' ';
    } else {
        single = isUnicodeScalar(code) ? static_cast<char32_t>(code) : U' ';
    }
    return {&single, 1};
}

Terminal::ClusterJoin Terminal::joinCluster(std::int32_t targetCode, char32_t s) {
    if (clusterCache_ && printShortcuts)
        if (const ClusterJoin* known = cachedJoin(clusterCache_->data(), targetCode, s)) return *known;
    return joinClusterUncached(targetCode, s);
}

Terminal::ClusterJoin Terminal::joinClusterUncached(std::int32_t targetCode, char32_t s) {
    char32_t single = 0;
    const ClusterJoin join = computeClusterJoin(clusterText(targetCode, single), s);
    if (!printShortcuts) return join;
    // The answer depends on the target's text and s alone, and the table only
    // grows until it is dropped with the cache, so it holds for the pair.
    if (!clusterCache_) clusterCache_ = std::make_unique<std::array<ClusterCacheSlot, clusterCacheSlots>>();
    // The newer pair goes first; the one it displaces moves to the second slot.
    ClusterCacheSlot* pair = &(*clusterCache_)[clusterCacheIndex(targetCode, s, clusterCacheSlots)];
    pair[1] = pair[0];
    pair[0] = {targetCode, s, join};
    return join;
}

void Terminal::placeScalar(char32_t s) {
    const int width = widthOf(s);
    int w = width;
    const bool candidate = UnicodeUtil::isCombineCandidate(s);
    const bool regional = isRegionalIndicator(s);
    // Nothing below changes the cursor or the cells before deciding, so one
    // lookup serves both cases.
    const auto target = combiningTarget();

    if (w > 0 && !candidate && !regional) {
        if (w == 1 && options_.ambiguousCharsAreWide && UnicodeUtil::isEastAsianAmbiguous(s)) w = 2;
        bool cluster = false;
        if (target) {
            const std::int32_t tc = buffer_->lines()[target->line][target->col].code();
            cluster = tc == static_cast<std::int32_t>(zeroWidthJoiner) || tc > 0x400000 ||
                      (tc > 0 && isRegionalIndicator(static_cast<char32_t>(tc)));
        }
        if (!cluster) {
            writeCell(static_cast<std::int32_t>(s), w);
            return;
        }
    }

    // Cluster case.
    int t = width;
    if (t < 0) return;
    if (options_.ambiguousCharsAreWide && t == 1 && UnicodeUtil::isEastAsianAmbiguous(s)) t = 2;
    const bool narrowIndicators = options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow;
    if (narrowIndicators && t == 2 && regional) t = 1;

    // The target's text, read in place: character() without the copy.
    char32_t single = U' ';
    auto textOf = [&](std::int32_t code) { return clusterText(code, single); };

    bool merge = false;
    std::int32_t tc = 0;
    std::u32string_view c;
    if (t == 0 || candidate) {
        if (!target) {
            if (t != 0) writeCell(static_cast<std::int32_t>(s), t);
            return;
        }
        merge = true;
        tc = buffer_->lines()[target->line][target->col].code();
        c = textOf(tc);
    } else if (target) {
        tc = buffer_->lines()[target->line][target->col].code();
        if (tc == static_cast<std::int32_t>(zeroWidthJoiner) || tc > 0xFFFF) {
            c = textOf(tc);
            merge = (!c.empty() && c.back() == zeroWidthJoiner) ||
                    (regional && c.size() == 1 && isRegionalIndicator(c[0]));
        }
    }
    if (!merge) {
        writeCell(static_cast<std::int32_t>(s), t);
        return;
    }

    const ClusterJoin join = joinCluster(tc, s);
    if (join.kind == ClusterJoin::Kind::separate) {
        if (t != 0) writeCell(static_cast<std::int32_t>(s), t);
        return;
    }
    if (join.kind == ClusterJoin::Kind::keep) return;
    const std::int32_t mc = join.code;

    BufferLine& line = buffer_->lines()[target->line];
    CharData cell = line[target->col];
    const int an = cell.width();
    Buffer& b = *buffer_;
    auto widen = [&] {
        if (an != 2 && target->col + 1 < cols_) {
            cell.setValue(mc, 2);
            CharData filler = CharData::make(0, cell.attribute(), 0, currentCharProtection & 3);
            line.set(target->col + 1, filler);
            b.setX(b.x() + 1);
        } else {
            cell.setValue(mc, an);
        }
    };

    if (s == emojiPresentation) {
        widen();
    } else if (s == textPresentation) {
        cell.setValue(mc, 1);
        if (an == 2 && b.x() >= 1) b.setX(b.x() - 1);
    } else if (regional && an == 1 && narrowIndicators) {
        widen();
    } else {
        cell.setValue(mc, an);
    }
    line.set(target->col, cell);
    updateRange(target->line - b.yBase(), false);
}

// --- Line feed, index and scrolling

// Default foreground, the current background, nothing else: the words of
// Attribute(defaultColor, curAttr.bg()) without unpacking.
Attribute Terminal::blankAttribute() const {
    return Attribute{Attribute::defaultColorWord, Attribute::normalizeColorWord(curAttr.a1), 0};
}

bool Terminal::fastLineFeed() {
    Buffer& b = *buffer_;
    if (!scrollNotificationBatching || marginMode_ || lineFeedMode || userScrolling) return false;
    if (b.y() != b.scrollBottom() || b.scrollTop() != 0 || b.y() != rows_ - 1) return false;
    if (!b.hasScrollback() || b.lines().count() != b.lines().maxLength() || b.hasAnyImages()) return false;
    if (!b.lines().recycleDiscarding(blankAttribute())) return false;
    b.linesTop += 1;
    if (b.yDisp() >= 0) b.setYDisp(b.yBase());
    if (b.x() >= cols_) b.setX(cols_ - 1);
    renderMailbox.widenRefresh(b.scrollTop());
    renderMailbox.widenRefresh(b.scrollBottom());
    scrollNotificationPending = true;
    return true;
}

void Terminal::cmdLineFeedBasic() {
    Buffer& b = *buffer_;
    auto moveDown = [&] {
        if (b.y() != rows_ - 1) b.setY(b.y() + 1);
    };
    if (marginMode_) {
        const bool inside = b.x() >= b.marginLeft() && b.x() <= b.marginRight();
        if (b.y() != b.scrollBottom())
            moveDown();
        else if (inside)
            scroll(false);
    } else if (b.y() == b.scrollBottom()) {
        scroll(false);
    } else {
        moveDown();
    }
    if (b.x() >= cols_) b.setX(cols_ - 1);
    if (!scrollNotificationBatching) emitLineFeed();
    if (lineFeedMode) b.setX(originMode && marginMode_ ? b.marginLeft() : 0);
}

void Terminal::emitLineFeed() {
    notifyHost(events::Linefeed{});
}

void Terminal::carriageReturn() {
    Buffer& b = *buffer_;
    b.setX(marginMode_ && b.x() >= b.marginLeft() ? b.marginLeft() : 0);
}

BufferLine& Terminal::preparedBlankLine(bool isWrapped) {
    const Attribute attr = blankAttribute();
    if (!blankLine_ || blankLine_->count() != cols_ || blankLine_->count() == 0 ||
        (*blankLine_)[0].attribute() != attr) {
        blankLine_ = std::make_unique<BufferLine>(cols_, CharData::make(0, attr, 1), isWrapped);
    } else if (blankLine_->isWrapped() != isWrapped) {
        blankLine_->setIsWrapped(isWrapped);
    }
    return *blankLine_;
}

void Terminal::scroll(bool isWrapped) {
    Buffer& b = *buffer_;
    auto& lines = b.lines();
    const Attribute attr = blankAttribute();
    const int top = b.scrollTop() + b.yBase();
    const int bottom = b.scrollBottom() + b.yBase();

    auto recycledOrPushedOnFull = [&] {
        if (b.hasScrollback()) b.linesTop += 1;
        if (userScrolling && b.yDisp() > 0) b.setYDisp(b.yDisp() - 1);
    };

    if (marginMode_ && (b.marginLeft() >= 1 || b.marginRight() < cols_ - 1)) {
        shiftRows(top, bottom, true, attr);
    } else if (b.scrollTop() > 0) {
        if (bottom >= lines.count()) {
            TARNWICK_LOG(LogCategory::terminal, "scroll: bottomRow ", std::to_string(bottom), " >= lines.count ",
                         std::to_string(lines.count()), ", state: yBase=", std::to_string(b.yBase()),
                         " scrollTop=", std::to_string(b.scrollTop()), " scrollBottom=",
                         std::to_string(b.scrollBottom()), " isAlternate=", boolText(isCurrentBufferAlternate()));
            return;
        }
        BufferLinePtr topLine = lines.lineAt(top);
        if (topLine->hasImages()) b.clearImagesFromLine(top);
        if (b.scrollBottom() > b.scrollTop() &&
            !lines.shiftElements(top + 1, b.scrollBottom() - b.scrollTop(), -1)) {
            TARNWICK_LOG(LogCategory::terminal, "Assertion on scroll, state was: bottomRow=", std::to_string(bottom),
                         " topRow=", std::to_string(top), " yDisp=", std::to_string(b.yDisp()),
                         " linesTop=", std::to_string(b.linesTop),
                         " isAlternate=", boolText(isCurrentBufferAlternate()));
        }
        if (topLine->count() == cols_) {
            topLine->resetForReuse(attr, isWrapped);
            lines.set(bottom, topLine);
        } else {
            lines.set(bottom, std::make_shared<BufferLine>(preparedBlankLine(isWrapped)));
        }
    } else if (bottom == lines.count() - 1) {
        if (lines.count() < lines.maxLength()) {
            lines.push(std::make_shared<BufferLine>(preparedBlankLine(isWrapped)));
            b.setYBase(b.yBase() + 1);
            if (!userScrolling && b.yDisp() >= 0) b.setYDisp(b.yDisp() + 1);
        } else {
            // A full ring reuses its oldest line: steady output allocates nothing.
            if (BufferLine* line = lines.recycle(attr)) line->setIsWrapped(isWrapped);
            recycledOrPushedOnFull();
        }
    } else {
        const bool wasFull = lines.count() >= lines.maxLength();
        const BufferLinePtr blank = std::make_shared<BufferLine>(preparedBlankLine(isWrapped));
        lines.splice(bottom + 1, 0, std::span(&blank, 1), [](int) {});
        if (!wasFull) {
            b.setYBase(b.yBase() + 1);
            if (!userScrolling && b.yDisp() >= 0) b.setYDisp(b.yDisp() + 1);
        } else {
            recycledOrPushedOnFull();
        }
    }

    if (!userScrolling && b.yDisp() >= 0) b.setYDisp(b.yBase());
    renderMailbox.widenRefresh(b.scrollTop());
    renderMailbox.widenRefresh(b.scrollBottom());
    if (b.scrollTop() > 0 || !(b.scrollBottom() == rows_ - 1 && b.hasScrollback()))
        updateRange(b.scrollTop(), b.scrollBottom(), false);
    if (graphics_ && b.hasAnyImages()) graphics_->bufferScrolled();
    if (scrollNotificationBatching)
        scrollNotificationPending = true;
    else
        notifyHost(events::Scrolled{b.yDisp()});
}

void Terminal::shiftRows(int first, int last, bool up, const Attribute& attr) {
    Buffer& b = *buffer_;
    auto& lines = b.lines();
    const int left = b.marginLeft();
    const int len = b.marginRight() - left + 1;
    auto unmark = [&](int i, BufferLine& line) {
        line.setIsWrapped(false);
        b.clearImagesFromLine(i);
        line.setRenderMode(BufferLine::RenderLineMode::single);
    };
    const int step = up ? 1 : -1;
    const int open = up ? last : first;
    for (int i = up ? first : last; i != open; i += step) {
        BufferLine& line = lines[i];
        line.copyFrom(lines[i + step], left, left, len);
        unmark(i, line);
    }
    BufferLine& blank = lines[open];
    blank.fill(CharData::make(0, attr, 1), left, len);
    unmark(open, blank);
}

void Terminal::restrictCursor(bool clampToLastColumn) {
    Buffer& b = *buffer_;
    b.setX(std::clamp(b.x(), 0, clampToLastColumn ? cols_ - 1 : cols_));
    if (originMode)
        b.setY(std::clamp(b.y(), b.scrollTop(), b.scrollBottom()));
    else
        b.setY(std::clamp(b.y(), 0, rows_ - 1));
    updateRange(b.y(), false);
}

void Terminal::cmdIndex() {
    restrictCursor(true);
    Buffer& b = *buffer_;
    const bool atBottom = b.y() == b.scrollBottom();
    if (marginMode_) {
        if (b.x() < b.marginLeft() || !atBottom) {
            if (!atBottom && b.y() + 1 < rows_) b.setY(b.y() + 1);
        } else if (b.x() <= b.marginRight()) {
            scroll(false);
        }
    } else if (!atBottom) {
        if (b.y() + 1 < rows_) b.setY(b.y() + 1);
    } else {
        scroll(false);
    }
}

void Terminal::reverseIndex() {
    restrictCursor(true);
    Buffer& b = *buffer_;
    auto moveUp = [&] {
        if (b.y() > 0) b.setY(b.y() - 1);
    };
    if (marginMode_) {
        if (b.x() < b.marginLeft()) {
            if (b.y() != b.scrollTop()) moveUp();
            return;
        }
        if (b.y() != b.scrollTop()) return moveUp();
        if (b.x() > b.marginRight()) return;
    } else if (b.y() != b.scrollTop()) {
        return moveUp();
    }

    auto& lines = b.lines();
    const int start = b.y() + b.yBase();
    const int n = b.scrollBottom() - b.y();
    const Attribute attr = blankAttribute();
    if (start >= lines.count()) {
        TARNWICK_LOG(LogCategory::terminal, "reverseIndex: start index ", std::to_string(start), " >= lines.count ",
                     std::to_string(lines.count()), ", state: y=", std::to_string(b.y()),
                     " yBase=", std::to_string(b.yBase()), " scrollTop=", std::to_string(b.scrollTop()),
                     " scrollBottom=", std::to_string(b.scrollBottom()),
                     " isAlternate=", boolText(isCurrentBufferAlternate()));
        return;
    }
    const bool fullWidth = !marginMode_ || (b.marginLeft() == 0 && b.marginRight() == cols_ - 1);
    if (fullWidth) {
        if (!lines.shiftElements(start, n, 1)) {
            TARNWICK_LOG(LogCategory::terminal, "Assertion on reverseIndex, state was: y=", std::to_string(b.y()),
                         " scrollTop=", std::to_string(b.scrollTop()), "  yDisp=", std::to_string(b.yDisp()),
                         " linesTop=", std::to_string(b.linesTop),
                         " isAlternate=", boolText(isCurrentBufferAlternate()));
        }
        lines.set(start, std::make_shared<BufferLine>(b.cols(), CharData::make(0, attr, 1), false));
    } else {
        shiftRows(start, start + n, false, attr);
    }
    updateRange(b.scrollTop(), b.scrollBottom(), false);
}

// --- Backspace and tabs

void Terminal::cmdBackspace() {
    Buffer& b = *buffer_;
    const int left = marginMode_ ? b.marginLeft() : 0;
    const int right = marginMode_ ? b.marginRight() : b.cols() - 1;
    if (!reverseWraparound) restrictCursor(true);
    const bool reverseWrap = reverseWraparound && wraparound_;
    if (reverseWrap && b.x() >= cols_) {
        b.setX(cols_ - 1);
        return;
    }
    if (b.x() > left) {
        b.setX(b.x() - 1);
        return;
    }
    if (reverseWrap) {
        if (b.y() > b.scrollTop() && b.y() <= b.scrollBottom()) {
            BufferLine& leaving = b.lines()[b.y() + b.yBase()];
            b.setY(b.y() - 1);
            b.setX(right);
            if (leaving.isWrapped() && !marginMode_) leaving.setIsWrapped(false);
        } else if (b.y() == b.scrollTop()) {
            b.setX(right);
            b.setY(b.scrollBottom());
        } else if (b.y() >= 1) {
            b.setX(right);
            b.setY(b.y() - 1);
        }
        return;
    }
    if (b.x() < left && b.x() > 0) b.setX(b.x() - 1);
}

void Terminal::cmdTab() {
    Buffer& b = *buffer_;
    const int right = marginMode_ ? b.marginRight() : cols_ - 1;
    if (wraparound_ && b.x() > right) {
        if (!moreFix) return;
        b.setX(marginMode_ ? b.marginLeft() : 0);
        if (b.y() == b.scrollBottom()) {
            scroll(true);
        } else if (b.y() < rows_ - 1) {
            b.setY(b.y() + 1);
            b.lines()[b.y() + b.yBase()].setIsWrapped(true);
        }
    }
    const int end = marginMode_ ? b.marginRight() : b.cols() - 1;
    const auto& stops = b.tabStops;
    int x = b.x() + 1;
    while (x < end && !(x < static_cast<int>(stops.size()) && stops[static_cast<std::size_t>(x)])) ++x;
    b.setX(std::min(x, end));
}

void Terminal::cmdTabSet() {
    Buffer& b = *buffer_;
    if (b.x() >= 0 && b.x() < static_cast<int>(b.tabStops.size())) b.tabStops[static_cast<std::size_t>(b.x())] = true;
}

// --- Save and restore the cursor

void Terminal::cmdSaveCursor() {
    Buffer& b = *buffer_;
    b.savedX = b.x();
    b.savedY = b.y();
    b.savedAttr = curAttr;
    b.savedOriginMode = originMode;
    b.savedMarginMode = marginMode_;
    (isCurrentBufferAlternate() ? savedCharsetAlt_ : savedCharsetNormal_) = charset_;
    savedCharProtection = currentCharProtection;
}

void Terminal::cmdRestoreCursor() {
    Buffer& b = *buffer_;
    b.setX(std::min(std::max(b.savedX, 0), cols_ - 1));
    b.setY(std::min(std::max(b.savedY, 0), rows_ - 1));
    currentCharProtection = savedCharProtection;
    curAttr = b.savedAttr;
    charset_ = isCurrentBufferAlternate() ? savedCharsetAlt_ : savedCharsetNormal_;
    originMode = b.savedOriginMode;
    marginMode_ = b.savedMarginMode;
    syncBufferModes();
}

// --- Character sets

void Terminal::selectCharset(std::string_view p) {
    if (p.size() != 2) {
        setgLevel(0);
        setgCharset(0, nullptr);
        return;
    }
    const CharsetTable* table = CharSets::lookup(static_cast<std::uint8_t>(p[1]));
    int slot = -1;
    switch (p[0]) {
        case '(': slot = 0; break;
        case ')': case '-': slot = 1; break;
        case '*': case '.': slot = 2; break;
        case '+': case '/': slot = 3; break;
        default: return;
    }
    setgCharset(static_cast<std::uint8_t>(slot), table);
}

void Terminal::setgCharset(std::uint8_t slot, const CharsetTable* table) {
    if (slot < gCharsets.size()) gCharsets[slot] = table;
    if (slot == gLevel) charset_ = table;
}

void Terminal::setgLevel(std::uint8_t level) {
    gLevel = level;
    charset_ = level < gCharsets.size() ? gCharsets[level] : nullptr;
}

}  // namespace ansiloom
