// Everything the terminal answers to the program: device attributes, status
// and cursor reports, window operations and reports with the title stacks,
// status strings (DECRQSS), the kitty keyboard flags and the rectangle
// checksum. Every reply leaves through sendResponse as one delegate call.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Ansiloom/Parser/EscapedText.h"
#include "Ansiloom/Parser/DiagnosticText.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

// --- Formatting

void Terminal::sendResponse(std::string_view text) {
    if (!tdel_) return;
    notifyHost(events::Send{std::vector<std::uint8_t>(text.begin(), text.end())});
}

void Terminal::sendResponse(std::span<const std::uint8_t> introducer, std::string_view text,
                            std::span<const std::uint8_t> terminator) {
    if (!tdel_) return;
    std::vector<std::uint8_t> reply;
    // The three parts are joined first, so that the reply reaches the host as one Send event and
    // not in pieces.
    reply.reserve(introducer.size() + text.size() + terminator.size());
    reply.insert(reply.end(), introducer.begin(), introducer.end());
    reply.insert(reply.end(), text.begin(), text.end());
    reply.insert(reply.end(), terminator.begin(), terminator.end());
    notifyHost(events::Send{std::move(reply)});
}

// --- Device attributes and status

void Terminal::cmdSendDeviceAttributes(const Parameters& pars, std::string_view collect) {
    if (pars.at(0).value() > 0) {
        ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: SendDeviceAttributes got " + parameterList(pars) + " and " +
                      escapedText(collect));
        return;
    }
    if (collect.empty()) {
        // The answer follows the prefix of the configured terminal name, so xterm-256color takes
        // the first branch. A name matching none of the prefixes gets no reply.
        const std::string_view name = options_.termName;
        if (name.starts_with("xterm")) {
            sendResponse(cc.csi(), std::string("?64;1;2;") + (options_.enableSixelReported ? "4;" : "") +
                                       "6;9;15;18;21;22;29c");
        } else if (name.starts_with("screen") || name.starts_with("rxvt-unicode")) {
            sendResponse(cc.csi(), "?1;2c");
        } else if (name.starts_with("linux")) {
            sendResponse(cc.csi(), "?6c");
        }
        return;
    }
    if (collect == ">") sendResponse(cc.csi(), ">41;389;0c");
}

void Terminal::cmdDeviceStatus(const Parameters& pars, std::string_view collect) {
    const Buffer& b = *buffer_;
    // Replies count from 1, and in origin mode from the top of the scroll region: y 6 with
    // scrollTop 4 is reported as row 3.
    auto row = [&] { return b.y() + 1 - (modes.originMode ? b.scrollTop() : 0); };
    auto column = [&] {
        // x can stand one past the last cell. With 80 columns, x 80 is cut to 79 and reported as
        // column 80. A cursor left of the margin would give zero or less, which the max below
        // turns into 1.
        const int col = std::min(b.x(), cols_ - 1) + 1 - (modes.originMode && modes.marginMode ? b.marginLeft() : 0);
        return std::max(col, 1);
    };
    const std::int64_t ps = pars.at(0).value();
    if (collect.empty()) {
        if (ps == 5) sendResponse(cc.csi(), "0n");
        if (ps == 6)
            sendResponse(cc.csi(), std::to_string(std::max(row(), 1)) + ";" + std::to_string(column()) + "R");
        return;
    }
    if (collect != "?") return;
    switch (ps) {
        case 6:  // DECXCPR
            sendResponse(cc.csi(), "?" + std::to_string(row()) + ";" + std::to_string(column()) + ";1R");
            break;
        case 15: sendResponse(cc.csi(), "?10n"); break;      // printer: none
        case 25: sendResponse(cc.csi(), "?21n"); break;      // user-defined keys: locked
        case 26: sendResponse(cc.csi(), "?27;1;0;0n"); break;  // keyboard: North American
        case 55: sendResponse(cc.csi(), "?53n"); break;      // locator: available
        case 56: sendResponse(cc.csi(), "?57;1n"); break;    // locator type: mouse
        case 62: sendResponse(cc.csi(), "0*{"); break;       // macro space: none
        case 63:                                             // memory checksum
            // The request's second parameter is echoed so that the program can match the reply to
            // its request; the checksum itself is the constant 0000.
            sendResponse(cc.dcs(), std::to_string(pars.at(1).value()) + "!~0000", cc.st());
            break;
        case 75: sendResponse(cc.csi(), "?70n"); break;  // data integrity: ready
        case 85: sendResponse(cc.csi(), "?83n"); break;  // multiple sessions: none
        default: break;
    }
}

// --- Window operations (XTWINOPS)

void Terminal::cmdWindowOptions(const Parameters& pars) {
    // Without a delegate the whole command is ignored, pushes and pops on the title stacks
    // included.
    if (!tdel_) return;
    using Kind = WindowManipulationCommand::Kind;
    const std::size_t n = pars.size();
    auto p = [&](std::size_t i) { return pars.at(i).value(); };
    // Matches the whole parameter list, length included, which keeps 22, 22;0 and 22;0;0 apart.
    auto is = [&](std::initializer_list<std::int64_t> values) {
        if (values.size() != n) return false;
        std::size_t i = 0;
        for (auto v : values)
            if (p(i++) != v) return false;
        return true;
    };
    // Parameters are 64-bit; clamping first keeps the cast to int in range and turns negative
    // values into 0.
    auto intArg = [&](std::size_t i) { return static_cast<int>(std::clamp<std::int64_t>(p(i), 0, INT32_MAX)); };
    auto command = [&](Kind kind, int a = 0, int b = 0) {
        return tdel_->windowCommand(*this, WindowManipulationCommand{kind, a, b});
    };
    // A report the delegate answered is sent as it is; otherwise the fallback.
    auto report = [&](Kind kind, const std::string& fallback) {
        // The delegate's bytes must form a complete sequence, introducer included, since only the
        // fallback has one added.
        if (auto bytes = command(kind)) {
            notifyHost(events::Send{std::move(*bytes)});
            return;
        }
        sendResponse(cc.csi(), fallback);
    };
    // The fallbacks need a cell size even if the delegate knows none. With cells 10 wide and 16
    // high, 24 rows and 80 columns make the pixel text 384;800t, height first.
    const PixelSize cell = tdel_->cellSizeInPixels(*this).value_or(PixelSize{10, 16});
    const std::string rowsCols = std::to_string(rows_) + ";" + std::to_string(cols_) + "t";
    const std::string pixels =
        std::to_string(cell.height * rows_) + ";" + std::to_string(cell.width * cols_) + "t";
    auto pushTitle = [&](TitleStack& stack, const std::string& title) { stack.push(title); };
    auto popTitle = [&](TitleStack& stack, std::string& title, bool icon) {
        auto popped = stack.pop();
        // Popping an empty stack keeps the current title and raises no event.
        if (!popped) return;
        title = std::move(*popped);
        if (icon)
            notifyHost(events::IconTitleChanged{title});
        else
            notifyHost(events::TitleChanged{title});
    };

    if (is({1})) return (void)command(Kind::deiconifyWindow);
    if (is({2})) return (void)command(Kind::iconifyWindow);
    if (n == 3 && p(0) == 3) return (void)command(Kind::moveWindowTo, intArg(1), intArg(2));
    // The request gives height before width while the command takes width first, hence the swapped
    // indexes. Operation 8 below does the same: 8;24;80 passes 80, then 24.
    if (n == 3 && p(0) == 4) return (void)command(Kind::resizeWindowTo, intArg(2), intArg(1));
    if (is({5})) return (void)command(Kind::bringToFront);
    // A title the program set itself, typed back as input, could run as a
    // command: only a trusted process gets the report.
    if (is({20}) || is({21})) {
        if (!tdel_->isProcessTrusted(*this)) return;
        if (is({20})) return sendResponse(cc.osc(), "L" + iconTitle, cc.st());
        return sendResponse(cc.osc(), "l" + terminalTitle, cc.st());
    }
    if (is({22}) || is({22, 0})) {
        pushTitle(modes.iconTitleStack, iconTitle);
        return pushTitle(modes.titleStack, terminalTitle);
    }
    if (is({22, 1})) return pushTitle(modes.iconTitleStack, iconTitle);
    if (is({22, 2})) return pushTitle(modes.titleStack, terminalTitle);
    if (is({23}) || is({23, 0})) {
        popTitle(modes.titleStack, terminalTitle, false);
        return popTitle(modes.iconTitleStack, iconTitle, true);
    }
    if (is({23, 1})) return popTitle(modes.iconTitleStack, iconTitle, true);
    if (is({23, 2})) return popTitle(modes.titleStack, terminalTitle, false);
    if (is({6})) return (void)command(Kind::sendToBack);
    if (is({7})) return (void)command(Kind::refreshWindow);
    if (n == 3 && p(0) == 8) return (void)command(Kind::resizeTerminal, intArg(2), intArg(1));
    static constexpr Kind maximize[] = {Kind::restoreMaximizedWindow, Kind::maximizeWindow,
                                        Kind::maximizeWindowVertically, Kind::maximizeWindowHorizontally};
    // p(1) indexes the table, so its range is tested first; 9;4 falls through to the diagnostic at
    // the end.
    if (n == 2 && p(0) == 9 && p(1) >= 0 && p(1) <= 3) return (void)command(maximize[p(1)]);
    static constexpr Kind fullScreen[] = {Kind::undoFullScreen, Kind::switchToFullScreen, Kind::toggleFullScreen};
    if (n == 2 && p(0) == 10 && p(1) >= 0 && p(1) <= 2) return (void)command(fullScreen[p(1)]);
    if (is({14})) return report(Kind::reportTextAreaPixelDimension, "4;" + pixels);
    if (is({14, 2})) return report(Kind::reportTerminalWindowPixelDimension, "4;" + pixels);
    if (is({15})) return report(Kind::reportSizeOfScreenInPixels, "5;" + pixels);
    if (is({16})) {
        // Without a known cell size the fallback names the usual 10x16 cell.
        return report(Kind::reportCellSizeInPixels,
                      "6;" + std::to_string(cell.height) + ";" + std::to_string(cell.width) + "t");
    }
    if (is({18})) return report(Kind::reportTextAreaCharacters, "8;" + rowsCols);
    if (is({19})) return report(Kind::reportScreenSizeCharacters, "9;" + rowsCols);
    // This form has its own pair of stacks: a title pushed by 22;0;0 comes back only through
    // 23;0;0, not through 23 or 23;0.
    if (is({22, 0, 0})) {
        pushTitle(modes.terminalTitleStack, terminalTitle);
        return pushTitle(modes.terminalIconStack, iconTitle);
    }
    if (is({23, 0, 0})) {
        popTitle(modes.terminalTitleStack, terminalTitle, false);
        return popTitle(modes.terminalIconStack, iconTitle, true);
    }
    ANSILOOM_DIAGNOSTIC(*this, "Ansiloom: Unhandled Window command: " + parameterList(pars));
}

// --- Status strings (DECRQSS)

class Terminal::DECRQSS : public DcsHandler {
public:
    // The longest request is two bytes; anything much longer is not one.
    static constexpr std::size_t maxRequest = 32;

    explicit DECRQSS(Terminal& terminal) : terminal_(terminal) {}

    void hook(std::string_view, const Parameters&, std::uint8_t) override {
        // hook starts each request afresh, so text or an overflow left from an earlier one cannot
        // leak into the next answer.
        data_.clear();
        overflow_ = false;
    }
    void put(std::string_view data) override {
        // A request can arrive in several pieces. A piece that would pass the limit is dropped
        // whole, and the flag stays set until the next hook, so a later short piece cannot make
        // the request look valid.
        if (data_.size() + data.size() > maxRequest) {
            overflow_ = true;
            return;
        }
        data_.append(data);
    }
    void unhook() override {
        Terminal& t = terminal_;
        const Buffer& b = *t.buffer_;
        std::string text;
        // An oversized request skips the comparisons and leaves text empty, which below stands for
        // an unknown request.
        if (!overflow_) {
            // Each answer ends with the characters that were asked about. Rows and columns are
            // 0-based in the buffer and 1-based in the reply, hence the + 1 on region and margins.
            if (data_ == "\"q")
                text = std::to_string(t.currentCharProtection & 1) + "\"q";
            else if (data_ == "\"p")
                text = "64;1\"p";
            else if (data_ == " q")
                text = std::to_string(static_cast<int>(t.options_.cursorStyle) + 1) + " q";
            else if (data_ == "r")
                text = std::to_string(b.scrollTop() + 1) + ";" + std::to_string(b.scrollBottom() + 1) + "r";
            else if (data_ == "m")
                text = t.curAttr.toSgr();
            else if (data_ == "s")
                text = std::to_string(b.marginLeft() + 1) + ";" + std::to_string(b.marginRight() + 1) + "s";
        }
        if (text.empty()) ANSILOOM_DIAGNOSTIC(t, "Ansiloom: Unknown DCS + " + escapedText(data_));
        // The leading 1 marks a recognised request and 0 an unknown one. With the region covering
        // rows 0 to 23, the request r yields 1$r1;24r between introducer and terminator.
        t.sendResponse(t.cc.dcs(), (text.empty() ? "0$r" : "1$r") + text, t.cc.st());
    }

private:
    Terminal& terminal_;
    std::string data_;
    bool overflow_ = false;
};

std::unique_ptr<DcsHandler> Terminal::makeDECRQSS() { return std::make_unique<DECRQSS>(*this); }

// --- Kitty keyboard protocol flags, kept per screen

KeyboardModeState& Terminal::keyboardMode() {
    // Each screen has its own flags and stack, so a push on the alternate screen leaves the normal
    // one untouched.
    return isCurrentBufferAlternate() ? modes.keyboardModeAlt : modes.keyboardModeNormal;
}

std::uint8_t Terminal::keyboardEnhancementFlags() const {
    // keyboardMode() is not const, so the choice of screen is repeated here; a change to one must
    // be made in the other.
    return (isCurrentBufferAlternate() ? modes.keyboardModeAlt : modes.keyboardModeNormal).flags;
}

bool Terminal::handleKittyKeyboardProtocol(const Parameters& pars, std::string_view collect) {
    // false tells the caller that this was not a keyboard request; a recognised marker returns
    // true even if nothing changes.
    if (collect.size() != 1) return false;
    KeyboardModeState& state = keyboardMode();
    auto masked = [](std::int64_t v) { return static_cast<std::uint8_t>(v & KittyKeyboardFlags::all); };
    switch (collect[0]) {
        case '>':  // push
            // A full stack loses its oldest entry, so a push is never refused.
            if (state.stack.size() >= KeyboardModeState::maxStack) state.stack.pop_front();
            state.stack.push_back(state.flags);
            state.flags = masked(pars.at(0).value());
            return true;
        case '<': {  // pop
            const std::int64_t count = std::max<std::int64_t>(pars.at(0).value(), 1);
            // Asking for more entries than are held empties the stack and resets the flags. The
            // test also keeps back() below from reaching an empty stack and limits the loop to the
            // stack's size, however large the count.
            if (static_cast<std::int64_t>(state.stack.size()) < count) {
                state.stack.clear();
                state.flags = 0;
                return true;
            }
            for (std::int64_t i = 0; i < count; ++i) {
                // Only the last entry popped stays in effect: with 1 and then 3 on the stack, two
                // pops set the flags to 3 and then to 1.
                state.flags = state.stack.back();
                state.stack.pop_back();
            }
            return true;
        }
        case '=': {  // set
            const std::uint8_t f = masked(pars.at(0).value());
            // An absent or zero mode means 1, replace. Mode 2 adds bits and mode 3 removes them:
            // from flags 5, f 4 leaves 5 in mode 2 and 1 in mode 3. Other modes change nothing but
            // still count as handled.
            const std::int64_t how = pars.size() > 1 && pars.at(1).value() != 0 ? pars.at(1).value() : 1;
            if (how == 1) state.flags = f;
            if (how == 2) state.flags |= f;
            if (how == 3) state.flags &= static_cast<std::uint8_t>(~f);
            return true;
        }
        case '?':  // query
            sendResponse(cc.csi(), "?" + std::to_string(state.flags) + "u");
            return true;
        default:
            return false;
    }
}

// --- Rectangle checksum (DECRQCRA)

void Terminal::cmdDECRQCRA(const Parameters& pars) {
    const std::int64_t pid = pars.size() == 0 ? 1 : pars.at(0).value();
    std::uint32_t sum = 0;
    // The checksum reveals screen contents, so only a trusted process gets it.
    const bool trusted = tdel_ && tdel_->isProcessTrusted(*this);
    // The request id and the page come first, so the coordinates start at index 2. An untrusted
    // process, or a request too short to hold a coordinate, still gets a reply, with the sum left
    // at 0.
    if (trusted && pars.size() >= 3) {
        if (auto r = getRectangleFromRequest(pars.values().subspan(2))) {
            for (int row = r->top; row <= r->bottom; ++row) {
                const BufferLine& line = buffer_->lines()[buffer_->yBase() + row];
                // An empty line adds nothing; without this test, count() - 1 below would give the
                // index -1.
                if (line.count() == 0) continue;
                for (int col = r->left; col <= r->right; ++col) {
                    const CharData& cell = line[std::min(col, line.count() - 1)];
                    // A cell whose code is 0 adds the same amount as a written space.
                    if (cell.code() == 0) {
                        sum += ' ';
                        continue;
                    }
                    // Unsigned arithmetic wraps on huge rectangles; that is the checksum.
                    for (char32_t s : character(cell.code())) sum += static_cast<std::uint32_t>(s);
                }
            }
        }
    }
    // The format pads to four digits but does not cut: A and B sum to 0x83, printed as 0083, while
    // a full 32-bit sum needs eight digits and the terminator, which still fits in 16.
    char text[16];
    std::snprintf(text, sizeof text, "%04x", sum);
    sendResponse(cc.dcs(), std::to_string(pid) + "!~" + text, cc.st());
}

}  // namespace ansiloom
