#pragma once
// The asciicast version 2 lines that the recorder and the output ring write
// and the player reads: a header object, then one [time, code, data] array
// per line. Lines are compact JSON with "/" written as "\/", the form other
// tools that read these files were written against.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

// The length of the longest prefix that does not end inside an incomplete
// UTF-8 sequence. At most three bytes are ever held back, and bytes that can
// never complete a sequence are let through.
std::size_t utf8SafeCut(std::span<const std::uint8_t> bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string decodeUtf8Replacing(std::span<const std::uint8_t> bytes);

// A JSON string literal (with quotes) of UTF-8 text, "/" as "\/".
std::string castJsonString(std::string_view text);

std::string castHeaderLine(int cols, int rows, std::int64_t timestamp,
                           const std::optional<std::string>& title = std::nullopt);

// One event line without its line feed; `code` is "o", "r" or "m", `data`
// already valid UTF-8.
std::string castEventLine(double seconds, std::string_view code, std::string_view data);

// Opens "<folder>/<base><ext>" for writing, created 0600 and never replacing
// anything: when the name is taken, "<base>-2<ext>", "<base>-3<ext>" and so
// on are tried. Returns the descriptor and the path, or -1 and empty.
struct UniqueFile {
    int fd = -1;
    std::string path;
};
UniqueFile createUniqueFile(const std::string& folder, const std::string& base, const std::string& ext);

// "yyyyMMdd-HHmmss" of the local time now, the stamp recordings are named by.
std::string recordingStamp();

}  // namespace tarnwick
