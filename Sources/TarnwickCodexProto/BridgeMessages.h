#pragma once
// The pure pieces of the Codex question bridge: request keys, question
// records, the quoted prefix of typed answers, reply blocks, and the masked
// client frames the bridge injects.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::codexproto {

struct BridgeLimits {
    static constexpr std::size_t maxOpenQuestions = 32;
    static constexpr std::size_t maxRecords = 32;
    static constexpr std::size_t maxQuestionBytes = 0x8000;
    static constexpr std::size_t maxOptions = 32;
    // The record list travels in one companion line, read up to 64,000 bytes.
    static constexpr std::size_t maxRecordsJsonBytes = 60000;
    static constexpr std::size_t maxQuotedBytes = 512;
};

// "n:<decimal>" for an integral number (5.0 too), "s:<text>" for a string;
// nothing for anything else, so numeric and string ids never collide.
std::optional<std::string> idKey(const nlohmann::json& id);

enum class QuestionMode {
    request,  // "item/tool/requestUserInput": "question", object options with "label"
    message,  // an async agent message: "title", options as plain strings
};

// The normalised records, or nothing when any element is unusable (the whole
// list is then ignored).
std::optional<std::vector<nlohmann::json>> validQuestions(const nlohmann::json& value, QuestionMode mode);

// "> " + at most 512 bytes of the question (whole characters, line breaks as
// spaces) + two line feeds: how a typed answer quotes its question.
std::string answerPrefix(std::string_view question);

// The "question" strings of the first reply block in `text`, or nothing when
// it has no complete block or the block is not a JSON array.
std::optional<std::vector<std::string>> repliedQuestions(std::string_view text);

// An error object names a turn that cannot be steered.
bool isNotSteerable(const nlohmann::json& error);

// One masked text frame carrying `payload`, under `key`.
std::string clientFrame(std::string_view payload, std::span<const std::uint8_t, 4> key);
// The same under a key from the system's random source.
std::string clientFrame(std::string_view payload);

// Fills `out` from the system's random source.
void randomBytes(std::span<std::uint8_t> out);
// A version 4 UUID in upper-case text form.
std::string newUUID();

bool isBlank(std::string_view text);
std::string_view trimWhite(std::string_view text);

}  // namespace tarnwick::codexproto
