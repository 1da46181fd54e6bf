/*
 * Reads what one agent run printed, in stages: classifyEvent judges a single line by substring,
 * codexLastMessage and claudeResultText parse the whole output line by line and keep the last
 * usable reply, and parse turns a reply into an answer or a checked command. A stage that finds
 * nothing usable yields an empty optional rather than an error. The functions share no state.
 * removeClaudeTranscript is the one that deletes files, in the folder whose name projectFolderName
 * derives.
 */
#include "Tarnwick/Core/Suggest/LocalAgentOutput.h"

#include <sys/stat.h>

#include <QString>
#include <QTextBoundaryFinder>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/Utf8.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

bool mentions(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

// Each non-empty line that is a JSON object, in order.
template <typename Visit>
void forEachObject(std::string_view output, Visit&& visit) {
    std::size_t start = 0;
    while (start < output.size()) {
        auto lf = output.find('\n', start);
        // A last line without a newline is still visited; start then passes the end and the loop
        // stops.
        if (lf == std::string_view::npos) lf = output.size();
        const auto line = output.substr(start, lf - start);
        start = lf + 1;
        if (line.empty()) continue;
        // With exceptions off, a broken line parses to a discarded value, which is not an object
        // and is skipped.
        const auto value = json::parse(line, nullptr, false);
        if (value.is_object()) visit(value);
    }
}

// A member of another type counts as absent, so callers need no type checks of their own.
std::optional<std::string> stringMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Cuts at grapheme boundaries, so an accent or joined emoji is not split from its base. For "e", a
// combining accent and "x" with count 1, the first boundary is at 2 and both code units of the
// accented letter are kept.
std::string prefixCharacters(const QString& text, std::size_t count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const auto next = finder.toNextBoundary();
        // The text ran out before the count was reached, so it is returned whole.
        if (next < 0) return text.toStdString();
        end = next;
        ++seen;
    }
    return text.left(end).toStdString();
}

}  // namespace

std::string_view kindName(NLResult::Kind kind) { return kind == NLResult::Kind::command ? "command" : "answer"; }

LocalAgentOutput::Event LocalAgentOutput::classifyEvent(std::string_view line, std::string_view backend) {
    if (line.empty() || line.front() != '{') return Event::ignored;
    if (backend == "codex") {
        // The quotes are part of the pattern: a mention inside a JSON string has a backslash
        // before its closing quote and does not match. Running is tested first and wins when a
        // line holds several of these names.
        if (mentions(line, "\"command_execution\"")) return Event::running;
        if (mentions(line, "\"agent_message\"") || mentions(line, "\"reasoning\"")) return Event::thinking;
        return Event::progress;
    }
    if (mentions(line, "\"type\":\"assistant\""))
        return mentions(line, "\"tool_use\"") ? Event::running : Event::thinking;
    // A user event, which carries a tool's result, takes the phase from running back to thinking.
    if (mentions(line, "\"type\":\"user\"") || mentions(line, "\"type\":\"system\"")) return Event::thinking;
    return Event::progress;
}

std::optional<std::string> LocalAgentOutput::codexLastMessage(std::string_view output) {
    std::optional<std::string> reply;
    forEachObject(output, [&reply](const json& line) {
        // The message may sit in the line itself or one level down. In
        // {"type":"item.completed","item":{"type":"agent_message","text":"hi"}} the outer type
        // lacks "message", so the nested item supplies "hi". The pointers refer into this line and
        // are valid only during the visit.
        std::vector<const json*> candidates{&line};
        for (const char* key : {"item", "msg"})
            if (const auto it = line.find(key); it != line.end() && it->is_object()) candidates.push_back(&*it);
        for (const json* candidate : candidates) {
            auto type = stringMember(*candidate, "type");
            if (!type) type = stringMember(*candidate, "item_type");
            if (!type || !mentions(*type, "message")) continue;
            auto message = stringMember(*candidate, "text");
            if (!message) message = stringMember(*candidate, "message");
            // An empty message does not overwrite an earlier reply.
            if (message && !message->empty()) reply = std::move(message);
        }
    });
    return reply;
}

std::optional<std::string> LocalAgentOutput::claudeResultText(std::string_view output) {
    std::optional<std::string> reply;
    forEachObject(output, [&reply](const json& line) {
        // A missing type is an empty optional, which never equals "result", so such lines are
        // passed over too.
        if (stringMember(line, "type") != "result") return;
        if (auto result = stringMember(line, "result"); result && !result->empty()) reply = std::move(result);
    });
    return reply;
}

std::optional<NLResult> LocalAgentOutput::parse(std::string_view reply) {
    // Taking the outermost braces drops prose or code fences around the object: in 'Sure:
    // {"kind":"answer","text":"hi"}.' the slice starts at 6 and leaves out the final dot. Two
    // objects in one reply make a slice that is not valid JSON, and the reply is refused.
    const auto open = reply.find('{');
    const auto close = reply.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
    const auto object = json::parse(reply.substr(open, close - open + 1), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto kind = stringMember(object, "kind");
    const auto text = stringMember(object, "text");
    if (!kind || !text) return std::nullopt;
    const QString trimmed = QString::fromStdString(base::repairUtf8(*text)).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Any kind other than "command" becomes an answer, so an unknown kind is shown as text and not
    // offered as a command.
    if (*kind != "command") return NLResult{NLResult::Kind::answer, prefixCharacters(trimmed, maxAnswerCharacters)};

    // The checks run on the trimmed text, the same string that is returned, so a newline at the
    // end alone does not refuse a command. A refused command yields nothing; it is not turned into
    // an answer.
    const std::string command = trimmed.toStdString();
    if (!CommandSafety::isCleanSingleLine(command, maxCommandBytes)) return std::nullopt;
    if (CommandSafety::classify(command) == CommandSafety::Risk::destructive) return std::nullopt;
    if (SecretGuard::suspectsSecret(command)) return std::nullopt;
    return NLResult{NLResult::Kind::command, command};
}

std::string LocalAgentOutput::projectFolderName(const std::string& cwd) {
    std::error_code error;
    // Symbolic links are resolved first; if the path cannot be resolved it is used as given. A
    // real path /home/me/my.app becomes -home-me-my-app.
    auto real = std::filesystem::canonical(cwd, error);
    std::string name = error ? cwd : real.string();
    for (char& c : name)
        if (c == '/' || c == '.') c = '-';
    return name;
}

std::vector<std::string> LocalAgentOutput::removeClaudeTranscript(const std::string& configDir, const std::string& cwd,
                                                                  std::chrono::system_clock::time_point since) {
    std::vector<std::string> removed;
    const std::string folder = configDir + "/projects/" + projectFolderName(cwd);
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // A folder that is missing or unreadable means there is nothing to remove.
    if (error) return removed;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // The length test comes first because size() - 6 would wrap around for a shorter name.
        if (name.size() < 6 || name.compare(name.size() - 6, 6, ".jsonl") != 0) continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) continue;
        // Keeps the fraction of the second for the comparison with since: 5 s and 250,000,000 ns
        // become 5.25 s. Whole seconds would make a file written just after since look older than
        // it.
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (modified < since) continue;
        if (static_cast<std::uintmax_t>(info.st_size) >= maxTranscriptBytes) continue;
        const auto head = base::readFileWindow(path, base::WindowAt::start, transcriptHeadBytes);
        // Time and size alone would also match a session the user has open; the marker is what
        // tells the run's own transcript apart.
        if (!head || !mentions(base::repairUtf8(head->bytes), transcriptMarker)) continue;
        std::filesystem::remove(path, error);
        TWDebugLog::log("aiInvoke: claude transcript 削除 " + name);
        removed.push_back(name);
    }
    return removed;
}

// Counts clusters with the same boundary finder as prefixCharacters, so the result compares
// directly with maxAnswerCharacters. Empty text gives 0.
std::size_t LocalAgentOutput::characterCount(std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    std::size_t count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

}  // namespace tarnwick
