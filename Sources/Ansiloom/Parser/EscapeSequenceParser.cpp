/*
 * Splits a terminal's byte stream into text runs, control bytes and escape sequences, and reports
 * each to a handler. parse() takes each byte through a state table built at compile time, with
 * shortcuts for plain text and CSI parameters that must give the table's results. Parameters,
 * intermediates and string bodies collect in members, so a sequence may be cut at any byte and
 * continue in the next call. Text and DCS data are instead tracked as open runs inside the current
 * input, and must be flushed before anything that follows them is acted on and before parse()
 * returns.
 */
#include "Ansiloom/Parser/EscapeSequenceParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Parser/ByteWords.h"
#include "Ansiloom/Parser/EscapedText.h"

namespace ansiloom {

namespace {

using S = ParserState;
using namespace bytewords;

// What a table entry tells the loop to do with a byte (the high four bits).
enum class Action : std::uint8_t {
    // The values are packed into four bits of a table entry, so none may exceed 15.
    ignore = 0,
    error = 1,
    print = 2,
    execute = 3,
    stringStart = 4,
    stringPut = 5,
    stringEnd = 6,
    csiDispatch = 7,
    param = 8,
    collect = 9,
    escDispatch = 10,
    clear = 11,
    dcsHook = 12,
    dcsPut = 13,
    dcsUnhook = 14,
};

// Every byte from 0xA0 up shares one class.
constexpr std::size_t byteClasses = 161;

// The next state takes the low four bits of an entry, so there can be at most 16 states. The whole
// table is filled by buildVt500TransitionTable().
struct TransitionTable {
    // (action << 4) | next state, per state and byte class.
    std::array<std::uint8_t, parserStateCount * byteClasses> entries{};

    constexpr void set(S state, unsigned from, unsigned to, Action action, S next) {
        for (unsigned b = from; b <= to; ++b)
            entries[static_cast<std::size_t>(state) * byteClasses + b] =
                static_cast<std::uint8_t>((static_cast<unsigned>(action) << 4) |
                                          static_cast<unsigned>(next));
    }
    constexpr void set(S state, unsigned byte, Action action, S next) {
        set(state, byte, byte, action, next);
    }
    // The executable C0 set: everything below 0x20 but CAN, SUB and ESC.
    constexpr void setC0(S state, Action action, S next) {
        set(state, 0x00, 0x17, action, next);
        set(state, 0x19, action, next);
        set(state, 0x1C, 0x1F, action, next);
    }
    // Bytes above 0xA0 are folded onto the last column: 0xC3 reads the entry for 0xA0.
    constexpr std::uint8_t at(S state, std::uint8_t byte) const {
        return entries[static_cast<std::size_t>(state) * byteClasses +
                       std::min<std::size_t>(byte, byteClasses - 1)];
    }
};

// Later writes replace earlier ones.
constexpr TransitionTable buildVt500TransitionTable() {
    using A = Action;
    TransitionTable t;
    for (std::size_t s = 0; s < parserStateCount; ++s) {
        auto st = static_cast<S>(s);
        // Starts each state with every byte as an error, so a byte no later row names leads back
        // to ground.
        t.set(st, 0x00, 0xA0, A::error, S::ground);
        // Rows that apply in every state.
        t.set(st, 0x18, A::execute, S::ground);
        t.set(st, 0x1A, A::execute, S::ground);
        t.set(st, 0x80, 0x8F, A::execute, S::ground);
        t.set(st, 0x91, 0x97, A::execute, S::ground);
        t.set(st, 0x99, A::execute, S::ground);
        t.set(st, 0x9A, A::execute, S::ground);
        // ESC starts afresh from nearly any state. The string states and DCS passthrough replace
        // this row below, because they have to deliver their data first.
        t.set(st, 0x1B, A::clear, S::escape);
        t.set(st, 0x90, A::clear, S::dcsEntry);
        t.set(st, 0x9B, A::clear, S::csiEntry);
        t.set(st, 0x9C, A::ignore, S::ground);
        t.set(st, 0x9D, A::stringStart, S::oscString);
        t.set(st, 0x98, A::ignore, S::sosPmApcString);
        t.set(st, 0x9E, A::ignore, S::sosPmApcString);
        t.set(st, 0x9F, A::stringStart, S::apcString);
    }

    t.setC0(S::ground, A::execute, S::ground);
    t.set(S::ground, 0x20, 0x7E, A::print, S::ground);

    // Control bytes inside a sequence are carried out at once and leave the state alone, so the
    // sequence goes on after them.
    t.setC0(S::escape, A::execute, S::escape);
    t.set(S::escape, 0x20, 0x2F, A::collect, S::escapeIntermediate);
    t.set(S::escape, 0x30, 0x7E, A::escDispatch, S::ground);
    // These five introducers lie within the final byte range set just above, so they have to be
    // written after it.
    t.set(S::escape, 'P', A::clear, S::dcsEntry);
    t.set(S::escape, 'X', A::ignore, S::sosPmApcString);
    t.set(S::escape, '^', A::ignore, S::sosPmApcString);
    t.set(S::escape, '[', A::clear, S::csiEntry);
    t.set(S::escape, ']', A::stringStart, S::oscString);
    t.set(S::escape, '_', A::stringStart, S::apcString);
    t.set(S::escape, 0x7F, A::ignore, S::escape);

    t.setC0(S::escapeIntermediate, A::execute, S::escapeIntermediate);
    t.set(S::escapeIntermediate, 0x20, 0x2F, A::collect, S::escapeIntermediate);
    t.set(S::escapeIntermediate, 0x30, 0x7E, A::escDispatch, S::ground);
    t.set(S::escapeIntermediate, 0x7F, A::ignore, S::escapeIntermediate);

    t.setC0(S::csiEntry, A::execute, S::csiEntry);
    t.set(S::csiEntry, 0x20, 0x2F, A::collect, S::csiIntermediate);
    t.set(S::csiEntry, 0x30, 0x39, A::param, S::csiParam);
    t.set(S::csiEntry, ';', A::param, S::csiParam);
    // Private markers such as "?" count only as the first byte. Once parameters have begun, the
    // same bytes send the sequence to csiIgnore.
    t.set(S::csiEntry, 0x3C, 0x3F, A::collect, S::csiParam);
    t.set(S::csiEntry, 0x40, 0x7E, A::csiDispatch, S::ground);
    t.set(S::csiEntry, 0x7F, A::ignore, S::csiEntry);

    t.setC0(S::csiParam, A::execute, S::csiParam);
    t.set(S::csiParam, 0x20, 0x2F, A::collect, S::csiIntermediate);
    // The range includes ":" (0x3A), so sub-parameters are accepted here, whereas csiEntry has no
    // row for a leading ":".
    t.set(S::csiParam, 0x30, 0x3B, A::param, S::csiParam);
    t.set(S::csiParam, 0x3C, 0x3F, A::ignore, S::csiIgnore);
    t.set(S::csiParam, 0x40, 0x7E, A::csiDispatch, S::ground);
    t.set(S::csiParam, 0x7F, A::ignore, S::csiParam);

    t.setC0(S::csiIntermediate, A::execute, S::csiIntermediate);
    t.set(S::csiIntermediate, 0x20, 0x2F, A::collect, S::csiIntermediate);
    t.set(S::csiIntermediate, 0x30, 0x3F, A::ignore, S::csiIgnore);
    t.set(S::csiIntermediate, 0x40, 0x7E, A::csiDispatch, S::ground);
    t.set(S::csiIntermediate, 0x7F, A::ignore, S::csiIntermediate);

    t.setC0(S::csiIgnore, A::execute, S::csiIgnore);
    t.set(S::csiIgnore, 0x20, 0x3F, A::ignore, S::csiIgnore);
    t.set(S::csiIgnore, 0x7F, A::ignore, S::csiIgnore);
    // The final byte ends the ignored sequence without a dispatch. Going to ground any earlier
    // would print the rest of it as text.
    t.set(S::csiIgnore, 0x40, 0x7E, A::ignore, S::ground);

    t.setC0(S::sosPmApcString, A::ignore, S::sosPmApcString);
    t.set(S::sosPmApcString, 0x20, 0x7F, A::ignore, S::sosPmApcString);

    // OSC and APC bodies follow the same rules and differ only in the buffer parse() picks from
    // the state.
    for (S st : {S::oscString, S::apcString}) {
        t.setC0(st, A::ignore, st);
        for (unsigned b : {0x07u, 0x18u, 0x1Au, 0x1Bu}) t.set(st, b, A::stringEnd, S::ground);
        // This covers 0x80-0x9F as well, replacing the C1 rows. UTF-8 continuation bytes have such
        // values, so a title in UTF-8 is not cut in the middle of a character.
        t.set(st, 0x20, 0xA0, A::stringPut, st);
    }

    // Unlike in CSI states, control bytes within a DCS header are skipped, not executed.
    t.setC0(S::dcsEntry, A::ignore, S::dcsEntry);
    t.set(S::dcsEntry, 0x7F, A::ignore, S::dcsEntry);
    t.set(S::dcsEntry, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsEntry, 0x30, 0x39, A::param, S::dcsParam);
    t.set(S::dcsEntry, ';', A::param, S::dcsParam);
    t.set(S::dcsEntry, ':', A::ignore, S::dcsIgnore);
    t.set(S::dcsEntry, 0x3C, 0x3F, A::collect, S::dcsParam);
    t.set(S::dcsEntry, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);

    t.setC0(S::dcsParam, A::ignore, S::dcsParam);
    t.set(S::dcsParam, 0x7F, A::ignore, S::dcsParam);
    t.set(S::dcsParam, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsParam, 0x30, 0x39, A::param, S::dcsParam);
    t.set(S::dcsParam, ';', A::param, S::dcsParam);
    t.set(S::dcsParam, ':', A::ignore, S::dcsIgnore);
    t.set(S::dcsParam, 0x3C, 0x3F, A::ignore, S::dcsIgnore);
    t.set(S::dcsParam, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);

    // No final byte ends this state, since the data of the refused sequence still follows. It
    // lasts until ESC, CAN, SUB or a C1 byte.
    t.setC0(S::dcsIgnore, A::ignore, S::dcsIgnore);
    t.set(S::dcsIgnore, 0x20, 0x7F, A::ignore, S::dcsIgnore);

    t.setC0(S::dcsIntermediate, A::ignore, S::dcsIntermediate);
    t.set(S::dcsIntermediate, 0x7F, A::ignore, S::dcsIntermediate);
    t.set(S::dcsIntermediate, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsIntermediate, 0x30, 0x3F, A::ignore, S::dcsIgnore);
    t.set(S::dcsIntermediate, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);

    // Once the consumer is hooked, control bytes such as line feeds are part of its data.
    t.setC0(S::dcsPassthrough, A::dcsPut, S::dcsPassthrough);
    t.set(S::dcsPassthrough, 0x20, 0x7E, A::dcsPut, S::dcsPassthrough);
    t.set(S::dcsPassthrough, 0x7F, A::ignore, S::dcsPassthrough);
    // The entry says ground, but parse() goes to escape after an ESC, so that the "\" of a
    // two-byte ST is read as its final byte.
    t.set(S::dcsPassthrough, 0x1B, A::dcsUnhook, S::ground);
    t.set(S::dcsPassthrough, 0x9C, A::dcsUnhook, S::ground);
    return t;
}

constexpr TransitionTable transitions = buildVt500TransitionTable();

constexpr bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// value * 10 + digit, or 0 once that would pass the bound. Checked before
// multiplying, so no value (a restored one included) can overflow.
constexpr std::int64_t accumulateSlow(std::int64_t value, std::int64_t d) {
    if (value < 0 || value > (EscapeSequenceParser::maxParameterValue - d) / 10) return 0;
    return value * 10 + d;
}

// The same for a digit's value (0-9).
constexpr std::int64_t accumulateDigit(std::int64_t value, unsigned digit) {
    // Below this no digit can pass the bound, so the common case needs no
    // division; it fits a 32-bit immediate, so no constant load per digit.
    constexpr std::uint64_t surelyFitsBelow = 0x7FFF'FFFF;
    static_assert(surelyFitsBelow <= (EscapeSequenceParser::maxParameterValue - 9) / 10);
    // The cast turns a negative value into a huge one, which sends it to the slow path, where it
    // becomes 0.
    if (static_cast<std::uint64_t>(value) < surelyFitsBelow) [[likely]]
        return value * 10 + digit;
    return accumulateSlow(value, digit);
}

constexpr std::int64_t accumulate(std::int64_t value, std::uint8_t digit) {
    return accumulateDigit(value, digit - unsigned{'0'});
}

// Has to name the same bytes as the stringEnd rows of the table. The copying loop in parse() stops
// on these and leaves them to the table.
bool isStringEnd(std::uint8_t b) { return b == 0x07 || b == 0x18 || b == 0x1A || b == 0x1B; }

// DCS data bytes: the executable C0 set, 0x20-0x7E and everything from 0xA0.
bool isDcsData(std::uint8_t b) {
    // CAN, SUB and ESC leave passthrough, so they must end the run and reach the table, as must
    // DEL and 0x80-0x9F.
    if (b < 0x20) return b != 0x18 && b != 0x1A && b != 0x1B;
    return b < 0x7F || b >= 0xA0;
}

bool profilingEnabled() {
    // Read once per process: changing the variable later has no effect.
    static const bool enabled = [] {
        const char* v = std::getenv("ANSILOOM_PROFILE");
        return v != nullptr && std::string_view(v) == "1";
    }();
    return enabled;
}

std::string hex(unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    // The body runs at least once, so 0 gives "0". There is no padding: 7 gives "7" and 0x1B gives
    // "1b".
    do {
        s.insert(s.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return s;
}

// Buffers that held a big payload give their memory back afterwards.
constexpr std::size_t retainedStringCapacity = 64u << 10;

void emptyString(std::string& s) {
    // clear() would keep the block, so a large one is swapped away, while a small one stays for
    // the next string to reuse.
    if (s.capacity() > retainedStringCapacity)
        std::string().swap(s);
    else
        s.clear();
}

// Times one parse() call when ANSILOOM_PROFILE=1 and the parser log is on.
class ProfileScope {
public:
    // The decision is made once here, so the destructor never reports a time without a start. The
    // clock is read only when active.
    explicit ProfileScope(std::size_t bytes)
        : active_(profilingEnabled() && Log::enabled(LogCategory::parser)), bytes_(bytes) {
        if (active_) start_ = std::chrono::steady_clock::now();
    }
    ~ProfileScope() {
        if (!active_) return;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
        TARNWICK_LOG(LogCategory::parser, "Parser.Parse bytes=", std::to_string(bytes_),
                     " ns=", std::to_string(ns));
    }

private:
    bool active_;
    std::size_t bytes_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

EscapeSequenceParser::EscapeSequenceParser(ParserHandler& handler) : handler_(handler) {}

EscapeSequenceParser::~EscapeSequenceParser() = default;

std::int64_t EscapeSequenceParser::parseInt(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text) {
        auto b = static_cast<std::uint8_t>(c);
        // The number ends at the first other byte: "4x" gives 4, and an empty text gives 0.
        if (!isDigit(b)) break;
        const std::int64_t next = accumulate(value, b);
        // From a value above 0 a digit always gives at least 10, so 0 can only mean the bound was
        // passed. Returning at once keeps the remaining digits from starting a new number.
        if (next == 0 && value != 0) return 0;  // passed the bound
        value = next;
    }
    return value;
}

void EscapeSequenceParser::reset() {
    state_ = ParserState::ground;
    emptyString(osc_);
    emptyString(apc_);
    clearParameters();
    collect_.clear();
    overlong_ = false;
    // During parse() the consumer itself may be what called us, so it is only set aside. parse()
    // frees it at its end, when none of its methods is still running.
    if (parsing_)
        retiredDcs_ = std::move(activeDcs_);
    else
        activeDcs_.reset();
    // The runs of a parse() in progress stay open: their bytes came before
    // the reset and are still owed to the handler.
    handler_.printStateReset();
}

ParserSnapshot EscapeSequenceParser::snapshot() const {
    // In ground the last sequence's parameters and intermediates are dead
    // (the next sequence clears them first): they are not part of the state,
    // whichever way the terminal took that sequence.
    if (state_ == ParserState::ground) return ParserSnapshot{.osc = osc_, .apc = apc_};
    // There is one separator fewer than parameters: "1;2:3" is kept as 1, 2, 3 and ";:". This
    // needs paramCount_ to be at least 1.
    return ParserSnapshot{.state = state_,
                          .collect = collect_,
                          .parameters = {params_.begin(), params_.begin() + paramCount_},
                          .separators = {separators_.data(), paramCount_ - 1},
                          .osc = osc_,
                          .apc = apc_};
}

// Checks what the parser relies on without looking again: the state indexes the table, the counts
// must fit the fixed arrays, and values within the bound can take further digits without overflow.
bool ParserSnapshot::withinBounds() const {
    using P = EscapeSequenceParser;
    return static_cast<std::size_t>(state) < parserStateCount && collect.size() <= P::maxCollectBytes &&
           !parameters.empty() && parameters.size() <= P::maxParameters &&
           separators.size() + 1 == parameters.size() &&
           std::all_of(parameters.begin(), parameters.end(),
                       [](std::int64_t v) { return v >= 0 && v <= P::maxParameterValue; }) &&
           std::all_of(separators.begin(), separators.end(), [](char c) { return c == ';' || c == ':'; }) &&
           osc.size() <= P::maxStringBytes && apc.size() <= P::maxStringBytes;
}

bool EscapeSequenceParser::restore(const ParserSnapshot& s) {
    // Resetting first means a refused snapshot leaves the parser in ground with nothing half
    // restored.
    reset();
    if (!s.withinBounds()) {
        TARNWICK_LOG(LogCategory::parser, "Ansiloom: parser state refused on restore");
        return false;
    }
    state_ = s.state;
    collect_ = s.collect;
    std::copy(s.parameters.begin(), s.parameters.end(), params_.begin());
    std::copy(s.separators.begin(), s.separators.end(), separators_.begin());
    paramCount_ = s.parameters.size();
    osc_ = s.osc;
    apc_ = s.apc;
    return true;
}

void EscapeSequenceParser::flushPrint(const char* data, std::size_t end) {
    if (printStart_ == npos) return;
    const std::size_t start = printStart_;
    // The run is closed before the handler is called, so it can't be delivered twice. The view
    // points into the input of parse() and is only good during the call.
    printStart_ = npos;
    if (end > start) handler_.print(std::string_view(data + start, end - start));
}

void EscapeSequenceParser::flushDcs(const char* data, std::size_t end) {
    if (dcsStart_ == npos) return;
    const std::size_t start = dcsStart_;
    dcsStart_ = npos;
    // When dcsDispatch returned no consumer, the data is dropped here without notice.
    if (activeDcs_ && end > start) activeDcs_->put(std::string_view(data + start, end - start));
}

// What `clear`, a string's end and DCS unhook share. Inline: every ESC [
// from text runs it.
[[gnu::always_inline]] inline void EscapeSequenceParser::resetSequence() {
    // Outside a string both are empty, and an empty one never keeps a large
    // block (emptyString gave it back): nothing to do on the common path.
    if (!osc_.empty()) emptyString(osc_);
    if (!apc_.empty()) emptyString(apc_);
    clearParameters();
    collect_.clear();
    overlong_ = false;
    handler_.printStateReset();
    // Open runs are forgotten, not delivered, so callers have to flush them before coming here.
    printStart_ = npos;
    dcsStart_ = npos;
}

void EscapeSequenceParser::appendString(std::string& buffer, const char* data, std::size_t length) {
    if (overlong_) return;
    // Subtracting from the limit can't wrap, as the buffer never grows past it, whereas adding the
    // two sizes might.
    if (length > maxStringBytes - buffer.size()) {
        overlong_ = true;
        TARNWICK_LOG(LogCategory::parser, "Ansiloom: ",
                     state_ == ParserState::apcString ? "APC" : "OSC",
                     " string longer than ", std::to_string(maxStringBytes),
                     " bytes dropped");
        // An overlong string is dropped whole. The flag makes later pieces return at the top and
        // keeps endString() from dispatching, until the next sequence clears it.
        std::string().swap(buffer);
        return;
    }
    buffer.append(data, length);
}

void EscapeSequenceParser::endString(std::uint8_t byte) {
    // CAN and SUB throw the string away. BEL and ESC complete it, so with ESC the dispatch happens
    // before the "\" of ST is seen.
    const bool abort = byte == 0x18 || byte == 0x1A;
    if (abort) {
        if (state_ == ParserState::oscString && Log::enabled(LogCategory::parser)) {
            TARNWICK_LOG(LogCategory::parser, "osc abort: code=0x", hex(byte),
                         " dropped=", std::to_string(osc_.size()), "B ",
                         escapedText(std::string_view(osc_).substr(0, 48)));
        }
    } else if (!overlong_) {
        // The first byte of an APC body says what kind it is and is passed separately. An empty
        // body has none, so nothing is dispatched.
        if (state_ == ParserState::apcString && !apc_.empty()) {
            handler_.apcDispatch(static_cast<std::uint8_t>(apc_[0]),
                                 std::string_view(apc_).substr(1));
        } else if (state_ == ParserState::oscString && !osc_.empty()) {
            std::string_view body(osc_);
            const auto semicolon = body.find(';');
            // "8;;x" gives number 8 and data ";x", as only the first ";" splits. "104" has none,
            // so the whole body is the number and the data is empty.
            const std::int64_t number = parseInt(body.substr(0, semicolon));
            const std::string_view data =
                semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
            handler_.oscDispatch(number, data);
        }
    }
    // Must come last, since the views handed out above point into the buffers it empties.
    resetSequence();
}

// Opens the next parameter. parse() has already set the next state by now, so the ignore state
// chosen here on too many parameters is not overwritten.
void EscapeSequenceParser::addSeparator(std::uint8_t byte) {
    if (paramCount_ >= maxParameters) {
        TARNWICK_LOG(LogCategory::parser, "Ansiloom: sequence with more than ",
                     std::to_string(maxParameters), " parameters dropped");
        clearParameters();
        state_ = state_ == ParserState::csiParam || state_ == ParserState::csiEntry
                     ? ParserState::csiIgnore
                     : ParserState::dcsIgnore;
        return;
    }
    separators_[paramCount_ - 1] = static_cast<char>(byte);
    // The new parameter starts at 0, so one left out reads as 0: "1;;3" gives 1, 0, 3.
    params_[paramCount_++] = 0;
}

// Like addSeparator(), runs after parse() has set the next state and may replace it to drop the
// sequence.
void EscapeSequenceParser::addCollect(std::uint8_t byte) {
    if (collect_.size() < maxCollectBytes) {
        collect_.push_back(static_cast<char>(byte));
        return;
    }
    TARNWICK_LOG(LogCategory::parser, "Ansiloom: sequence with more than ",
                 std::to_string(maxCollectBytes), " intermediate bytes dropped");
    switch (state_) {
        case ParserState::csiEntry:
        case ParserState::csiParam:
        case ParserState::csiIntermediate:
            state_ = ParserState::csiIgnore;
            break;
        case ParserState::dcsEntry:
        case ParserState::dcsParam:
        case ParserState::dcsIntermediate:
            state_ = ParserState::dcsIgnore;
            break;
        default:  // ESC has no ignore state: remember to drop it at its final byte
            overlong_ = true;
            state_ = ParserState::escapeIntermediate;
            break;
    }
}

// Returns how many bytes were consumed. That is less than the input when a stop was requested
// while a string or DCS sequence ended, and the caller then still holds the rest.
std::size_t EscapeSequenceParser::parse(std::string_view input) {
    if (parsing_) {
        // A handler fed its own parser: the views it was handed would dangle.
        TARNWICK_LOG(LogCategory::parser, "Ansiloom: reentrant parse dropped");
        return input.size();
    }
    ProfileScope profile(input.size());
    parsing_ = true;

    const char* data = input.data();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    std::size_t n = input.size();
    // Both are offsets into this call's input, so none may carry over from an earlier one.
    printStart_ = npos;
    dcsStart_ = npos;
    stopRequested_ = false;

    if (n > 0 && (state_ == ParserState::oscString || state_ == ParserState::apcString) &&
        Log::enabled(LogCategory::parser)) {
        TARNWICK_LOG(LogCategory::parser, "osc resume: state=", parserStateName(state_),
                     " pending=",
                     std::to_string(state_ == ParserState::oscString ? osc_.size() : apc_.size()),
                     "B first=0x", hex(bytes[0]));
    }

    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = bytes[i];

        // Text in ground: find the whole run without the table.
        if (state_ == ParserState::ground && b >= 0x20) {
            // Everything from 0x20 up counts as text in ground, 0x80-0x9F included, because those
            // bytes occur inside UTF-8 characters. C1 controls therefore act only in other states.
            if (printStart_ == npos) printStart_ = i;
            ++i;
            // Eight bytes at a time; the first control found in a word ends
            // the run without a byte loop.
            for (;;) {
                // loadWord() reads eight bytes, so the last few are checked singly to stay inside
                // the input.
                if (n - i < 8) {
                    while (i < n && bytes[i] >= 0x20) ++i;
                    break;
                }
                if (const std::uint64_t controls = controlBytes(loadWord(bytes + i))) {
                    // The mark is the top bit of its byte: a control in the third byte sets bit
                    // 23, and 23 / 8 = 2 is its offset.
                    i += static_cast<std::size_t>(std::countr_zero(controls)) / 8;
                    break;
                }
                i += 8;
            }
            continue;
        }
        // The parameters and final byte of a CSI sequence in one tight loop,
        // as the table would take them (param, then csiDispatch). Anything
        // else, and a separator past maxParameters, goes to the table.
        if (state_ == ParserState::csiParam ||
            (state_ == ParserState::csiEntry && (isDigit(b) || b == ';' || (b >= 0x40 && b <= 0x7E)))) {
            std::size_t count = paramCount_;
            // Goes on from the stored value, so a number cut between two calls is joined: "3",
            // then "8", gives 38.
            std::int64_t value = params_[count - 1];
            const std::size_t start = i;
            std::size_t j = i;
            std::uint8_t c = b;
            for (;;) {
                // A fresh parameter of up to seven digits from one word: a
                // loop would mispredict its end for every length.
                std::uint64_t word = 0;
                std::uint64_t nonDigits = 0;
                // Only a value of 0 may use the word, because its result replaces the value
                // instead of extending it.
                if (value == 0 && n - j >= 8) {
                    word = loadWord(bytes + j);
                    nonDigits = nonDigitBytes(word);
                }
                // Zero means that no word was loaded or that all eight bytes are digits. Both go
                // to the loop, which also checks the bound.
                if (nonDigits != 0) {
                    const auto length = static_cast<unsigned>(std::countr_zero(nonDigits)) / 8;
                    value = length <= 4 ? shortDigitsValue(word, length) : digitsValue(word, length);
                    j += length;
                } else {
                    while (j < n) {
                        // Bytes below '0' wrap round to large numbers, so one comparison rejects
                        // both sides.
                        const unsigned digit = bytes[j] - unsigned{'0'};
                        if (digit > 9) break;
                        value = accumulateDigit(value, digit);
                        ++j;
                    }
                }
                if (j == n) break;
                c = bytes[j];
                // With all slots taken, the separator stays unread for the table, whose
                // addSeparator() drops the sequence.
                if ((c != ';' && c != ':') || count >= maxParameters) break;
                params_[count - 1] = value;
                separators_[count - 1] = static_cast<char>(c);
                ++count;
                value = 0;
                ++j;
            }
            params_[count - 1] = value;
            paramCount_ = count;
            // Once something was read, a private marker is no longer allowed, and the state has to
            // say so even if the input ends here.
            if (j > start) state_ = ParserState::csiParam;
            i = j;
            // The check of i comes first, because c is out of date when the input ran out. "1;31m"
            // arrives here with parameters 1 and 31 and c as "m".
            if (i < n && c >= 0x40 && c <= 0x7E) {
                handler_.csiDispatch(parameters(), collect_, c);
                state_ = ParserState::ground;
                ++i;
                continue;
            }
            // After progress the byte at i is looked at again in the new state. Without progress
            // it must fall through to the table, or the loop would never end.
            if (j > start) continue;
        }

        // ESC [ from text, the start of nearly every sequence: the two steps
        // of the table at once (the reset at '[' would find nothing to clear).
        if (b == 0x1B && state_ == ParserState::ground && i + 1 < n && bytes[i + 1] == '[') {
            // The text goes out first, since resetSequence() forgets the open run. An ESC that
            // ends the input takes the table's way instead, with "[" following in the next call.
            flushPrint(data, i);
            resetSequence();
            state_ = ParserState::csiEntry;
            i += 2;
            continue;
        }

        const std::uint8_t entry = transitions.at(state_, b);
        const auto action = static_cast<Action>(entry >> 4);
        const auto next = static_cast<ParserState>(entry & 0x0F);

        // DCS data that leaves passthrough by any road is handed over first, as
        // it would have been had the input been cut just before this byte.
        if (dcsStart_ != npos && action != Action::dcsPut && !(action == Action::error && b >= 0xA0))
            flushDcs(data, i);

        switch (action) {
            case Action::ignore:
                flushPrint(data, i);
                state_ = next;
                break;
            case Action::error:
                // All bytes from 0xA0 up share an error entry in the table. In the ignore states
                // they are swallowed here, so that the rest of a refused sequence doesn't spill
                // out as text.
                if (b >= 0xA0 && (state_ == ParserState::csiIgnore ||
                                  state_ == ParserState::dcsIgnore)) {
                    break;
                }
                if (b >= 0xA0 && state_ == ParserState::dcsPassthrough) {
                    // In passthrough the same entry stands for data, so the byte opens or extends
                    // the run.
                    if (dcsStart_ == npos) dcsStart_ = i;
                    break;
                }
                // Called before the state changes, so the handler learns where the byte was
                // unexpected.
                handler_.parseError(state_, b);
                state_ = next;
                break;
            case Action::print:
                if (printStart_ == npos) printStart_ = i;
                state_ = next;
                break;
            case Action::execute:
                flushPrint(data, i);
                handler_.execute(b);
                state_ = next;
                break;
            case Action::stringStart:
                flushPrint(data, i);
                emptyString(next == ParserState::apcString ? apc_ : osc_);
                overlong_ = false;
                state_ = next;
                break;
            case Action::stringPut: {
                // Copy the body up to its end byte in one go; other C0 bytes
                // inside a string are skipped.
                std::string& buffer = state_ == ParserState::apcString ? apc_ : osc_;
                std::size_t j = i;
                while (j < n) {
                    if (bytes[j] >= 0x20) {
                        std::size_t k = j + 1;
                        while (k < n && bytes[k] >= 0x20) ++k;
                        appendString(buffer, data + j, k - j);
                        j = k;
                    } else if (isStringEnd(bytes[j])) {
                        break;
                    } else {
                        ++j;
                    }
                }
                // The end byte is left for the next round, where the table turns it into
                // stringEnd. If the input ends first, the state stays and the next call appends to
                // the same buffer.
                i = j;
                continue;
            }
            case Action::stringEnd:
                // endString() tells OSC from APC by the current state, so that may change only
                // afterwards.
                endString(b);
                state_ = b == 0x1B ? ParserState::escape : next;
                // Shortening n ends the loop after this byte and makes the return value exclude
                // the rest of the input.
                if (stopRequested_) n = i + 1;
                break;
            case Action::csiDispatch:
                handler_.csiDispatch(parameters(), collect_, b);
                state_ = next;
                break;
            case Action::param:
                // Set before the calls below, because addSeparator() may replace it with an ignore
                // state.
                state_ = next;
                if (isDigit(b))
                    params_[paramCount_ - 1] = accumulate(params_[paramCount_ - 1], b);
                else
                    addSeparator(b);
                break;
            case Action::collect:
                state_ = next;
                addCollect(b);
                break;
            case Action::escDispatch:
                // Set by addCollect() when an ESC sequence had too many intermediates. Its final
                // byte is consumed without a dispatch, and the flag is cleared for the next one.
                if (overlong_)
                    overlong_ = false;
                else
                    handler_.escDispatch(collect_, b);
                state_ = next;
                break;
            case Action::clear:
                flushPrint(data, i);
                resetSequence();
                state_ = next;
                break;
            case Action::dcsHook: {
                activeDcs_ = handler_.dcsDispatch(parameters(), collect_, b);
                // The consumer gets hook() before any data. Without a consumer the state is
                // entered all the same, so the data is skipped and not printed.
                if (activeDcs_) activeDcs_->hook(collect_, parameters(), b);
                state_ = next;
                break;
            }
            case Action::dcsPut: {
                // Only the start is noted. The run is handed over in one piece when a byte ends it
                // or the input runs out.
                if (dcsStart_ == npos) dcsStart_ = i;
                ++i;
                while (i < n && isDcsData(bytes[i])) ++i;
                continue;
            }
            case Action::dcsUnhook: {
                // Moved to a local first, so a reset() from within unhook() can't touch the
                // consumer while it runs. It is freed right after the call.
                if (auto consumer = std::move(activeDcs_)) consumer->unhook();
                resetSequence();
                state_ = b == 0x1B ? ParserState::escape : next;
                if (stopRequested_) n = i + 1;
                break;
            }
            default:
                state_ = next;
                break;
        }
        ++i;
    }

    // Open runs point into the input, which the caller may discard after this call, so they are
    // delivered now. In passthrough the state stays, and the next call's data goes to the same
    // consumer.
    if (state_ == ParserState::ground) flushPrint(data, n);
    if (state_ == ParserState::dcsPassthrough) flushDcs(data, n);
    printStart_ = npos;
    dcsStart_ = npos;
    stopRequested_ = false;
    parsing_ = false;
    // No consumer method is running any more, so one set aside by reset() can be freed.
    retiredDcs_.reset();
    return n;
}

}  // namespace ansiloom
