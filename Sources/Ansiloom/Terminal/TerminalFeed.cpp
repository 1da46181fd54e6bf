// Feeding: the parser, and the shortcut that takes the plainest output
// (text, CR, LF and SGR without sub-parameters) while the parser rests in
// ground, making the same calls the parser would make for it.

#include <bit>
#include <cstring>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Parser/ByteWords.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

using namespace bytewords;

bool isPrintableAscii(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

// The first control (below 0x20) in p[from, n), or n.
std::size_t nextControl(const std::uint8_t* p, std::size_t from, std::size_t n) {
    std::size_t j = from;
    while (n - j >= 8) {
        if (const std::uint64_t controls = controlBytes(loadWord(p + j)))
            return j + static_cast<std::size_t>(std::countr_zero(controls)) / 8;
        j += 8;
    }
    while (j < n && p[j] >= 0x20) ++j;
    return j;
}

}  // namespace

void Terminal::parseInput(std::span<const std::uint8_t> bytes) {
    if (!printShortcuts) {
        parser_->parse(bytes);
        return;
    }
    if (parsingInput_) {
        TARNWICK_LOG(LogCategory::parser, "Ansiloom: reentrant parse dropped");
        return;
    }
    parsingInput_ = true;
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t end = n;
        if (groundShortcutOpen()) {
            i += feedGround(p + i, n - i);
            if (i == n) break;
            // A control or sequence the parser takes, and the text after it,
            // which the parser would print as one run anyway.
            end = nextControl(p, i + 1, n);
        } else if (const void* lineFeed = std::memchr(p + i, '\n', n - i)) {
            // Inside a sequence, or until what closed the shortcut ends: the
            // rest of the line.
            end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lineFeed) - p) + 1;
        }
        parser_->parse(bytes.subspan(i, end - i));
        i = end;
    }
    parsingInput_ = false;
}

bool Terminal::groundShortcutOpen() const {
    // Repaint tracking watches every sequence, and held-back UTF-8 bytes
    // meet the next run: both are the parser's.
    return parser_->state() == ParserState::ground && putback_.empty() &&
           buffer_->repaintOverflow().kind == Buffer::RepaintOverflow::Kind::off;
}

std::size_t Terminal::feedGround(const std::uint8_t* p, std::size_t n) {
    // What print checks before writing a run in one go; nothing the
    // shortcut takes changes it.
    const bool wholeRuns = charset_ == nullptr && currentCharProtection == 0 && hyperlinkAtom_ == 0;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (isPrintableAscii(b)) {
            // The run as the parser would cut it, up to a byte it prints
            // another way (which the parser then takes).
            std::size_t j = i + 1;
            for (;;) {
                if (n - j < 8) {
                    while (j < n && isPrintableAscii(p[j])) ++j;
                    break;
                }
                if (const std::uint64_t stops = nonPrintableAsciiBytes(loadWord(p + j))) {
                    j += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                    break;
                }
                j += 8;
            }
            const auto run = std::span(p + i, j - i);
            i = j;
            // What print does with it, its checks made once.
            if (!wholeRuns || !writeAsciiRun(run))
                handlePrint(std::string_view(reinterpret_cast<const char*>(run.data()), run.size()));
            continue;
        }
        if (b == '\r' || b == '\n') {
            Terminal::execute(b);
            ++i;
            // A line feed tells the host; what it did may close the shortcut.
            if (b == '\n' && !groundShortcutOpen()) break;
            continue;
        }
        if (b != 0x1B) {
            if (b < 0x7F) break;
            // Other text (UTF-8, DEL): the run the parser would print, to
            // the next control. A character cut short is held back to meet
            // the next run, and what comes next is then the parser's.
            const std::size_t j = nextControl(p, i + 1, n);
            print(std::string_view(reinterpret_cast<const char*>(p + i), j - i));
            i = j;
            if (!putback_.empty()) break;
            continue;
        }
        const std::size_t length = plainSgrAt(p + i, n - i);
        if (length == 0) break;
        i += length;
    }
    return i;
}

}  // namespace ansiloom
