/*
 * Turns each parser callback into text lines in arrival order. Printed text and DCS data first
 * gather in one shared run buffer, which becomes a line when the other kind or a different event
 * arrives. Where the input was cut therefore leaves no trace: printing "ab" and then "c" records
 * the same as printing "abc". DCS consumers write back into the recorder that made them, so their
 * lines stay in order with the rest.
 */
#include "Ansiloom/Parser/ParserEventRecorder.h"

#include <string>

#include "Ansiloom/Parser/EscapedText.h"

namespace ansiloom {

namespace {

std::string_view controlName(std::uint8_t code) {
    static constexpr std::string_view c0[32] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    static constexpr std::string_view c1[32] = {
        "PAD", "HOP", "BPH", "NBH", "IND", "NEL", "SSA", "ESA", "HTS", "HTJ", "VTS",
        "PLD", "PLU", "RI",  "SS2", "SS3", "DCS", "PU1", "PU2", "STS", "CCH", "MW",
        "SPA", "EPA", "SOS", "SGCI", "SCI", "CSI", "ST", "OSC", "PM",  "APC"};
    if (code < 0x20) return c0[code];
    // The table starts at 0x80, so 0x9B reads entry 27, "CSI".
    if (code >= 0x80 && code < 0xA0) return c1[code - 0x80];
    if (code == 0x7F) return "DEL";
    return "";
}

std::string hexByte(std::uint8_t b) {
    static constexpr char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[b >> 4] + digits[b & 0xF];
}

std::string finalByte(std::uint8_t b) {
    // Space is left out of the literal range and appears as 0x20, since a bare blank would be
    // invisible in the line.
    if (b > 0x20 && b < 0x7F) return std::string(1, static_cast<char>(b));
    return hexByte(b);
}

std::string collectField(std::string_view collect) {
    return collect.empty() ? std::string() : " collect=" + escapedText(collect);
}

std::string paramsField(const Parameters& parameters) {
    std::string s = " params=";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // The separator asked about is the one before parameter i: values 38, 2, 1 with separators
        // ":;" give "38:2;1".
        if (i > 0) s += parameters.isSubParameter(i) ? ':' : ';';
        s += std::to_string(parameters.at(i).value());
    }
    return s;
}

}  // namespace

// Keeps only a reference, so the recorder must outlive every consumer it hands out.
class ParserEventRecorder::Dcs : public DcsHandler {
public:
    explicit Dcs(ParserEventRecorder& owner) : owner_(owner) {}
    void hook(std::string_view collect, const Parameters& parameters, std::uint8_t final) override {
        owner_.line("dcs hook" + collectField(collect) + paramsField(parameters) +
                    " final=" + finalByte(final));
    }
    void put(std::string_view data) override { owner_.append(Run::dcsData, data); }
    void unhook() override { owner_.line("dcs unhook"); }

private:
    ParserEventRecorder& owner_;
};

// Renders the open run without closing it, so reading midway does not split it: bytes of the same
// kind that arrive later still join. The wording must match flushRun(), or the text would change
// once the run closes.
std::string ParserEventRecorder::text() const {
    std::string out = lines_;
    if (run_ == Run::print) out += "print " + escapedText(runBytes_) + "\n";
    if (run_ == Run::dcsData) out += "dcs put " + escapedText(runBytes_) + "\n";
    return out;
}

void ParserEventRecorder::clear() {
    lines_.clear();
    // Drops the open run as well; otherwise bytes from before the clear would surface in the next
    // line.
    run_ = Run::none;
    runBytes_.clear();
}

void ParserEventRecorder::flushRun() {
    if (run_ == Run::none) return;
    lines_ += (run_ == Run::print ? "print " : "dcs put ") + escapedText(runBytes_) + "\n";
    run_ = Run::none;
    runBytes_.clear();
}

void ParserEventRecorder::append(Run run, std::string_view bytes) {
    // Only a change of kind closes the run. An empty chunk still opens one, which reads as print
    // "".
    if (run_ != run) flushRun();
    run_ = run;
    runBytes_.append(bytes);
}

void ParserEventRecorder::line(std::string text) {
    // Closes the run first, so text received before this event also stands before it.
    flushRun();
    lines_ += text;
    lines_ += '\n';
}

void ParserEventRecorder::print(std::string_view run) { append(Run::print, run); }

void ParserEventRecorder::execute(std::uint8_t code) {
    line("execute " + hexByte(code) + " " + std::string(controlName(code)));
}

void ParserEventRecorder::escDispatch(std::string_view collect, std::uint8_t final) {
    line("esc" + collectField(collect) + " final=" + finalByte(final));
}

void ParserEventRecorder::csiDispatch(const Parameters& parameters, std::string_view collect,
                                      std::uint8_t final) {
    line("csi" + collectField(collect) + paramsField(parameters) + " final=" + finalByte(final));
}

void ParserEventRecorder::oscDispatch(std::int64_t number, std::string_view data) {
    line("osc number=" + std::to_string(number) + " data=" + escapedText(data));
}

void ParserEventRecorder::apcDispatch(std::uint8_t command, std::string_view content) {
    // A one-byte view needs storage to point at. The explicit length keeps a zero command visible
    // as \x00.
    const char c = static_cast<char>(command);
    line("apc command=" + escapedText(std::string_view(&c, 1)) + " content=" + escapedText(content));
}

// Writes nothing itself: the consumer's hook() receives the parameters and final byte and records
// them.
std::unique_ptr<DcsHandler> ParserEventRecorder::dcsDispatch(const Parameters&, std::string_view,
                                                             std::uint8_t) {
    return std::make_unique<Dcs>(*this);
}

void ParserEventRecorder::parseError(ParserState state, std::uint8_t byte) {
    line("error state=" + std::string(parserStateName(state)) + " byte=" + hexByte(byte));
}

}  // namespace ansiloom
