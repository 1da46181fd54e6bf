// The HTML renderer takes any text.
#include "FuzzText.h"
#include "Quillset/Render/MarkdownHTMLRenderer.h"

using namespace quillset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html = MarkdownHTMLRenderer::html(fuzz::textOf(data, size));
    // Empty output is allowed; any other output must not end in a line feed, whatever the input.
    fuzz::check(html.isEmpty() || !html.endsWith(u'\n'));
    return 0;
}
