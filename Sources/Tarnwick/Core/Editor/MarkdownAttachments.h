#pragma once
// Attachments of a markdown document: pictures, videos and files copied or
// written into the "assets" folder beside it under a name no other file
// there has, and the relative link and markdown that point at them. No Qt.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnwick {

class MarkdownAttachments {
public:
    MarkdownAttachments() = delete;

    // Pasted bytes above this are refused (32 MiB).
    static constexpr std::size_t maxPastedBytes = 33554432;

    // The document's folder + "/assets".
    static std::string assetsFolder(const std::string& documentPath);
    // "name", then "base-2.ext", "base-3.ext"... (no ".ext" without one).
    static std::string candidate(const std::string& name, int n);
    // The first candidate naming no existing file in `folder`.
    static std::string uniqueName(const std::string& folder, const std::string& name);
    // The name a pasted attachment is stored under before uniqueness: its
    // last path component, "pasted.png" when that is empty or hidden.
    static std::string pastedName(const std::string& given);
    // Percent-encoded with the characters a URL path allows as they are.
    static std::string encodeLink(const std::string& link);
    // The markdown inserted for a picked file of `kind` ("image", "video",
    // anything else a plain file); `sourceName` is the picked file's name.
    static std::string markdownFor(const std::string& kind, const std::string& sourceName, const std::string& link);

    struct Stored {
        std::optional<std::string> link{};  // encoded "assets/NAME"; nothing on failure
        std::string error{};                // why it failed, for the log
    };
    // Pasted bytes written atomically into the assets folder of a document.
    static Stored storePasted(const std::string& documentPath, const std::string& name,
                              std::span<const std::uint8_t> bytes);
    // A picked file copied into the assets folder of a document.
    static Stored copyPicked(const std::string& documentPath, const std::string& source);
};

}  // namespace tarnwick
