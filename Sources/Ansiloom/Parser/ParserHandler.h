#pragma once
// What the escape-sequence parser dispatches. The terminal implements it with
// its dispatch tables; tests and tools record it. Every call comes from the
// thread that feeds the parser, with the host lock held, synchronously inside
// EscapeSequenceParser::parse. Views passed in are valid only for the call.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Ansiloom/Parser/DcsHandler.h"
#include "Ansiloom/Parser/Parameters.h"
#include "Ansiloom/Parser/ParserState.h"

namespace ansiloom {

class ParserHandler {
public:
    virtual ~ParserHandler() = default;

    // A run of bytes found in ground: 0x20-0x7E, DEL and every byte from 0x80
    // up (UTF-8 is not decoded here; a character may be cut between runs).
    virtual void print(std::string_view run) = 0;
    // Discard partial UTF-8 held from earlier runs: a sequence began or ended.
    virtual void printStateReset() = 0;
    // A C0 control, or a C1 control met outside ground.
    virtual void execute(std::uint8_t code) = 0;
    virtual void escDispatch(std::string_view collect, std::uint8_t final) = 0;
    // collect: an optional private marker ('<' '=' '>' '?') first, then the
    // intermediates 0x20-0x2F in arrival order.
    virtual void csiDispatch(const Parameters& parameters, std::string_view collect,
                             std::uint8_t final) = 0;
    // number: the decimal digits before the first ';' (0 when there are none);
    // data: everything after that ';'.
    virtual void oscDispatch(std::int64_t number, std::string_view data) = 0;
    // command: the first byte of the APC string; content: the rest.
    virtual void apcDispatch(std::uint8_t command, std::string_view content) = 0;
    // Chooses the consumer of a DCS sequence; nullptr drops its data. The
    // parser calls hook() on the result at once.
    virtual std::unique_ptr<DcsHandler> dcsDispatch(const Parameters& parameters,
                                                    std::string_view collect,
                                                    std::uint8_t final) = 0;
    // A byte the grammar does not allow in `state`; parsing goes on in ground.
    virtual void parseError(ParserState state, std::uint8_t byte) = 0;
};

class NullParserHandler : public ParserHandler {
public:
    void print(std::string_view) override {}
    void printStateReset() override {}
    void execute(std::uint8_t) override {}
    void escDispatch(std::string_view, std::uint8_t) override {}
    void csiDispatch(const Parameters&, std::string_view, std::uint8_t) override {}
    void oscDispatch(std::int64_t, std::string_view) override {}
    void apcDispatch(std::uint8_t, std::string_view) override {}
    std::unique_ptr<DcsHandler> dcsDispatch(const Parameters&, std::string_view,
                                            std::uint8_t) override {
        return nullptr;
    }
    void parseError(ParserState, std::uint8_t) override {}
};

}  // namespace ansiloom
