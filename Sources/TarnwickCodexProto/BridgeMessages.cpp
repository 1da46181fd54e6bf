/*
 * Turns untrusted JSON and text into the plain values the question bridge works with, and builds
 * the frames it sends. The functions keep no state between calls, so any thread may call them.
 * Input that cannot be used comes back as an empty optional rather than an exception. A question
 * list goes through validQuestions, which checks each element's options with validOptions and then
 * the size of the whole result. On the way out, clientFrame masks a payload under a key from
 * randomBytes, which also feeds newUUID.
 */
#include "TarnwickCodexProto/BridgeMessages.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <set>

#include "Ansiloom/Unicode/Utf8.h"

namespace tarnwick::codexproto {

namespace {

using nlohmann::json;

const json* field(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* stringField(const json& object, const char* key) {
    const json* v = field(object, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// An absent or null list is a question without choices and gives an empty array. Nothing is
// returned for a list that is present but unusable, and that makes validQuestions drop the whole
// question list.
std::optional<json> validOptions(const json* options, QuestionMode mode) {
    json list = json::array();
    if (!options || options->is_null()) return list;
    if (!options->is_array() || options->size() > BridgeLimits::maxOptions) return std::nullopt;
    for (const json& option : *options) {
        json record;
        if (mode == QuestionMode::message) {
            if (!option.is_string()) return std::nullopt;
            record = {{"label", option}};
        } else {
            if (!option.is_object() || option.empty()) return std::nullopt;
            const std::string* label = stringField(option, "label");
            if (!label) return std::nullopt;
            record = {{"label", *label}};
            // A description of another JSON type is left out and the option stays; only the label
            // is required.
            if (const std::string* description = stringField(option, "description"))
                record["description"] = *description;
        }
        if (record["label"].get_ref<const std::string&>().empty()) return std::nullopt;
        list.push_back(std::move(record));
    }
    return list;
}

}  // namespace

bool isBlank(std::string_view text) { return trimWhite(text).empty(); }

std::string_view trimWhite(std::string_view text) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::string> idKey(const json& id) {
    // The unsigned test has to come first, because is_number_integer is true for unsigned values
    // too and reading one above 2^63-1 as signed would give a negative key.
    if (id.is_number_unsigned()) return "n:" + std::to_string(id.get<std::uint64_t>());
    if (id.is_number_integer()) return "n:" + std::to_string(id.get<std::int64_t>());
    if (id.is_number_float()) {
        const double d = id.get<double>();
        // Integral doubles in the 64-bit range print as integers, so 5.0 and 5
        // are the same request.
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
        // The bound above lies just under 2^63 (about 9.223e18), so this cast cannot overflow.
        return "n:" + std::to_string(static_cast<std::int64_t>(d));
    }
    if (id.is_string()) return "s:" + id.get<std::string>();
    return std::nullopt;
}

std::optional<std::vector<json>> validQuestions(const json& value, QuestionMode mode) {
    if (!value.is_array() || value.empty() || value.size() > BridgeLimits::maxRecords) return std::nullopt;
    std::vector<json> records;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& element = value[i];
        if (!element.is_object()) return std::nullopt;
        if (const json* secret = field(element, "isSecret"); secret && secret->is_boolean() && secret->get<bool>())
            return std::nullopt;
        const std::string* text = stringField(element, mode == QuestionMode::message ? "title" : "question");
        if (!text || isBlank(*text) || text->size() > BridgeLimits::maxQuestionBytes) return std::nullopt;
        std::string id;
        if (mode == QuestionMode::message) {
            // Message elements are known by their position, "0", "1" and so on, so their ids
            // cannot clash. A request element needs its own id, since the answers are later keyed
            // by it; an empty or repeated one rejects the list.
            id = std::to_string(i);
        } else if (const std::string* own = stringField(element, "id")) {
            id = *own;
        }
        if (id.empty() || !ids.insert(id).second) return std::nullopt;
        auto options = validOptions(field(element, "options"), mode);
        if (!options) return std::nullopt;
        json record = {{"id", id}, {"question", *text}, {"options", std::move(*options)}};
        if (const std::string* header = stringField(element, "header")) record["header"] = *header;
        records.push_back(std::move(record));
    }
    std::string text;
    try {
        text = json(records).dump();
    } catch (const json::exception&) {
        return std::nullopt;  // a string that is not UTF-8
    }
    // Checked on the whole list because records that pass one by one can still be too much
    // together: two questions of 32,768 bytes each already exceed 60,000.
    if (text.size() >= BridgeLimits::maxRecordsJsonBytes) return std::nullopt;
    return records;
}

std::string answerPrefix(std::string_view question) {
    // The cut counts bytes and may split a character, so bytes are dropped until the rest is valid
    // UTF-8. With 511 ASCII bytes followed by a two-byte character, the cut keeps 512 bytes and
    // this loop goes back to 511.
    std::string_view head = question.substr(0, std::min(question.size(), BridgeLimits::maxQuotedBytes));
    while (!head.empty() && !ansiloom::isValidUtf8(head)) head.remove_suffix(1);
    std::string quoted = "> ";
    for (char c : head) quoted.push_back(c == '\n' || c == '\r' ? ' ' : c);
    quoted += "\n\n";
    return quoted;
}

std::optional<std::vector<std::string>> repliedQuestions(std::string_view text) {
    constexpr std::string_view open = "<send_user_message_question_reply>";
    constexpr std::string_view close = "</send_user_message_question_reply>";
    std::size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    std::size_t end = text.find(close, start);
    if (end == std::string_view::npos) return std::nullopt;
    // With exceptions turned off, malformed JSON yields a discarded value, which the next line
    // tests.
    json block = json::parse(text.substr(start, end - start), nullptr, false);
    if (block.is_discarded() || !block.is_array()) return std::nullopt;
    std::vector<std::string> questions;
    for (const json& item : block) {
        if (!item.is_object()) return std::nullopt;
        // An object without a "question" string is skipped, while an element that is no object
        // voids the block. The result may therefore be an empty list, which still tells the caller
        // that a reply block was there.
        if (const std::string* q = stringField(item, "question")) questions.push_back(*q);
    }
    return questions;
}

bool isNotSteerable(const json& error) {
    std::string text;
    try {
        text = error.dump();
    } catch (const json::exception&) {
        // The strict dump throws on text that is not UTF-8; this one puts replacement characters
        // there, so the search below still has something to work on.
        text = error.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The search covers the whole serialised error, so the words count in a code, a message or
    // nested data, in any ASCII case.
    return text.find("notsteerable") != std::string::npos || text.find("not steerable") != std::string::npos;
}

std::string clientFrame(std::string_view payload, std::span<const std::uint8_t, 4> key) {
    std::string frame;
    // The largest header is 14 bytes: two fixed, eight of extended length and four of key.
    frame.reserve(payload.size() + 14);
    // Final-fragment bit plus the text opcode: the message is complete in this one frame.
    frame.push_back(static_cast<char>(0x81));
    const std::uint64_t size = payload.size();
    if (size <= 125) {
        // The high bit marks the frame as masked and the rest is the length, so 5 bytes of payload
        // give 0x85.
        frame.push_back(static_cast<char>(0x80 | size));
    } else if (size <= 0xFFFF) {
        // Mask bit plus 126 announces a 16-bit length, high byte first: 300 is sent as 0x01 0x2C.
        frame.push_back(static_cast<char>(0xFE));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        // Mask bit plus 127 announces a 64-bit length, again high byte first.
        frame.push_back(static_cast<char>(0xFF));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
    for (std::uint8_t b : key) frame.push_back(static_cast<char>(b));
    for (std::size_t k = 0; k < payload.size(); ++k)
        frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[k]) ^ key[k % 4]));
    return frame;
}

std::string clientFrame(std::string_view payload) {
    std::array<std::uint8_t, 4> key{};
    randomBytes(key);
    return clientFrame(payload, key);
}

void randomBytes(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    // getrandom may fill only part of the buffer or be interrupted by a signal; both cases go
    // round again for the remainder.
    while (got < out.size()) {
        ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) break;
    }
    // Only kernels before 3.17 lack getrandom; fall back to the device.
    if (got < out.size()) {
        if (std::FILE* device = std::fopen("/dev/urandom", "rbe")) {
            got += std::fread(out.data() + got, 1, out.size() - got, device);
            std::fclose(device);
        }
    }
}

std::string newUUID() {
    std::array<std::uint8_t, 16> b{};
    randomBytes(b);
    // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
    // binary 10: 0xFF turns into 0x4F and 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    // 32 hex digits, four hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace tarnwick::codexproto
