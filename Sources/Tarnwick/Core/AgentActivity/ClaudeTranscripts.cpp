/*
 * Finds a session's JSON Lines transcript and reads a model name or a user prompt from it. Files
 * are read through windows of limited size at the start or end, so a long transcript is never
 * loaded whole. Each window is split into lines, each line is parsed by itself, and records that
 * are unreadable or of another shape are passed over. The text-only functions do the choosing and
 * the path-taking ones feed them, so the rules can be tried without files.
 */
#include "Tarnwick/Core/AgentActivity/ClaudeTranscripts.h"

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentActivity/SubagentFiles.h"
#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

using nlohmann::json;

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Up to `length` bytes from the start or the end; nullopt when it is not a
// regular file that can be opened.
std::optional<base::FileWindow> readWindow(const std::string& path, bool fromEnd, std::uint64_t length) {
    auto window = base::readFileWindow(path, fromEnd ? base::WindowAt::end : base::WindowAt::start, length);
    if (!window) return std::nullopt;
    return std::move(*window);
}

// Hands over each non-empty line without its line feed until visit returns false. The views point
// into `text`, and a last line without a line feed is visited too.
template <typename Visit>
void eachLine(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && !visit(line))
            return;
    }
}

// A message's content as prompt text: a string as it is; an array of objects
// without a tool result gives its texts joined by LF; anything else nothing.
std::optional<std::string> promptText(const json& content) {
    if (content.is_string())
        return content.get<std::string>();
    if (!content.is_array())
        return std::nullopt;
    // Stays empty for an array without any text item, such as one with only images; that is a
    // result, not nullopt, so callers test for emptiness themselves.
    std::string joined;
    bool first = true;
    for (const auto& item : content) {
        if (!item.is_object())
            return std::nullopt;
        const std::string* type = agenttext::stringMember(item, "type");
        // One tool result rejects the whole message, even after texts have been collected.
        if (type && *type == "tool_result")
            return std::nullopt;
        if (type && *type == "text") {
            if (const std::string* text = agenttext::stringMember(item, "text")) {
                // A flag, not joined.empty(), because the first text may itself be empty: "" and
                // "b" give "\nb".
                if (!first)
                    joined += '\n';
                joined += *text;
                first = false;
            }
        }
    }
    return joined;
}

}  // namespace

bool ClaudeTranscripts::plausibleSessionId(std::string_view sid) {
    // findTranscript puts the id into a file name. Allowing only hex digits and "-" keeps slashes
    // and dots out of that path, and the first character can't be a dash.
    if (sid.size() < 8 || sid.size() > 64 || !isHex(sid[0]))
        return false;
    for (char c : sid)
        if (!isHex(c) && c != '-')
            return false;
    return true;
}

std::optional<std::string> ClaudeTranscripts::findTranscript(std::string_view sid,
                                                             const std::optional<std::string>& cwdHint,
                                                             const std::vector<std::string>& configDirs) {
    if (!plausibleSessionId(sid))
        return std::nullopt;
    std::string file = std::string(sid) + ".jsonl";
    // The hint is a shortcut: one existence check per configuration folder instead of a listing.
    // If it leads nowhere, the scan below still looks in every project folder.
    if (cwdHint && !cwdHint->empty()) {
        std::string key = projectKey(*cwdHint);
        for (const auto& dir : configDirs) {
            std::string path = dir + "/projects/" + key + "/" + file;
            if (agentfiles::exists(path))
                return path;
        }
    }
    // Earlier configuration folders win, then project folders in sorted order, so duplicates of a
    // transcript give the same answer each time. A folder that can't be listed is skipped.
    for (const auto& dir : configDirs) {
        auto entries = agentfiles::listFolder(dir + "/projects");
        if (!entries)
            continue;
        for (const auto& entry : *entries) {
            std::string path = dir + "/projects/" + entry + "/" + file;
            if (agentfiles::exists(path))
                return path;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ClaudeTranscripts::transcriptTailModel(const std::string& path) {
    auto tail = readWindow(path, true, tailWindow);
    if (!tail)
        return std::nullopt;
    auto id = SubagentFiles::transcriptTailModelID(tail->bytes);
    if (!id)
        return std::nullopt;
    return shortModelName(*id, AgentKind::claude);
}

std::optional<std::string> ClaudeTranscripts::firstUserPrompt(std::string_view head, bool full) {
    // `full` says that the read filled its window. Then only lines ended by a line feed count, and
    // a window without one gives no prompt.
    if (full) {
        // The last line may be cut by the read.
        auto lf = head.rfind('\n');
        head = lf == std::string_view::npos ? std::string_view() : head.substr(0, lf);
    }
    std::optional<std::string> found;
    // Returning true goes on to the next line; false ends the search at the first usable prompt.
    eachLine(head, [&](std::string_view line) {
        auto record = agenttext::parseJson(line);
        if (!record || !record->is_object())
            return true;
        const std::string* type = agenttext::stringMember(*record, "type");
        auto message = record->find("message");
        if (!type || *type != "user" || message == record->end() || !message->is_object())
            return true;
        auto content = message->find("content");
        if (content == message->end())
            return true;
        auto text = promptText(*content);
        // Plain string content is taken even when empty, but an array must yield some text: an
        // array with only an image is passed over and the search goes on.
        if (!text || (!content->is_string() && text->empty()))
            return true;
        found = std::move(*text);
        return false;
    });
    return found;
}

std::optional<std::string> ClaudeTranscripts::transcriptFirstPrompt(const std::string& path) {
    auto head = readWindow(path, false, firstPromptWindow);
    if (!head)
        return std::nullopt;
    // Fewer bytes than the window mean the file's end was reached, so its last line is used even
    // without a line feed.
    return firstUserPrompt(head->bytes, head->bytes.size() == firstPromptWindow);
}

std::optional<std::string> ClaudeTranscripts::lastClaudeUserPrompt(std::string_view chunk,
                                                                   std::string_view sessionId) {
    // A transcript may still be growing, so text after the last line feed is left out as possibly
    // half written.
    auto lastLf = chunk.rfind('\n');
    if (lastLf == std::string_view::npos)
        return std::nullopt;
    // `lines` holds views into this string, so it has to stay alive and unchanged until the search
    // is over.
    std::string text = repairUtf8(chunk.substr(0, lastLf + 1));
    std::vector<std::string_view> lines;
    eachLine(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    // Goes backwards so that the newest prompt wins and older lines aren't parsed without need. A
    // first line cut by a tail read is skipped like any other that does not parse as an object.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        auto record = agenttext::parseJson(*it);
        if (!record || !record->is_object())
            continue;
        const std::string* type = agenttext::stringMember(*record, "type");
        const std::string* sid = agenttext::stringMember(*record, "sessionId");
        // Both the type and the session id must be present and match; a record that lacks either
        // is passed over.
        if (!type || *type != "user" || !sid || *sid != sessionId)
            continue;
        // Only a boolean true marks a record as meta; a missing key or a value of another type
        // does not.
        if (auto meta = record->find("isMeta"); meta != record->end() && meta->is_boolean() && meta->get<bool>())
            continue;
        auto message = record->find("message");
        if (message == record->end() || !message->is_object())
            continue;
        auto content = message->find("content");
        if (content == message->end())
            continue;
        auto prompt = promptText(*content);
        if (!prompt || agenttext::trimWhitespace(*prompt).empty())
            continue;
        // User records that start with these tags are passed over and the search goes on to older
        // ones: "fix it" followed by a "<local-command-" record gives "fix it".
        if (prompt->starts_with("<task-notification>") || prompt->starts_with("<local-command-"))
            continue;
        return prompt;
    }
    return std::nullopt;
}

std::optional<std::string> ClaudeTranscripts::claudeCohabitantPrompt(const std::string& path,
                                                                     std::string_view sessionId) {
    auto head = readWindow(path, false, promptSearchWindow);
    if (!head)
        return std::nullopt;
    // A larger file size means the head is not the whole file, so the tail, which holds newer
    // records, is tried first. Otherwise the head has everything and a second read is saved.
    if (head->fileSize > head->bytes.size()) {
        if (auto tail = readWindow(path, true, promptSearchWindow)) {
            if (auto found = lastClaudeUserPrompt(tail->bytes, sessionId))
                return found;
        }
    }
    // Also reached when the tail can't be read or has no usable prompt, for instance when long
    // tool output fills it. The result is then the last prompt within the head.
    return lastClaudeUserPrompt(head->bytes, sessionId);
}

std::string ClaudeTranscripts::cohabTitle(std::string_view prompt, std::string_view agent) {
    std::string_view first;
    std::size_t start = 0;
    // `start` may equal the size after a closing line feed; substr then gives an empty part and
    // the loop ends below.
    while (start <= prompt.size()) {
        auto lf = prompt.find('\n', start);
        auto part = prompt.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // Only truly empty lines are skipped; one of blanks counts as text. "\n\nFix it\nmore"
        // gives "Fix it".
        if (!part.empty()) {
            first = part;
            break;
        }
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    // An empty prompt, or one of line feeds alone, falls back to the agent's name. The limit
    // counts whole characters, so a cut never splits an accented letter or emoji.
    return agenttext::prefixCharacters(first.empty() ? agent : first, cohabTitleLimit);
}

}  // namespace tarnwick
