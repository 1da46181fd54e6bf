#pragma once
// The consumer of one DCS sequence's data (DECRQSS, sixel, ...). The parser
// owns the active consumer; every call comes from the thread that feeds the
// parser, with the host lock held.

#include <cstdint>
#include <string_view>

#include "Ansiloom/Parser/Parameters.h"

namespace ansiloom {

class DcsHandler {
public:
    virtual ~DcsHandler() = default;

    // The sequence's introducer is complete: collect (private marker and
    // intermediates), parameters and the final byte.
    virtual void hook(std::string_view collect, const Parameters& parameters, std::uint8_t final) = 0;
    // A run of data; a sequence's data may arrive in any number of runs,
    // split wherever the input was cut.
    virtual void put(std::string_view data) = 0;
    // Called once when ST or ESC ends the sequence. A sequence cancelled by
    // CAN, SUB or another C1 introducer never sees it.
    virtual void unhook() = 0;
};

class NullDcsHandler : public DcsHandler {
public:
    void hook(std::string_view, const Parameters&, std::uint8_t) override {}
    void put(std::string_view) override {}
    void unhook() override {}
};

}  // namespace ansiloom
