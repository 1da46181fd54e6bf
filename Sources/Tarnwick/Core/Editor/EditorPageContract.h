#pragma once
// The contract between the editor pages and native code, without a web view:
// the validation of every message a page posts (a failing message is dropped
// whole) and the script text of every call into the page's window.TWEditor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

struct EditorPageMessage {
    enum class Kind {
        ready,
        contentChanged,
        contentSettled,
        composition,
        selectionSnapshot,
        openLink,
        copyText,
        imeDiag,
        pickAttachment,
        zoomChanged,
        saveAttachment,
        fileChanged,
        saveRequested,
    };
    Kind kind = Kind::ready;
    std::string text{};  // content, copied text, url, attachment kind, or the imeDiag log line
    std::optional<std::string> markdown{}, plain{};  // selectionSnapshot
    bool active = false;                             // composition
    double zoom = 1;                                 // zoomChanged
    std::string doc{};                               // fileChanged, saveRequested
    std::int64_t version = 0;
    std::string id{}, name{};  // saveAttachment
    std::vector<std::uint8_t> data{};

    // The callback name and its arguments, as the probe and tests print them.
    nlohmann::json describe() const;
};

class EditorPageContract {
public:
    EditorPageContract() = delete;

    // Content-like strings (documents, selections, copied text, attachments).
    static constexpr std::size_t maxContentBytes = 3 * 1024 * 1024;
    static constexpr std::size_t maxDocBytes = 64;
    static constexpr std::size_t maxAttachmentIDBytes = 32;
    static constexpr std::size_t maxAttachmentNameBytes = 255;

    // A message body as the page posted it: nothing when it is no object,
    // has no string "type", names no known type or fails its checks.
    static std::optional<EditorPageMessage> parse(const nlohmann::json& body);

    // "window.TWEditor && window.TWEditor.NAME(...)"; string form with an
    // optional argument, object form with a JSON object (nothing when the
    // value is no object or cannot be serialised: the call is dropped).
    static std::string callScript(const std::string& function, const std::optional<std::string>& argument);
    static std::optional<std::string> objectCallScript(const std::string& function, const nlohmann::json& object);
    static std::string escapeLineSeparators(const std::string& text);
};

}  // namespace tarnwick
