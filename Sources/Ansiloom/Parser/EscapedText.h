#pragma once
// Bytes as one stable, printable, quoted line: for traces, dumps and logs.

#include <string>
#include <string_view>

namespace ansiloom {

// Printable ASCII and well-formed UTF-8 text stay as they are; '"' and '\\'
// get a backslash; every other byte is written \xHH. Code points that would
// make a line look different from its bytes (line and paragraph separators,
// bidi controls, zero-width marks) are written \u{HHHH}.
std::string escapedText(std::string_view bytes);

}  // namespace ansiloom
