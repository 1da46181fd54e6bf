#pragma once
// A ParserHandler that writes each event as one line of text, for tests and
// the dump tool. Adjacent print runs, and adjacent runs of DCS data, are
// joined, so the trace does not depend on where the input was cut.
//
// Lines:
//   print "text"
//   execute 0x0a LF
//   esc collect="(" final=B
//   csi collect="?" params=1;38:2:0:0:0 final=m
//   osc number=0 data="title"
//   apc command="G" content="a=T"
//   dcs hook collect="$" params=0 final=q / dcs put "m" / dcs unhook
//   error state=csiEntry byte=0x3a
// Byte strings are quoted by escapedText(); collect= is left out when empty.

#include <memory>
#include <string>
#include <string_view>

#include "Ansiloom/Parser/ParserHandler.h"

namespace ansiloom {

class ParserEventRecorder : public ParserHandler {
public:
    // Every event so far, each line ending in '\n'.
    std::string text() const;
    void clear();

    void print(std::string_view run) override;
    void printStateReset() override {}
    void execute(std::uint8_t code) override;
    void escDispatch(std::string_view collect, std::uint8_t final) override;
    void csiDispatch(const Parameters& parameters, std::string_view collect,
                     std::uint8_t final) override;
    void oscDispatch(std::int64_t number, std::string_view data) override;
    void apcDispatch(std::uint8_t command, std::string_view content) override;
    // Accepts every DCS sequence, so its hook, data and unhook show.
    std::unique_ptr<DcsHandler> dcsDispatch(const Parameters& parameters, std::string_view collect,
                                            std::uint8_t final) override;
    void parseError(ParserState state, std::uint8_t byte) override;

private:
    class Dcs;
    enum class Run { none, print, dcsData };

    void append(Run run, std::string_view bytes);
    void line(std::string text);
    void flushRun();

    std::string lines_;
    Run run_ = Run::none;
    std::string runBytes_;
};

}  // namespace ansiloom
