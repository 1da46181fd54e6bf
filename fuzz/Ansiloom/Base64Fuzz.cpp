// Base64 arrives from programs inside the clipboard and inline-image
// commands. What decodes must encode to text that decodes to the same bytes,
// and any bytes must survive encode then decode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = ansiloom::decodeBase64(text)) {
        if (bytes->size() > size / 4 * 3) std::abort();
        // Padding bits may differ, so the text itself need not come back.
        const std::string again = ansiloom::encodeBase64(*bytes);
        if (again.size() != size || ansiloom::decodeBase64(again) != bytes) std::abort();
    }
    auto back = ansiloom::decodeBase64(ansiloom::encodeBase64({data, size}));
    if (!back || !std::equal(back->begin(), back->end(), data, data + size)) std::abort();
    return 0;
}
