/*
 * Presents the client's commands as MCP tools and translates in both directions. mcpToolList
 * derives names and schemas from commands(), and mcpCommandLine turns a call's JSON arguments back
 * into the words and flags that parseArguments takes. Both use toolName and propertyName, so what
 * is listed and what is accepted stay in step. After the exchange, mcpToolResult wraps the answer
 * as tool content, with the image inlined for a screenshot. Nothing here keeps state between
 * calls, and bad arguments come back as errors worded with the tool's own argument names.
 */
#include "TarnwickCLI/McpTools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "TarnwickBase/RegularFile.h"
#include "TarnwickCLI/ClientArgs.h"
#include "TarnwickCLI/ClientRun.h"

namespace tarnwick::cli {

using nlohmann::json;

namespace {

// "browser open" -> "browser_open": names the agents' APIs accept.
std::string toolName(const std::string& words) {
    std::string name = words;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

// "--timeout-ms" -> "timeout_ms".
std::string propertyName(const std::string& flag) {
    // The flag must hold something besides dashes, or substr would be given npos and throw.
    std::string name = flag.substr(flag.find_first_not_of('-'));
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// The property for the words after "--"; an option whose flag turned into the same name would
// collide with it in the schema.
constexpr const char* commandProperty = "command";

// Compares converted names instead of turning the tool name back into words. The pointer leads
// into the list of commands(), and null means there is no such tool.
const CommandInfo* findTool(const std::string& name) {
    for (const auto& command : commands())
        if (toolName(command.words) == name) return &command;
    return nullptr;
}

// Puts choices and number bounds into the schema, but not the folder rule; mcpCommandLine checks
// values against the rule again, whatever the client made of the schema.
json schemaOf(const CommandInfo& command) {
    json properties = json::object();
    json required = json::array();
    for (const auto& option : command.options) {
        const char* type = option.kind == OptionKind::text     ? "string"
                           : option.kind == OptionKind::number ? "integer"
                                                               : "boolean";
        json property = {{"type", type}, {"description", option.about}};
        // Matches the default that the server's startCall fills in. The words have a space here,
        // "browser open", where the request's cmd has a dot.
        if (option.flag == "--pane" && command.words.starts_with("browser "))
            property["description"] = option.about + " (default: the one the last browser tool answered)";
        if (!option.rule.choices.empty()) property["enum"] = option.rule.choices;
        if (option.rule.minimum) property["minimum"] = *option.rule.minimum;
        if (option.rule.maximum) property["maximum"] = *option.rule.maximum;
        properties[propertyName(option.flag)] = std::move(property);
        if (option.required) required.push_back(propertyName(option.flag));
    }
    if (!command.commandLineAbout.empty()) {
        properties[commandProperty] = {{"type", "string"}, {"description", command.commandLineAbout}};
        required.push_back(commandProperty);
    }
    // Forbidding other properties mirrors mcpCommandLine, which refuses an unknown name.
    json schema = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
    if (!required.empty()) schema["required"] = required;
    return schema;
}

// A JSON number that is a whole number, as some clients send 5000.0 for 5000.
std::optional<std::int64_t> wholeNumber(const json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Below 9.0e15, which is less than 2^53, a double holds whole numbers exactly and the cast
        // cannot overflow. 5000.0 gives 5000, while 2.5 and 1e300 give nothing.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through unsigned char matters: a plain char may be signed, and a byte from 0x80 up
        // would then spread its sign bits over the whole group.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    // One or two bytes left are filled with zero bits and padded: the single byte "M" (77) splits
    // into 19 and 16 and gives "TQ==".
    if (const std::size_t rest = bytes.size() - i) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The screenshot the application stored: a regular file of ours, a PNG, not
// too large to inline.
base::Result<std::string> readScreenshot(const std::string& path) {
    auto read = base::readWholeFile(path, maxScreenshotBytes, base::FinalLink::refuse);
    if (!read) return read.error();
    std::string bytes = std::move(*read);
    // Searching backwards from position 0 tests just the start of the bytes, here for the
    // eight-byte PNG signature, so another kind of file is not sent as an image.
    if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) != 0) return base::Error{EINVAL, "not a PNG image"};
    return bytes;
}

}  // namespace

json mcpToolList() {
    json tools = json::array();
    for (const auto& command : commands())
        tools.push_back(
            {{"name", toolName(command.words)}, {"description", command.about}, {"inputSchema", schemaOf(command)}});
    return tools;
}

base::Result<std::vector<std::string>> mcpCommandLine(const std::string& tool, const json& arguments) {
    const CommandInfo* command = findTool(tool);
    if (!command) return base::Error{EINVAL, "unknown tool: " + tool};
    if (!arguments.is_null() && !arguments.is_object()) return base::Error{EINVAL, "arguments must be an object"};
    std::vector<std::string> line;
    // Splits the command's words at spaces. For "browser open" space is 7 and "browser" is pushed,
    // then at is 8, no space follows, "open" is pushed and at becomes npos, which ends the loop.
    for (std::size_t at = 0, space; at != std::string::npos; at = space == std::string::npos ? space : space + 1) {
        space = command->words.find(' ', at);
        line.push_back(command->words.substr(at, space - at));
    }
    const json empty = json::object();
    const json& given = arguments.is_object() ? arguments : empty;
    // Names are checked before values, so an unknown argument is refused even when it is null.
    for (const auto& item : given.items()) {
        const std::string& name = item.key();
        const bool known = (name == commandProperty && !command->commandLineAbout.empty()) ||
                           std::any_of(command->options.begin(), command->options.end(),
                                       [&](const OptionInfo& o) { return propertyName(o.flag) == name; });
        if (!known) return base::Error{EINVAL, tool + " has no argument " + name};
    }
    // Null stands for an argument left out: some clients send every property.
    const auto find = [&](const std::string& name) -> const json* {
        const auto it = given.find(name);
        return it == given.end() || it->is_null() ? nullptr : &*it;
    };
    for (const auto& option : command->options) {
        const std::string name = propertyName(option.flag);
        const json* value = find(name);
        // Left out here and complained about below if it was required, so a wrong value elsewhere
        // is reported before a missing one.
        if (!value) continue;
        switch (option.kind) {
            case OptionKind::text:
                if (!value->is_string()) return base::Error{EINVAL, name + " must be a string"};
                // Checked here although the parser sees the value later, so that the complaint
                // names the property and not the flag.
                if (const auto complaint = ruleComplaint(option.rule, value->get<std::string>()))
                    return base::Error{EINVAL, name + " " + *complaint};
                line.push_back(option.flag);
                line.push_back(value->get<std::string>());
                break;
            case OptionKind::number: {
                const auto n = wholeNumber(*value);
                if (!n) return base::Error{EINVAL, name + " must be a whole number"};
                if (const auto complaint = ruleComplaint(option.rule, *n))
                    return base::Error{EINVAL, name + " " + *complaint};
                line.push_back(option.flag);
                // Written from the converted integer, so 5000.0 reaches the parser as "5000".
                line.push_back(std::to_string(*n));
                break;
            }
            case OptionKind::flag:
                if (!value->is_boolean()) return base::Error{EINVAL, name + " must be true or false"};
                // False adds nothing, as the command line has no form for a flag that is off.
                if (value->get<bool>()) line.push_back(option.flag);
                break;
        }
    }
    if (const json* value = find(commandProperty)) {
        if (!value->is_string()) return base::Error{EINVAL, std::string(commandProperty) + " must be a string"};
        // The whole command is one word after "--", however many spaces it has, and it comes last
        // so that no option can follow it.
        line.push_back("--");
        line.push_back(value->get<std::string>());
    }
    // What is missing, named as the tool's arguments rather than the flags.
    const auto isGiven = [&](const std::string& flag) {
        const json* value = find(propertyName(flag));
        // A false flag counts as not given, because it left no trace in the line built above.
        return value && !(value->is_boolean() && !value->get<bool>());
    };
    for (const auto& option : command->options)
        if (option.required && !isGiven(option.flag))
            return base::Error{EINVAL, tool + " needs " + propertyName(option.flag)};
    if (!command->commandLineAbout.empty() && !find(commandProperty))
        return base::Error{EINVAL, tool + " needs " + commandProperty};
    if (!command->anyOf.empty() && std::none_of(command->anyOf.begin(), command->anyOf.end(), isGiven)) {
        std::string names;
        // Two flags "--a" and "--b" of which neither is given make the complaint end in "needs a
        // or b".
        for (const auto& flag : command->anyOf) names += (names.empty() ? "" : " or ") + propertyName(flag);
        return base::Error{EINVAL, tool + " needs " + names};
    }
    return line;
}

json mcpTextResult(const std::string& text, bool isError) {
    return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", isError}};
}

// A refusal by the application becomes a tool result marked as an error, not a JSON-RPC error, so
// the agent gets the reason as content.
json mcpToolResult(const cliproto::CLIRequest& request, const cliproto::CLIResponse& response) {
    if (!response.ok) return mcpTextResult(describeFailure(response), true);
    std::string text = describeResponse(response);
    // The description is empty when nothing was there to print; a list of panes that is present
    // but empty reads "no panes".
    if (text.empty()) text = response.panes ? "no panes" : "ok";
    if (request.cmd != "browser.screenshot" || !response.path) return mcpTextResult(text, false);
    const auto png = readScreenshot(*response.path);
    // With a path present, text already ends in a line feed, so the complaint starts on its own
    // line and the agent still learns the path.
    if (!png) return mcpTextResult(text + "could not read the screenshot: " + png.error().detail, true);
    json result = mcpTextResult(text, false);
    // The image goes in front of the text, which still carries the path.
    result["content"].insert(result["content"].begin(),
                             json{{"type", "image"}, {"data", base64(*png)}, {"mimeType", "image/png"}});
    return result;
}

}  // namespace tarnwick::cli
