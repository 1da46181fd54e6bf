/*
 * Pulls fields out of tagged transcript text by substring search, not with an XML parser. The two
 * message parsers move forward through the text and give up at the first required piece that is
 * missing; parseCrossSessionMessage hands text without its own tag to parseTeammateMessage.
 * parseTaskNotification is built on tagText, and the other functions deal with peer names, tool
 * result content and the background notice. Results are copies, so they do not depend on the
 * caller's text staying alive.
 */
#include "Tarnwick/Core/AgentActivity/SessionMessages.h"

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick {

using agenttext::startsWith;
using agenttext::trimWhitespace;

namespace {

constexpr std::size_t kNpos = std::string_view::npos;
// A teammate body that opens like this is a protocol message, not chat.
constexpr std::string_view kStructuredPrefix = "{\"type\":";

}  // namespace

std::optional<SessionMessages::PeerMessageParse> SessionMessages::parseTeammateMessage(std::string_view text) {
    constexpr std::string_view open = "<teammate-message ";
    constexpr std::string_view attr = "teammate_id=\"";
    auto tag = text.find(open);
    if (tag == kNpos)
        return std::nullopt;
    auto a = text.find(attr, tag + open.size());
    if (a == kNpos)
        return std::nullopt;
    auto valueStart = a + attr.size();
    auto valueEnd = text.find('"', valueStart);
    if (valueEnd == kNpos)
        return std::nullopt;
    auto gt = text.find('>', valueEnd + 1);
    if (gt == kNpos)
        return std::nullopt;
    auto close = text.find("</teammate-message>", gt + 1);
    // Without a closing tag the body runs to the end of the text, so a truncated message still
    // gives what it has.
    std::string_view body = text.substr(gt + 1, close == kNpos ? kNpos : close - gt - 1);
    body = trimWhitespace(body);
    std::string_view peer = text.substr(valueStart, valueEnd - valueStart);
    // The body is trimmed before this test, so white space ahead of the JSON does not let a
    // protocol message through as chat.
    if (peer.empty() || body.empty() || startsWith(body, kStructuredPrefix))
        return std::nullopt;
    return PeerMessageParse{std::string(peer), std::string(body), std::nullopt};
}

std::optional<SessionMessages::PeerMessageParse> SessionMessages::parseCrossSessionMessage(std::string_view text) {
    constexpr std::string_view open = "<cross-session-message ";
    constexpr std::string_view nameAttr = "from-name=\"";
    constexpr std::string_view fromAttr = "from=\"";
    auto tag = text.find(open);
    // Only a missing tag leads to the teammate form. A cross-session tag that is present but
    // malformed gives nothing.
    if (tag == kNpos)
        return parseTeammateMessage(text);
    const std::size_t attrsStart = tag + open.size();
    auto n = text.find(nameAttr, attrsStart);
    if (n == kNpos)
        return std::nullopt;
    auto peerStart = n + nameAttr.size();
    auto peerEnd = text.find('"', peerStart);
    if (peerEnd == kNpos)
        return std::nullopt;
    // Searching from behind the name's closing quote keeps a '>' inside the name from ending the
    // tag early.
    auto gt = text.find('>', peerEnd + 1);
    if (gt == kNpos)
        return std::nullopt;
    std::optional<std::string> address;
    // The address is looked for in the opening tag alone, so a from=" quoted in the body is not
    // taken for it. The pattern cannot hit from-name=" either, because there a '-' follows "from".
    std::string_view openTag = text.substr(attrsStart, gt - attrsStart);
    if (auto f = openTag.find(fromAttr); f != kNpos) {
        auto addrStart = f + fromAttr.size();
        auto addrEnd = openTag.find('"', addrStart);
        // The address is optional: when it is empty or its quote is not closed, the message is
        // still returned, without one.
        if (addrEnd != kNpos && addrEnd > addrStart)
            address = std::string(openTag.substr(addrStart, addrEnd - addrStart));
    }
    auto close = text.find("</cross-session-message>", gt + 1);
    std::string_view body = trimWhitespace(text.substr(gt + 1, close == kNpos ? kNpos : close - gt - 1));
    std::string_view peer = text.substr(peerStart, peerEnd - peerStart);
    if (peer.empty() || body.empty())
        return std::nullopt;
    return PeerMessageParse{std::string(peer), std::string(body), std::move(address)};
}

std::string SessionMessages::peerBaseName(std::string_view name) {
    std::string_view trimmed = agenttext::trimBlanksTabs(name);
    if (!trimmed.empty() && trimmed.back() == ']') {
        auto bracket = trimmed.rfind(" [");
        // The last " [" counts and its blank is required: "build [a] [b]" gives "build [a]", while
        // "build[a]" stays as it is.
        if (bracket != kNpos)
            return std::string(trimmed.substr(0, bracket));
    }
    return std::string(trimmed);
}

std::optional<std::string> SessionMessages::tagText(std::string_view text, std::string_view name, bool last) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    auto o = text.find(open);
    if (o == kNpos)
        return std::nullopt;
    const std::size_t contentStart = o + open.size();
    // With `last`, content may hold the closing tag itself: for "result",
    // "<result>a</result>b</result>" gives "a</result>b", where the first closing tag would give
    // only "a".
    auto c = last ? text.rfind(close) : text.find(close, contentStart);
    // The backward search can land on a closing tag that stands before the opening one; without
    // this check the length below would wrap around. Empty content passes and gives an empty
    // string, not nothing.
    if (c == kNpos || c < contentStart)
        return std::nullopt;
    return std::string(trimWhitespace(text.substr(contentStart, c - contentStart)));
}

std::optional<SessionMessages::TaskNotification> SessionMessages::parseTaskNotification(std::string_view text) {
    std::string_view t = trimWhitespace(text);
    // The notification must be the whole trimmed text, so a message that merely quotes one is not
    // parsed.
    if (!startsWith(t, "<task-notification>") || !agenttext::endsWith(t, "</task-notification>"))
        return std::nullopt;
    auto taskId = tagText(t, "task-id", false);
    if (!taskId || taskId->empty())
        return std::nullopt;
    TaskNotification n;
    n.taskId = std::move(*taskId);
    n.result = tagText(t, "result", true);
    if (n.result) {
        // A result that is a JSON object with a text "content" is replaced by that text, so
        // {"content":"ok"} becomes "ok". Other results keep their raw form.
        auto j = agenttext::parseJson(*n.result);
        if (j && j->is_object())
            if (const std::string* content = agenttext::stringMember(*j, "content"))
                n.result = *content;
    }
    n.status = tagText(t, "status", false);
    return n;
}

// A plain string is returned as it is. From an array only the items of type "text" are used,
// joined by line feeds, and the rest are skipped.
std::optional<std::string> SessionMessages::toolResultText(const nlohmann::json* content) {
    if (!content)
        return std::nullopt;
    if (content->is_string())
        return content->get<std::string>();
    if (!content->is_array())
        return std::nullopt;
    std::string out;
    bool any = false;
    for (const auto& item : *content) {
        const std::string* type = agenttext::stringMember(item, "type");
        const std::string* text = agenttext::stringMember(item, "text");
        if (!type || *type != "text" || !text)
            continue;
        if (any)
            out.push_back('\n');
        out += *text;
        any = true;
    }
    // An array with one empty text gives an empty string, while an array without text items gives
    // nothing; testing `out` for emptiness would merge the two.
    if (!any)
        return std::nullopt;
    return out;
}

std::optional<SessionMessages::BackgroundHandoff> SessionMessages::backgroundHandoff(
    const std::optional<std::string>& toolResult, std::string_view agent) {
    if (!toolResult)
        return std::nullopt;
    // Being static, the pattern is built once, on the first call. Group 1 is the name before the
    // slash and group 2 the task id: a notice for "files/scan" moved to task ab-1 gives "ab-1" if
    // `agent` is "files", and nothing for another agent.
    static const agenttext::TextPattern notice(
        R"re(^MCP tool "([^"/]+)/[^"]*" is still running after [0-9]+s\. It was moved to the background as task ([A-Za-z0-9_-]+))re");
    auto m = notice.firstMatch(*toolResult);
    if (!m || m->group(*toolResult, 1) != agent)
        return std::nullopt;
    return BackgroundHandoff{std::string(m->group(*toolResult, 2))};
}

}  // namespace tarnwick
