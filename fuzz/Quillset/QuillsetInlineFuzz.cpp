// The fast inline passes give what the direct ones give.
#include "FuzzText.h"
#include "Quillset/Parse/InlineParser.h"

using namespace quillset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The direct passes are quadratic; longer inputs add time, not cases.
    if (size > 4096) return 0;
    const QString text = fuzz::textOf(data, size);
    fuzz::check(InlineParser::parse(text) == InlineParser::parsePlain(text));
    return 0;
}
