/*
 * Reads an owner name and a plan label out of the agents' own login files. The public claude() and
 * codex() calls choose a path and a cache slot, cached() decides whether the file has to be read
 * again, and parseClaude() or parseCodex() turns its bytes into an Info. The caches are
 * function-local statics shared by all callers: one slot for each agent's default account and a
 * map by folder for extra ones. A file that is missing or holds no usable login gives no Info
 * rather than an error.
 */
#include "Tarnwick/Core/Accounts/AgentAccountReader.h"

#include <sys/stat.h>

#include <cctype>
#include <map>
#include <vector>

#include "Ansiloom/Terminal/Base64.h"
#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

// .claude.json grows with projects; the cap matches the MCP sync's.
constexpr std::size_t maxFileBytes = 64u * 1024 * 1024;
// Where the provider puts its own claims in the identity token.
constexpr const char* authClaimKey = "https://api.openai.com/auth";

// `fresh` means the next call must read the file whatever its time says: true before the first
// read, and again while there is no file.
struct Cache {
    std::optional<std::int64_t> mtimeNs;
    std::optional<AgentAccountReader::Info> info;
    bool fresh = true;
};

template <typename Parse>
std::optional<AgentAccountReader::Info> cached(Cache& cache, const std::string& path, Parse parse) {
    // The time is taken before the read. Should the file change in between, the older time is
    // stored, and the next call sees a difference and reads again.
    std::optional<std::int64_t> mtime;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // Both times are optional, so a file that vanishes compares unequal to its stored time and the
    // old Info is dropped.
    if (!cache.fresh && cache.mtimeNs == mtime) return cache.info;
    auto bytes = base::readWholeFile(path, maxFileBytes);
    cache.info = bytes ? parse(*bytes) : std::nullopt;
    cache.mtimeNs = mtime;
    // A missing file is tried on each call, while an existing file that did not parse stays a
    // cached nothing until its time changes.
    cache.fresh = !mtime && !cache.info;
    return cache.info;
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Names and plans from the agents' files are shown in the quota panel and the
// account bar: control characters would break the row and bidi overrides
// would reorder it.
std::optional<std::string> shown(std::optional<std::string> text) {
    if (text) *text = stripControlAndBidi(*text);
    return text;
}

// Empty pieces are dropped: "max__20x" gives "max" and "20x", and an empty text gives none.
std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // With no separator left, end becomes the text's size and start moves one past it, which ends
    // the loop after the last piece.
    while (start <= text.size()) {
        std::size_t end = text.find('_', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Works byte by byte; the casts are needed because toupper and tolower are undefined for negative
// char values other than EOF. "PLUS" becomes "Plus".
std::string capitalised(std::string word) {
    for (std::size_t i = 0; i < word.size(); ++i)
        word[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(word[i]))
                                           : std::tolower(static_cast<unsigned char>(word[i])));
    return word;
}

// Every space-separated word capitalised.
std::string titleCased(const std::string& text) {
    // Unlike pieces(), this keeps empty words, so runs of spaces survive: "pro  lite" becomes "Pro
    // Lite".
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (start > 0) out += ' ';
        out += capitalised(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

Cache& claudeCache() {
    static Cache cache;
    return cache;
}
Cache& codexCache() {
    static Cache cache;
    return cache;
}
// Keyed by the folder string as the caller spells it. References into a std::map stay valid when
// other folders are added.
std::map<std::string, Cache>& claudeExtraCache() {
    static std::map<std::string, Cache> caches;
    return caches;
}
std::map<std::string, Cache>& codexExtraCache() {
    static std::map<std::string, Cache> caches;
    return caches;
}

}  // namespace

std::optional<std::string> AgentAccountReader::Info::line() const {
    if (name && plan) return *name + " · " + *plan;
    if (name) return name;
    return plan;
}

std::optional<AgentAccountReader::Info> AgentAccountReader::claude() {
    return cached(claudeCache(), accounts::homeFolder() + "/.claude.json", parseClaude);
}

std::optional<AgentAccountReader::Info> AgentAccountReader::codex() {
    return cached(codexCache(), CodexAccountStore::defaultDir() + "/auth.json", parseCodex);
}

std::optional<AgentAccountReader::Info> AgentAccountReader::claude(const std::string& configDir) {
    return cached(claudeExtraCache()[configDir], ClaudeAccountStore::claudeJSONPath(configDir), parseClaude);
}

std::optional<AgentAccountReader::Info> AgentAccountReader::codex(const std::string& configDir) {
    return cached(codexExtraCache()[configDir], configDir + "/auth.json", parseCodex);
}

std::optional<AgentAccountReader::Info> AgentAccountReader::tarnwick() { return std::nullopt; }

// Prefers the tier and falls back to the organisation type. "default_claude_max_20x" loses its
// first 15 characters, splits into "max" and "20x" and reads "Max 20x"; without a usable tier,
// "claude_team" reads "Team".
std::optional<std::string> AgentAccountReader::claudePlanName(const std::optional<std::string>& tier,
                                                              const std::optional<std::string>& organizationType) {
    if (tier && !tier->empty()) {
        // The longer prefix is tested first: "default_" matches those tiers too and would leave
        // "claude" as the first word.
        std::string_view rest = *tier;
        if (rest.starts_with("default_claude_"))
            rest.remove_prefix(15);
        else if (rest.starts_with("default_"))
            rest.remove_prefix(8);
        // A tier that is nothing but a prefix leaves no words and falls through to the
        // organisation type.
        auto words = pieces(rest);
        if (!words.empty()) {
            std::string label = capitalised(words[0]);
            for (std::size_t i = 1; i < words.size(); ++i) label += " " + words[i];
            return label;
        }
    }
    if (organizationType && !organizationType->empty()) {
        std::string_view rest = *organizationType;
        if (rest.starts_with("claude_")) rest.remove_prefix(7);
        std::string label;
        for (const auto& word : pieces(rest)) label += (label.empty() ? "" : " ") + capitalised(word);
        return label;
    }
    return std::nullopt;
}

std::optional<nlohmann::json> AgentAccountReader::jwtClaims(std::string_view token) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= token.size()) {
        std::size_t end = token.find('.', start);
        if (end == std::string_view::npos) end = token.size();
        if (end > start) segments.push_back(token.substr(start, end - start));
        start = end + 1;
    }
    // The payload is the second segment, so a token needs at least two; later ones are not looked
    // at.
    if (segments.size() < 2) return std::nullopt;
    std::string payload(segments[1]);
    // JWT uses the URL-safe base64 alphabet without padding. The two differing characters are
    // mapped back and '=' is added up to a multiple of four, so 10 characters gain two.
    for (char& c : payload) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (payload.size() % 4 != 0) payload += '=';
    auto bytes = ansiloom::decodeBase64(payload);
    if (!bytes) return std::nullopt;
    json claims = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    return claims;
}

std::optional<AgentAccountReader::Info> AgentAccountReader::parseClaude(std::string_view bytes) {
    json root = base::parseAgentJson(bytes);
    if (!root.is_object()) return std::nullopt;
    auto oauth = root.find("oauthAccount");
    if (oauth == root.end() || !oauth->is_object()) return std::nullopt;
    // From here on an Info is returned even if both fields stay empty: the login entry itself
    // exists.
    Info info;
    // Emptiness is tested after cleaning, so a display name with nothing left to show gives way to
    // the email address.
    if (auto display = shown(stringMember(*oauth, "displayName")); display && !display->empty())
        info.name = display;
    else
        info.name = shown(stringMember(*oauth, "emailAddress"));
    info.plan = shown(
        claudePlanName(stringMember(*oauth, "organizationRateLimitTier"), stringMember(*oauth, "organizationType")));
    return info;
}

// A break anywhere between tokens, id_token and its claims means no Info; once the claims are
// read, a missing email or plan only leaves its own field empty.
std::optional<AgentAccountReader::Info> AgentAccountReader::parseCodex(std::string_view bytes) {
    json root = json::parse(bytes, nullptr, false);
    if (!root.is_object()) return std::nullopt;
    auto tokens = root.find("tokens");
    if (tokens == root.end() || !tokens->is_object()) return std::nullopt;
    auto idToken = stringMember(*tokens, "id_token");
    if (!idToken) return std::nullopt;
    auto claims = jwtClaims(*idToken);
    if (!claims) return std::nullopt;
    Info info;
    info.name = shown(stringMember(*claims, "email"));
    // The claim's name is itself a URL and is looked up as one key, not as a path.
    if (auto auth = claims->find(authClaimKey); auth != claims->end() && auth->is_object())
        if (auto plan = stringMember(*auth, "chatgpt_plan_type"); plan && !plan->empty())
            info.plan = shown(titleCased(*plan));
    return info;
}

}  // namespace tarnwick
