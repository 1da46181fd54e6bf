/*
 * Renders a session's JSON-lines transcript as readable text. source maps a process to its session
 * id and transcript path, read loads that file under the size limit, and text parses it line by
 * line, keeping the user and assistant messages of that session. Each message body goes through
 * content, which calls block for each object in an array; block calls content again for tool
 * results, so nested bodies follow the same rules. A failure at any point replaces the whole text
 * rather than shortening it.
 */
#include "Tarnwick/Core/AgentDetect/ClaudeConversationSnapshot.h"

#include <map>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick::ClaudeConversationSnapshot {

namespace {

using nlohmann::json;

// "\n\n", twenty U+2500, "\n\n".
const std::string& separator() {
    static const std::string text = [] {
        std::string s = "\n\n";
        for (int i = 0; i < 20; ++i) s += "\xE2\x94\x80";
        return s + "\n\n";
    }();
    return text;
}

// Returns a pointer into the JSON value, not a copy, so it must not outlive that value. A missing
// key and a value of another type both give null.
const std::string* stringAt(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// A block of an unlisted type, or a text block without text, comes back empty, and content then
// leaves it out. A tool call named "Bash" starts with the line "[Bash]", followed by its input as
// indented JSON.
std::string block(const json& item) {
    const auto* type = stringAt(item, "type");
    if (!type) return {};
    if (*type == "text") {
        const auto* text = stringAt(item, "text");
        return text ? *text : std::string();
    }
    if (*type == "image") return "[Image]";
    if (*type == "tool_use") {
        const auto* name = stringAt(item, "name");
        std::string out = "[" + (name ? *name : std::string("Tool")) + "]";
        // Keys come out sorted: the object type keeps them ordered.
        if (auto input = item.find("input"); input != item.end()) out += "\n" + input->dump(2);
        return out;
    }
    if (*type == "tool_result") {
        auto body = item.find("content");
        return "[Tool result]\n" + content(body == item.end() ? nullptr : &*body);
    }
    return {};
}

Failure failure(ReadError error, std::string detail) { return Failure{error, std::move(detail)}; }

}  // namespace

const char* readErrorName(ReadError error) {
    switch (error) {
        case ReadError::tooLarge: return "tooLarge";
        case ReadError::invalidRecord: return "invalidRecord";
        case ReadError::json: return "json";
        case ReadError::file: return "file";
    }
    return "file";
}

std::string content(const json* value) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    if (!value->is_array()) return {};
    std::string out;
    bool first = true;
    for (const auto& item : *value) {
        if (!item.is_object()) continue;
        auto rendered = block(item);
        // Skipping before the separator is added prevents blank lines: "a", an unknown block and
        // "b" give "a\nb".
        if (rendered.empty()) continue;
        if (!first) out += "\n";
        out += rendered;
        first = false;
    }
    return out;
}

Rendered text(std::string_view transcript, const std::string& sessionID) {
    if (transcript.size() > maxTranscriptBytes) return {std::nullopt, failure(ReadError::tooLarge, "over 32 MiB")};
    std::vector<std::string> blocks;
    std::map<std::string, std::size_t, std::less<>> placeOf;
    std::size_t start = 0;
    std::size_t lineNumber = 0;
    for (;;) {
        auto end = transcript.find('\n', start);
        // Bytes after the last line feed are a record still being written.
        if (end == std::string_view::npos) break;
        auto line = transcript.substr(start, end - start);
        start = end + 1;
        // Empty lines are counted too, so the number in an error message matches the line in the
        // file.
        ++lineNumber;
        if (line.empty()) continue;
        auto record = base::parseAgentJson(line);
        // One bad complete line fails the whole transcript, even if it would have been filtered
        // out below, because its session cannot be known.
        if (record.is_discarded()) {
            return {std::nullopt, failure(ReadError::json, "line " + std::to_string(lineNumber) + " is not JSON")};
        }
        if (!record.is_object()) {
            return {std::nullopt,
                    failure(ReadError::invalidRecord, "line " + std::to_string(lineNumber) + " is not an object")};
        }
        if (auto side = record.find("isSidechain"); side != record.end() && side->is_boolean() && side->get<bool>()) {
            continue;
        }
        const auto* session = stringAt(record, "sessionId");
        const auto* type = stringAt(record, "type");
        // Records of other sessions and other record types are passed over without an error, as
        // are messages whose role disagrees with the record type.
        if (!session || *session != sessionID || !type || (*type != "user" && *type != "assistant")) continue;
        auto message = record.find("message");
        if (message == record.end() || !message->is_object()) continue;
        const auto* role = stringAt(*message, "role");
        if (!role || *role != *type) continue;
        auto body = message->find("content");
        std::string rendered = content(body == message->end() ? nullptr : &*body);
        if (rendered.empty()) continue;
        std::string entry = (*type == "user" ? "\xE2\x9D\xAF User\n" : "\xE2\x97\x8F Claude\n") + rendered;
        const auto* uuid = stringAt(record, "uuid");
        if (uuid && !uuid->empty()) {
            // A repeated uuid replaces the earlier entry where it stands: records A, B, A give the
            // newer A followed by B. A repeat that renders empty never gets here, so the earlier
            // text stays.
            if (auto seen = placeOf.find(*uuid); seen != placeOf.end()) {
                blocks[seen->second] = std::move(entry);
                continue;
            }
            // blocks.size() is the index the entry is about to take, so this must come before the
            // push_back.
            placeOf.emplace(*uuid, blocks.size());
        }
        blocks.push_back(std::move(entry));
    }
    // A transcript with no matching messages gives an empty text, which is a success and not a
    // failure.
    std::string out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += separator();
        out += blocks[i];
    }
    return {std::move(out), std::nullopt};
}

Rendered read(const Source& source) {
    const auto data = base::readWholeFile(source.path, maxTranscriptBytes);
    if (!data) {
        // Size gets its own error kind, so a caller can tell a refused transcript from one that
        // could not be read.
        if (data.error().code == base::fileTooLargeError)
            return {std::nullopt, failure(ReadError::tooLarge, "over 32 MiB")};
        return {std::nullopt, failure(ReadError::file, data.error().detail)};
    }
    return text(*data, source.sessionID);
}

// The same configDir serves both the session lookup and the transcript search, so both look under
// one folder. A failed step gives no source.
std::optional<Source> source(pid_t pid) {
    auto configDir = AgentInfo::configDirOf(pid);
    if (!configDir) return std::nullopt;
    // Only a session whose record matches the process's start: a stale file
    // of a reused pid shows nothing.
    auto session = AgentInfo::claudeSessionVerified(pid, configDir);
    if (!session) return std::nullopt;
    auto path = AgentInfo::transcriptPath(*session, *configDir);
    if (!path) return std::nullopt;
    return Source{session->id, *path};
}

}  // namespace tarnwick::ClaudeConversationSnapshot
