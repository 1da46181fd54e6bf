// Feeds arbitrary bytes to the escape-sequence parser: it must never crash,
// and cutting the input in two must not change what it dispatches.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Ansiloom/Parser/EscapeSequenceParser.h"
#include "Ansiloom/Parser/ParserEventRecorder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    ansiloom::NullParserHandler null;
    ansiloom::EscapeSequenceParser plain(null);
    plain.parse(input);

    if (size < 2) return 0;
    // The first byte picks where to cut the rest.
    const std::string_view rest = input.substr(1);
    const std::size_t cut = static_cast<std::uint8_t>(input[0]) % (rest.size() + 1);

    ansiloom::ParserEventRecorder whole;
    ansiloom::EscapeSequenceParser wholeParser(whole);
    wholeParser.parse(rest);

    ansiloom::ParserEventRecorder split;
    ansiloom::EscapeSequenceParser splitParser(split);
    splitParser.parse(rest.substr(0, cut));
    splitParser.parse(rest.substr(cut));

    if (whole.text() != split.text() || wholeParser.snapshot() != splitParser.snapshot()) std::abort();
    return 0;
}
