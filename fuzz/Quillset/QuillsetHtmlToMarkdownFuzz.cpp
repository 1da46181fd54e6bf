// Pasted HTML of any shape converts without failing, and the markdown never
// has white space at either end.
#include "FuzzText.h"
#include "Quillset/Parse/TextLines.h"
#include "Quillset/Render/HTMLToMarkdownConverter.h"

using namespace quillset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QString> md = HTMLToMarkdownConverter::markdown(fuzz::textOf(data, size));
    if (md) {
        fuzz::check(!md->isEmpty());
        fuzz::check(TextLines::trimmed(*md).size() == md->size());
    }
    return 0;
}
