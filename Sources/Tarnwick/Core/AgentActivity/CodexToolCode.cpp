/*
 * Extracts Claude tool calls and shell commands from the code or arguments of Codex tool calls,
 * and reads the outputs that come back. Code is searched through a mask, a copy in which comments
 * and string contents are blanked, so that only real code can match. The mask has one entry for
 * each character of the code, so a position found in it is carried over to the original
 * characters, where the argument text is still intact. Regular expressions report byte offsets
 * while the scanners count characters, and byteStarts links the two. Arguments that cannot be read
 * leave fields unset instead of dropping the call.
 */
#include "Tarnwick/Core/AgentActivity/CodexToolCode.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick {

using agenttext::TextPattern;
using nlohmann::json;

namespace {

// Meant for masked code. It accepts the dotted form and the bracket form with a quoted key; group
// 1 is the tool name after the server prefix, and the match ends just past the "(", where the
// argument begins.
const TextPattern& claudeToolRe() {
    static const TextPattern re(
        R"re(tools(?:\.|\[\s*["'])mcp__claude__(claude(?:[-_]reply)?)(?:["']\s*\])?\s*\()re");
    return re;
}

// Anchored at both ends: a string that merely mentions the tool name is blanked in the mask, while
// one that is exactly the name stays readable for claudeToolRe.
const TextPattern& bracketKeyRe() {
    static const TextPattern re(R"re(^mcp__claude__claude(?:[-_]reply)?$)re");
    return re;
}

// Finds cmd as a key, quoted or bare, at the start or after "," or "{". Group 1 keeps the double
// quotes, so it can be decoded as a JSON string.
const TextPattern& cmdRe() {
    static const TextPattern re(R"re((?:^|[,{])\s*(?:"cmd"|cmd)\s*:\s*("(?:[^"\\]|\\.)*"))re");
    return re;
}

using Chars = std::vector<std::string_view>;

std::string concat(const Chars& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < chars.size(); ++i)
        out.append(chars[i]);
    return out;
}

// The mask of a character array, as characters (each a view of `code` or a blank).
std::vector<std::string_view> maskChars(const Chars& chars) {
    static constexpr std::string_view blank = " ";
    // Starts as a full copy and only has entries overwritten, never added or removed, so index k
    // means the same character in both arrays. Byte lengths can differ: a two-byte character
    // becomes a one-byte blank, which is why byte offsets must be taken from the mask's own
    // byteStarts.
    std::vector<std::string_view> mask = chars;
    const std::size_t n = chars.size();
    // Line breaks survive, because the declaration search in literalOf accepts one as the start of
    // a statement.
    auto blankRange = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < n; ++k)
            if (chars[k] != "\n")
                mask[k] = blank;
    };
    std::size_t i = 0;
    while (i < n) {
        const std::string_view c = chars[i];
        if (c == "/" && i + 1 < n && chars[i + 1] == "/") {
            std::size_t j = i;
            while (j < n && chars[j] != "\n")
                ++j;
            blankRange(i, j);
            i = j;
        } else if (c == "/" && i + 1 < n && chars[i + 1] == "*") {
            // Searching from the character after the asterisk keeps "/*/" open.
            std::size_t close = n;
            for (std::size_t k = i + 2; k + 1 < n; ++k) {
                if (chars[k] == "*" && chars[k + 1] == "/") {
                    close = k + 1;
                    break;
                }
            }
            if (close == n) {
                blankRange(i, n);
                i = n;
            } else {
                blankRange(i, close + 1);
                i = close + 1;
            }
        } else if (c == "\"" || c == "'" || c == "`") {
            std::size_t j = i + 1;
            // A backslash skips the character after it, so an escaped quote does not close the
            // literal. The step of two can carry j past n, which the min below and the test for
            // the next i allow for.
            while (j < n && chars[j] != c)
                j += chars[j] == "\\" ? 2 : 1;
            // An unclosed literal is treated as if its quote stood at the last character.
            const std::size_t contentEnd = std::min(j, n - 1);
            const std::string contents = concat(chars, i + 1, contentEnd);
            // The quotes themselves stay in the mask either way; only the contents are blanked,
            // unless they are a tool name used as a bracket key.
            auto key = bracketKeyRe().firstMatch(contents);
            if (!key)
                blankRange(i + 1, contentEnd);
            i = j < n ? j + 1 : n;
        } else {
            ++i;
        }
    }
    return mask;
}

// Byte offset of each character's start, plus the total length at the end.
std::vector<std::size_t> byteStarts(const Chars& chars) {
    std::vector<std::size_t> starts;
    starts.reserve(chars.size() + 1);
    std::size_t at = 0;
    for (auto c : chars) {
        starts.push_back(at);
        at += c.size();
    }
    starts.push_back(at);
    return starts;
}

// The character that holds byte `offset`, or the count when offset is the end.
std::size_t charIndexAt(const std::vector<std::size_t>& starts, std::size_t offset) {
    auto it = std::upper_bound(starts.begin(), starts.end() - 1, offset);
    return static_cast<std::size_t>(it - starts.begin()) - 1;
}

// Expects the opening bracket to lie before from, hence the starting depth of 1, and returns the
// index of the bracket that closes it, or the character count if none does. For "a(b), c) d" from
// 0 the depth goes to 2 and back to 1, and the result is 7. Brackets inside quotes are not
// counted, and the three kinds are not told apart.
std::size_t balancedEnd(const Chars& chars, std::size_t from) {
    int depth = 1;
    std::string_view quote;
    bool escaped = false;
    for (std::size_t i = from; i < chars.size(); ++i) {
        const std::string_view c = chars[i];
        if (!quote.empty()) {
            // The character after a backslash is passed over whatever it is, so an escaped quote
            // leaves the string open.
            if (escaped)
                escaped = false;
            else if (c == "\\")
                escaped = true;
            else if (c == quote)
                quote = {};
            continue;
        }
        if (c == "\"" || c == "'" || c == "`") {
            quote = c;
        } else if (c == "(" || c == "{" || c == "[") {
            ++depth;
        } else if (c == ")" || c == "}" || c == "]") {
            if (depth == 1)
                return i;
            --depth;
        }
    }
    return chars.size();
}

// Code spells the reply tool with an underscore or a hyphen; both end up as "claude-reply". Other
// names pass through unchanged, so a caller with unchecked input must test the result.
std::string toolName(std::string_view group) {
    return group == "claude_reply" ? "claude-reply" : std::string(group);
}

}  // namespace

std::string CodexToolCode::jsCodeMask(std::string_view code) {
    Chars chars = agenttext::characters(code);
    auto mask = maskChars(chars);
    return concat(mask, 0, mask.size());
}

std::string CodexToolCode::balancedArgument(std::string_view text, std::size_t from) {
    Chars chars = agenttext::characters(text);
    // The position counts characters, not bytes. One past the end gives an empty argument, as does
    // the end itself.
    if (from > chars.size())
        return {};
    return concat(chars, from, balancedEnd(chars, from));
}

namespace {

// Resolving an identifier argument scans the code before the call: exec code
// with thousands of such calls would cost quadratic time on the tree's queue.
// Past this many resolutions in one input, identifiers stay unresolved (the
// call keeps an empty prompt, as for any argument that cannot be read).
constexpr std::size_t kMaxLiteralResolutions = 64;

const TextPattern& identifierRe() {
    static const TextPattern re(R"re(^[A-Za-z_$][A-Za-z0-9_$]*$)re");
    return re;
}

// The object literal an identifier was declared with, looked up in the first
// `prefix` characters of code whose characters and mask are given; nothing
// when any of the rules fails.
std::optional<std::string> literalOf(std::string_view ident, const Chars& chars, const Chars& masked,
                                     std::string_view maskText, const std::vector<std::size_t>& maskStarts,
                                     std::size_t prefix) {
    // An identifier may contain "$", which would otherwise act as an anchor in the patterns below.
    const std::string escaped = TextPattern::escape(ident);
    const TextPattern declarationRe(R"re((?:^|[;\n])\s*const\s+)re" + escaped + R"re(\s*=\s*\{)re");
    const std::string_view preMask = maskText.substr(0, maskStarts[prefix]);
    auto declarations = declarationRe.allMatches(preMask);
    // With two declarations of the same name it is unclear which one the call sees, so neither is
    // used.
    if (declarations.size() != 1)
        return std::nullopt;
    // The pattern ends at the literal's "{".
    const std::size_t open = charIndexAt(maskStarts, declarations[0].groups[0]->end - 1);
    // Keeps the value prefix when the literal is not closed before the call. Braces are counted in
    // the mask, so those inside strings do not matter.
    std::size_t close = prefix;
    int depth = 0;
    for (std::size_t i = open; i < prefix; ++i) {
        if (masked[i] == "{") {
            ++depth;
        } else if (masked[i] == "}") {
            if (--depth == 0) {
                close = i;
                break;
            }
        }
    }
    if (close == prefix)
        return std::nullopt;
    const std::string_view after = preMask.substr(maskStarts[close + 1]);
    // Something other than ";" after the brace, such as a property access, would mean that the
    // constant is not the plain literal.
    if (!agenttext::startsWith(agenttext::trimWhitespace(after), ";"))
        return std::nullopt;
    // A brace between the declaration and the call may open or close a block, and then the name
    // could mean something else at the call.
    if (after.find_first_of("{}") != std::string_view::npos)
        return std::nullopt;
    // Any other mention before the call, such as args.model = "x", could change the object, so the
    // literal no longer counts. The lookarounds treat "$" as part of a name, which a plain word
    // boundary would not; args2 is not a mention of args.
    const TextPattern laterUseRe("(?<![A-Za-z0-9_$])" + escaped + "(?![A-Za-z0-9_$])");
    if (laterUseRe.firstMatch(after))
        return std::nullopt;
    // Taken from the original characters, since the strings in the mask are blank.
    return concat(chars, open, close + 1);
}

}  // namespace

// Stands alone for one argument and the code before it, and builds its own mask. An argument that
// is no identifier, or whose declaration breaks a rule of literalOf, comes back as it was,
// surrounding whitespace included.
std::string CodexToolCode::codexLiteralArgument(std::string_view argument, std::string_view preceding) {
    const std::string_view ident = agenttext::trimWhitespace(argument);
    if (!identifierRe().firstMatch(ident))
        return std::string(argument);
    const Chars pre = agenttext::characters(preceding);
    const Chars masked = maskChars(pre);
    const std::string maskText = concat(masked, 0, masked.size());
    auto literal = literalOf(ident, pre, masked, maskText, byteStarts(masked), pre.size());
    return literal ? *literal : std::string(argument);
}

// Gives one entry per call found, in code order. For const args = {prompt: "hi"};
// tools.mcp__claude__claude(args) the argument is args, literalOf turns it into {prompt: "hi"},
// and the prompt becomes hi.
std::vector<AgentTreeRecords::CodexClaudeCall> CodexToolCode::codexClaudeCalls(std::string_view execInput) {
    std::string code(execInput);
    // The input may be the code itself or a JSON string holding it; in the second case its escapes
    // must be resolved before quotes and line breaks can be scanned.
    if (auto decoded = agenttext::parseJson(execInput); decoded && decoded->is_string())
        code = decoded->get<std::string>();
    // Characters and mask are made once; every call looks at a prefix of them.
    const Chars chars = agenttext::characters(code);
    const Chars masked = maskChars(chars);
    const std::string maskText = concat(masked, 0, masked.size());
    const auto maskStarts = byteStarts(masked);

    std::vector<AgentTreeRecords::CodexClaudeCall> calls;
    std::size_t resolutions = 0;
    for (const auto& m : claudeToolRe().allMatches(maskText)) {
        AgentTreeRecords::CodexClaudeCall call;
        call.tool = toolName(m.group(maskText, 1));
        const std::size_t offset = charIndexAt(maskStarts, m.groups[0]->end);
        if (offset > chars.size())
            continue;
        const std::string argument = concat(chars, offset, balancedEnd(chars, offset));
        std::string literal = argument;
        const std::string_view ident = agenttext::trimWhitespace(argument);
        // The counter includes attempts that fail, because those cost a scan as well.
        if (identifierRe().firstMatch(ident) && resolutions < kMaxLiteralResolutions) {
            ++resolutions;
            if (auto resolved = literalOf(ident, chars, masked, maskText, maskStarts, offset))
                literal = std::move(*resolved);
        }
        // When decoding fails, the call is still added below with just its tool name.
        if (auto args = AgentTreeRecords::ClaudeCallArguments::decodeJson5(literal)) {
            call.prompt = std::move(args->prompt);
            call.model = std::move(args->model);
            call.sessionId = std::move(args->sessionId);
            call.cwd = std::move(args->cwd);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// Searches the raw input, not the mask, because the wanted text is itself string content. Decoding
// as JSON resolves the escapes, and a string that JSON does not accept is left out.
std::vector<std::string> CodexToolCode::codexExecCommands(std::string_view execInput) {
    std::vector<std::string> commands;
    for (const auto& m : cmdRe().allMatches(execInput)) {
        auto decoded = agenttext::parseJson(m.group(execInput, 1));
        if (decoded && decoded->is_string())
            commands.push_back(decoded->get<std::string>());
    }
    return commands;
}

// Handles a call made directly as a function, where the arguments are JSON text and not code.
// Nothing is returned for other tools; a Claude call with missing or unreadable arguments still
// comes back with its tool name.
std::optional<AgentTreeRecords::CodexClaudeCall> CodexToolCode::codexClaudeCall(
    std::string_view functionName, const std::optional<std::string>& arguments) {
    constexpr std::string_view prefix = "mcp__claude__";
    if (!agenttext::startsWith(functionName, prefix))
        return std::nullopt;
    AgentTreeRecords::CodexClaudeCall call;
    call.tool = toolName(functionName.substr(prefix.size()));
    if (call.tool != "claude" && call.tool != "claude-reply")
        return std::nullopt;
    if (!arguments)
        return call;
    auto parsed = agenttext::parseJson(*arguments);
    if (!parsed || !parsed->is_object())
        return call;
    if (const std::string* prompt = agenttext::stringMember(*parsed, "prompt"))
        call.prompt = *prompt;
    if (const std::string* model = agenttext::stringMember(*parsed, "model"))
        call.model = *model;
    if (const std::string* sessionId = agenttext::stringMember(*parsed, "sessionId"))
        call.sessionId = *sessionId;
    if (const std::string* cwd = agenttext::stringMember(*parsed, "cwd"))
        call.cwd = *cwd;
    return call;
}

// Accepts a plain string, a list of objects with text, or a single object. Null, numbers and
// booleans give nothing, and so does a list in which no item has text, the empty list included.
std::optional<std::string> CodexToolCode::codexOutputText(const nlohmann::json* output) {
    if (!output)
        return std::nullopt;
    if (output->is_string())
        return output->get<std::string>();
    if (output->is_array()) {
        // One item that is not an object rejects the whole list, not just that item.
        if (!std::all_of(output->begin(), output->end(), [](const json& item) { return item.is_object(); }))
            return std::nullopt;
        std::string out;
        bool any = false;
        for (const auto& item : *output) {
            const std::string* text = agenttext::stringMember(item, "text");
            if (!text)
                continue;
            // Tests the flag and not whether out is empty, so an empty first text still counts as
            // a line: "" and "b" give a line break followed by "b".
            if (any)
                out.push_back('\n');
            out += *text;
            any = true;
        }
        if (!any)
            return std::nullopt;
        return out;
    }
    // Written compactly as JSON. The replace handler substitutes invalid UTF-8, where the default
    // one would throw.
    if (output->is_object())
        return output->dump(-1, ' ', false, json::error_handler_t::replace);
    return std::nullopt;
}

std::optional<std::string> CodexToolCode::codexRunningCellID(std::string_view output) {
    // The id runs to the next whitespace, so "Script running with cell ID 12 now" gives "12".
    static const TextPattern re(R"re(^\s*Script running with cell ID (\S+))re");
    auto m = re.firstMatch(output);
    if (!m)
        return std::nullopt;
    return std::string(m->group(output, 1));
}

// Unwraps the output in steps: an outer JSON string first, then the JSON object from the first
// brace on, and plain text if neither fits.
CodexToolCode::ClaudeReply CodexToolCode::codexClaudeReply(std::string_view output) {
    std::string t(agenttext::trimWhitespace(output));
    if (agenttext::startsWith(t, "\"")) {
        if (auto decoded = agenttext::parseJson(t); decoded && decoded->is_string())
            t = decoded->get<std::string>();
    }
    if (auto brace = t.find('{'); brace != std::string::npos) {
        // Parsing begins at the brace, so text printed before the object does not hide it.
        auto parsed = agenttext::parseJson(std::string_view(t).substr(brace));
        if (parsed && parsed->is_object()) {
            const json* structured = nullptr;
            if (auto it = parsed->find("structuredContent"); it != parsed->end() && it->is_object())
                structured = &*it;
            // The top level wins over structuredContent. A member that is not text counts as
            // absent, so a content list at the top level still lets the structured text through.
            auto pick = [&](const char* key) -> std::optional<std::string> {
                if (const std::string* s = agenttext::stringMember(*parsed, key))
                    return *s;
                if (structured)
                    if (const std::string* s = agenttext::stringMember(*structured, key))
                        return *s;
                return std::nullopt;
            };
            auto content = pick("content");
            auto sessionId = pick("sessionId");
            if (content)
                return {std::move(content), std::move(sessionId)};
            // An object without text content is shown whole, with any text before it, and its
            // session id is kept.
            return {t, std::move(sessionId)};
        }
    }
    if (t.empty())
        return {};
    return {t, std::nullopt};
}

}  // namespace tarnwick
