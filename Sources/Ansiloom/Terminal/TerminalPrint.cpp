// Printing, the line-oriented controls and the character sets of Terminal.
// The row writer and the grapheme table live in files of their own.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <endian.h>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Parser/ByteWords.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalClusterCache.h"
#include "Ansiloom/Terminal/TerminalRowWriter.h"
#include "Ansiloom/Terminal/TerminalSgrSteps.h"
#include "Ansiloom/Unicode/CharacterWidth.h"
#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace ansiloom {

namespace {

using printing::emojiPresentation;
using printing::textPresentation;
using printing::zeroWidthJoiner;

bool isRegionalIndicator(char32_t s) { return UnicodeUtil::isRegionalIndicator(s); }

std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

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
    // When no translation, protection, insert mode or margins apply, ASCII
    // goes in whole stretches (wrap-around on: the buffer takes them all)
    // and other scalars through the own-cell writer.
    const bool plainCells =
        printShortcuts && currentCharProtection == 0 && hyperlinkAtom_ == 0 && !modes.insertMode && !modes.marginMode;
    const bool asciiRuns = plainCells && charset_ == nullptr && modes.wraparound;
    RowWriter row(*this);
    bool atFoot = false;
    if (printText(row, p, 0, data.size(), plainCells, asciiRuns, false, atFoot).heldBack) return;
    row.close();
    updateRange(*buffer_, buffer_->y(), false);
    putback_.clear();
    joined_.clear();
}

// Inline into both callers, as it was before the chain's flag: out of line
// every stretch paid the call.
[[gnu::always_inline]] inline Terminal::PrintedTo Terminal::printText(RowWriter& row, const std::uint8_t* p,
                                                                      std::size_t i, std::size_t n, bool plainCells,
                                                                      bool asciiRuns, bool toControl, bool& atFoot) {
    // With toControl the row writer reads on to the control, where it stops
    // by itself; the steps below see only the stretch before it, as a print
    // of that stretch would, and find its end when first needed.
    std::size_t end = n;
    bool endKnown = !toControl;
    while (i < end) {
        if (plainCells) {
            i = row.run(p, i, end, asciiRuns);
            if (i == end) break;
            if (!endKnown && p[i] < 0x20) return {i, false};
            const bool wrap = row.wrapNeeded();
            row.close();
            if (wrap) {
                Buffer& b = *buffer_;
                if (atFoot && b.yBase() + b.y() == b.lines().count() - 1) [[likely]] {
                    // What fastWrap does at the foot the last line feed
                    // scrolled: the oldest line comes back blank and wrapped
                    // as the last row, which is marked already.
                    if (BufferLine* recycled = b.lines().recycleFullLeavingStale(blankAttribute()))
                        recycled->setIsWrapped(true);
                    b.linesTop += 1;
                    b.setX(0);
                } else if (!fastWrap()) {
                    buffer_->wrapToNextLine();
                    atFoot = false;
                }
                continue;
            }
        }
        // Whatever is written below, the general way, may scroll on its own.
        atFoot = false;
        if (!endKnown) {
            end = bytewords::nextControl(p, i, n);
            endKnown = true;
            if (i == end) break;
        }
        // One character the general way.
        const std::uint8_t lead = p[i];
        const std::uint8_t cls = UnicodeUtil::first[lead];
        if (cls == UnicodeUtil::oneByte || cls == UnicodeUtil::invalidLead) {
            if (asciiRuns && isPrintableAscii(lead)) {
                // Words between non-ASCII characters: written like an
                // all-ASCII run, which leaves the same cells.
                std::size_t j = i + 1;
                while (j < end && isPrintableAscii(p[j])) ++j;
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
        if (end - i < length) {
            // Wait for the rest of the character in the next run.
            putback_.assign(reinterpret_cast<const char*>(p + i), end - i);
            joined_.clear();
            return {end, true};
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
    return {i, false};
}

// "ESC [ n m" and "ESC [ n n m" of a code the plain steps know, as most
// non-ASCII text is coloured: applied as plainSgrBetweenStretches applies it,
// without the call. Its length, or 0 for plainSgrBetweenStretches.
[[gnu::always_inline]] inline std::size_t Terminal::loneSgrCodeAt(const std::uint8_t* p, std::size_t n) {
    if (n < 5 || p[1] != '[') return 0;
    const unsigned tens = p[2] - unsigned{'0'};
    const unsigned units = p[3] - unsigned{'0'};
    if (tens > 9) return 0;
    std::size_t length;
    unsigned code;
    if (p[3] == 'm') {
        code = tens;
        length = 4;
    } else if (units <= 9 && p[4] == 'm') {
        code = 10 * tens + units;
        length = 5;
    } else {
        return 0;
    }
    const sgr::SgrStep& step = sgr::plainSgrSteps[code];
    if (!step.known) return 0;
    Attribute a = curAttr;
    if (a != plainSgrLook_ && !a.isNormalized()) [[unlikely]]
        a = a.normalized();
    a = step.applied(a);
    curAttr = a;
    plainSgrLook_ = a;
    return length;
}

std::size_t Terminal::printStretches(const std::uint8_t* p, std::size_t n) {
    // What print checks per stretch holds for all of them: lists, CR and LF
    // change none of it, and the parser stays in ground.
    RowWriter row(*this);
    std::size_t i = 0;
    // Set by a line feed that scrolled a full screen at its foot, with the
    // last row marked after it: until something the general way comes, the
    // next line feed and wrap find the same state (the ring full, the cursor
    // on the last row, no margins, region or images), so fastLineFeed's and
    // fastWrap's checks and marks (the same rows again) are made once.
    bool atFoot = false;
    for (;;) {
        // A stretch, as print would take it: its row marked before and after.
        if (!atFoot) updateRange(*buffer_, buffer_->y(), false);
        const PrintedTo to = printText(row, p, i, n, true, true, true, atFoot);
        i = to.i;
        if (to.heldBack) return i;
        if (!atFoot) updateRange(*buffer_, buffer_->y(), false);
        // What comes between stretches, as feedGround takes it; anything
        // else is feedGround's.
        for (;;) {
            if (i == n) return i;
            const std::uint8_t c = p[i];
            if (c >= 0x80) break;
            if (c >= 0x20) {
                // ASCII up to a control is writeRunsOnRow's, which takes the
                // erases and moves between runs too; a word before more
                // non-ASCII text stays here.
                const std::size_t j = i + printableStretch(p, i, n);
                if (j == n || p[j] < 0x80) return i;
                break;
            }
            if (c == 0x1B) {
                std::size_t length = loneSgrCodeAt(p + i, n - i);
                if (length == 0) length = plainSgrBetweenStretches(p + i, n - i);
                if (length == 0) return i;
                // The row stays open: only the looks of new cells change.
                i += length;
                row.restyle();
            } else if (c == '\r') {
                row.close();
                carriageReturn();
                ++i;
            } else if (c == '\n') {
                row.close();
                Buffer& b = *buffer_;
                if (atFoot && b.yBase() + b.y() == b.lines().count() - 1) [[likely]] {
                    // What fastLineFeed does there: the oldest line, blanked
                    // in the look's background, comes back as the last row.
                    b.lines().recycleFullLeavingStale(blankAttribute());
                    b.linesTop += 1;
                    if (b.x() >= cols_) b.setX(cols_ - 1);
                    ++i;
                    continue;
                }
                // The fast line feed tells no one, so the shortcut stays
                // open; any other is feedGround's.
                const FastLineFeed taken = fastLineFeedTaken();
                if (taken == FastLineFeed::none) return i;
                // fastWrap also wants the buffer's own margins off.
                atFoot = taken == FastLineFeed::scrolled && !b.marginMode;
                if (atFoot) updateRange(b, b.y(), false);
                ++i;
            } else {
                return i;
            }
        }
    }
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
            // Text that reaches the last column this way ends the row as a
            // character written there does: the row below no longer continues it.
            if (b.x() >= cols_) b.clearWrapBelowCursor();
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

Terminal::FastLineFeed Terminal::fastLineFeedTaken() {
    Buffer& b = *buffer_;
    // The scroll out of line: its registers, saved and restored, cost the
    // step down a row (every line of a live region but its last) as much
    // as the step itself.
    auto scrolled = [](Terminal & t) __attribute__((noinline)) {
        Buffer& b = *t.buffer_;
        if (!b.hasScrollback() || b.lines().count() != b.lines().maxLength() || b.hasAnyImages())
            return FastLineFeed::none;
        // Whatever writes the new row next starts at column 0 or settles it.
        if (!b.lines().recycleLeavingStale(t.blankAttribute())) return FastLineFeed::none;
        b.linesTop += 1;
        if (b.yDisp() >= 0) b.setYDisp(b.yBase());
        if (b.x() >= t.cols_) b.setX(t.cols_ - 1);
        t.renderMailbox.widenRefresh(b.scrollTop());
        t.renderMailbox.widenRefresh(b.scrollBottom());
        t.scrollNotificationPending = true;
        return FastLineFeed::scrolled;
    };
    if (!scrollNotificationBatching || modes.marginMode || modes.lineFeedMode) return FastLineFeed::none;
    if (b.y() != b.scrollBottom() || b.scrollTop() != 0 || b.y() != rows_ - 1 || userScrolling) {
        if (b.y() == b.scrollBottom()) return FastLineFeed::none;
        // Down a row, or held below the region on the last: nothing scrolls
        // and, batched, no one is told.
        if (b.y() != rows_ - 1) b.setY(b.y() + 1);
        if (b.x() >= cols_) b.setX(cols_ - 1);
        return FastLineFeed::down;
    }
    return scrolled(*this);
}

// What wrapping from the bottom row of a full screen does (scroll(true)
// with the ring full): the oldest line comes back blank and marked wrapped,
// without going through the buffer's scroll hook. False, with nothing
// changed, when anything else applies.
bool Terminal::fastWrap() {
    Buffer& b = *buffer_;
    if (!scrollNotificationBatching || modes.marginMode || b.marginMode || userScrolling) return false;
    if (b.y() != b.scrollBottom() || b.scrollTop() != 0 || b.y() != rows_ - 1) return false;
    auto& lines = b.lines();
    if (!b.hasScrollback() || lines.count() != lines.maxLength() || b.yBase() + b.y() != lines.count() - 1 ||
        b.hasAnyImages())
        return false;
    if (BufferLine* line = lines.recycle(blankAttribute(), true)) line->setIsWrapped(true);
    b.linesTop += 1;
    if (b.yDisp() >= 0) b.setYDisp(b.yBase());
    b.setX(0);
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
    if (modes.marginMode) {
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
    if (modes.lineFeedMode) b.setX(modes.originMode && modes.marginMode ? b.marginLeft() : 0);
}

void Terminal::emitLineFeed() {
    notifyHost(events::Linefeed{});
}

void Terminal::carriageReturn() {
    Buffer& b = *buffer_;
    b.setX(modes.marginMode && b.x() >= b.marginLeft() ? b.marginLeft() : 0);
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

    if (modes.marginMode && (b.marginLeft() >= 1 || b.marginRight() < cols_ - 1)) {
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
            // Whatever writes the new row next starts at its start or settles it.
            topLine->resetLeavingStale(attr, isWrapped);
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
            // A full ring reuses its oldest line: steady output allocates
            // nothing, and the line, long out of the cache, is not cleared.
            if (BufferLine* line = lines.recycle(attr, true)) line->setIsWrapped(isWrapped);
            recycledOrPushedOnFull();
        }
    } else if (lines.count() == lines.maxLength() && lines.lineAt(0)->count() == cols_) {
        // A region from the top with rows below it (a status line under
        // scrolling output) on a full ring: its oldest line becomes the
        // region's new bottom row, as at the foot of the screen, in place
        // of a new line for every line fed.
        BufferLinePtr reused = lines.lineAt(0);
        lines.recycle(attr, true);
        reused->setIsWrapped(isWrapped);
        for (int i = lines.count() - 1; i > bottom; --i) lines.set(i, lines.lineAt(i - 1));
        lines.set(bottom, std::move(reused));
        recycledOrPushedOnFull();
    } else {
        const bool wasFull = lines.count() >= lines.maxLength();
        // A full ring drops its oldest line to make room.
        if (wasFull && lines.lineAt(0)->hasImages()) b.clearImagesFromLine(0);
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
        notifyHost(events::Scrolled{b.yDisp(), b.yDisp() < b.yBase()});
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
    if (modes.originMode)
        b.setY(std::clamp(b.y(), b.scrollTop(), b.scrollBottom()));
    else
        b.setY(std::clamp(b.y(), 0, rows_ - 1));
    updateRange(b.y(), false);
}

void Terminal::cmdIndex() {
    restrictCursor(true);
    Buffer& b = *buffer_;
    const bool atBottom = b.y() == b.scrollBottom();
    if (modes.marginMode) {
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
    if (modes.marginMode) {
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
    const bool fullWidth = !modes.marginMode || (b.marginLeft() == 0 && b.marginRight() == cols_ - 1);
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
    const int left = modes.marginMode ? b.marginLeft() : 0;
    const int right = modes.marginMode ? b.marginRight() : b.cols() - 1;
    const bool reverseWrap = modes.reverseWraparound && modes.wraparound;
    // Mode 45 without wrap-around wraps nothing, so BS from the pending-wrap
    // position must land where it would without mode 45.
    if (!reverseWrap) restrictCursor(true);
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
            if (leaving.isWrapped() && !modes.marginMode) leaving.setIsWrapped(false);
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
    const int right = modes.marginMode ? b.marginRight() : cols_ - 1;
    if (modes.wraparound && b.x() > right) {
        if (!modes.moreFix) return;
        b.setX(modes.marginMode ? b.marginLeft() : 0);
        if (b.y() == b.scrollBottom()) {
            scroll(true);
        } else if (b.y() < rows_ - 1) {
            b.setY(b.y() + 1);
            b.lines()[b.y() + b.yBase()].setIsWrapped(true);
        }
    }
    const int end = modes.marginMode ? b.marginRight() : b.cols() - 1;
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
    b.savedOriginMode = modes.originMode;
    b.savedMarginMode = modes.marginMode;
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
    modes.originMode = b.savedOriginMode;
    modes.marginMode = b.savedMarginMode;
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
