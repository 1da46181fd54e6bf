#include <algorithm>

#include <QRegularExpression>
#include <QString>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

const QRegularExpression& modelRegex() {
    static const QRegularExpression re(QStringLiteral(R"re("model"\s*:\s*"(claude-[^"]+)")re"));
    return re;
}

const QRegularExpression& setModelRegex() {
    // The escape of a coloured notice is JSON-escaped in the transcript.
    static const QRegularExpression re(QStringLiteral(R"re(Set model to (?:\\u001b\[[0-9;]*m)?([^\\"]+))re"));
    return re;
}

const QRegularExpression& setEffortRegex() {
    static const QRegularExpression re(QStringLiteral("Set effort level to ([a-z]+)"));
    return re;
}

struct LastMatch {
    QString capture;
    qsizetype start = -1;
};

std::optional<LastMatch> lastMatch(const QRegularExpression& re, const QString& text) {
    std::optional<LastMatch> last;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        auto m = it.next();
        last = LastMatch{m.captured(1), m.capturedStart(0)};
    }
    return last;
}

// The last `limit` bytes of a regular file; `ok` false when it is not one or
// cannot be read (a pipe there is never waited on).
std::string tailOf(const std::string& path, std::size_t limit, bool* ok) {
    auto tail = base::readFileWindow(path, base::WindowAt::end, limit);
    *ok = tail.hasValue();
    return tail ? std::move(tail->bytes) : std::string();
}

}  // namespace

std::optional<std::string> AgentInfo::modelID(std::string_view displayName) {
    std::string name(displayName);
    if (auto at = name.find(" and saved"); at != std::string::npos)
        name.resize(at);
    auto removeAll = [&](std::string_view what) {
        bool found = false;
        for (auto at = name.find(what); at != std::string::npos; at = name.find(what)) {
            name.erase(at, what.size());
            found = true;
        }
        return found;
    };
    removeAll(" (default)");
    bool oneMillion = removeAll(" (1M context)");
    auto begin = name.find_first_not_of(" \t");
    auto end = name.find_last_not_of(" \t");
    name = begin == std::string::npos ? std::string() : name.substr(begin, end - begin + 1);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c == '.' || c == ' ')
            c = '-';
    }
    if (name.empty() || name[0] < 'a' || name[0] > 'z')
        return std::nullopt;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return std::nullopt;
    return "claude-" + name + (oneMillion ? "[1m]" : "");
}

std::optional<WallTime> AgentInfo::peerWaitSince(std::string_view tail) {
    static constexpr std::string_view sendMessage = R"("name":"SendMessage")";
    static constexpr std::string_view crossSession = "<cross-session-message ";
    static constexpr std::string_view typeUser = R"("type":"user")";
    static constexpr std::string_view toolUseId = R"("tool_use_id")";
    std::optional<WallTime> result;
    std::size_t i = 0;
    while (i < tail.size()) {
        auto end = tail.find('\n', i);
        if (end == std::string_view::npos)
            end = tail.size();
        std::string_view line = tail.substr(i, end - i);
        i = end + 1;
        if (line.empty())
            continue;
        if (line.find(sendMessage) == std::string_view::npos) {
            if (result && (line.find(crossSession) != std::string_view::npos ||
                           (line.find(typeUser) != std::string_view::npos &&
                            line.find(toolUseId) == std::string_view::npos)))
                result.reset();
            continue;
        }
        auto record = base::parseAgentJson(line);
        if (record.is_discarded() || !record.is_object() || record.value("type", nlohmann::json()) != "assistant")
            continue;
        auto message = record.find("message");
        if (message == record.end() || !message->is_object())
            continue;
        auto content = message->find("content");
        if (content == message->end() || !content->is_array())
            continue;
        for (const auto& item : *content) {
            if (!item.is_object() || item.value("type", nlohmann::json()) != "tool_use" ||
                item.value("name", nlohmann::json()) != "SendMessage")
                continue;
            auto input = item.find("input");
            if (input == item.end() || !input->is_object())
                continue;
            auto to = input->find("to");
            auto text = input->find("message");
            if (to == input->end() || !to->is_string() || *to == "main" || text == input->end() || !text->is_string())
                continue;
            std::optional<WallTime> at;
            if (auto ts = record.find("timestamp"); ts != record.end() && ts->is_string())
                at = parseIsoDate(ts->get<std::string>());
            result = at ? *at : distantPast();
        }
    }
    return result;
}

AgentSessionState AgentInfo::sessionStateOfTail(std::string_view bytes) {
    AgentSessionState state;
    std::string repaired = repairUtf8(bytes);
    QString tail = QString::fromStdString(repaired);
    auto record = lastMatch(modelRegex(), tail);
    auto notice = lastMatch(setModelRegex(), tail);
    std::optional<std::string> noticeId;
    if (notice)
        noticeId = modelID(notice->capture.toStdString());
    if (noticeId && (!record || notice->start > record->start)) {
        state.model = noticeId;
    } else if (record) {
        std::string recordModel = record->capture.toStdString();
        if (noticeId && noticeId->starts_with(recordModel + "["))
            state.model = noticeId;  // the same model with its context variant
        else
            state.model = recordModel;
    }
    if (auto effort = lastMatch(setEffortRegex(), tail))
        state.effort = effort->capture.toStdString();
    state.peerWaitSince = peerWaitSince(repaired);
    return state;
}

AgentSessionState AgentInfo::sessionState(const std::string& transcriptPath) {
    bool ok = false;
    std::string tail = tailOf(transcriptPath, transcriptTailBytes, &ok);
    if (!ok)
        return {};
    return sessionStateOfTail(tail);
}

}  // namespace tarnwick
