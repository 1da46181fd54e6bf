/*
 * Finds the shared quota file, reads it up to the size cap and decodes it into settled records. An
 * unreadable, malformed or empty file gives the same empty list, so a caller can't tell these
 * cases apart.
 */
#include "Tarnwick/Core/Quota/QuotaSharedFile.h"

#include <cstdlib>
#include <iterator>

#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

std::string QuotaSharedFile::path() {
    std::string base;
    // An empty or relative XDG_DATA_HOME counts as unset, as the XDG rules ask.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        base = data;
    else
        base = AgentHomes::fromEnvironment().home + "/.local/share";
    return base + "/harborlight/quota-shared.json";
}

std::vector<AgentQuota> QuotaSharedFile::decode(std::string_view bytes, QuotaDate now) {
    using json = nlohmann::json;
    // With exceptions off, a syntax error gives a discarded value, which the object test then
    // turns away.
    json payload = json::parse(bytes, nullptr, false);
    if (!payload.is_object()) return {};
    auto version = payload.find("version");
    auto quotas = payload.find("quotas");
    if (version == payload.end() || !version->is_number_integer() || quotas == payload.end() || !quotas->is_array())
        return {};
    std::vector<AgentQuota> decoded;
    for (const json& element : *quotas) {
        auto quota = agentQuotaFromJson(element, epoch1970);
        if (!quota) return {};
        decoded.push_back(std::move(*quota));
    }
    std::vector<AgentQuota> settled;
    // Settling may drop a single quota without spoiling the others, unlike a decoding failure
    // above.
    for (const AgentQuota& quota : decoded)
        if (auto kept = quota.settlingExpiredWindows(now)) settled.push_back(std::move(*kept));
    return settled;
}

std::vector<AgentQuota> QuotaSharedFile::load() { return load(quotaNow()); }

std::vector<AgentQuota> QuotaSharedFile::load(QuotaDate now) {
    const auto bytes = base::readWholeFile(path(), static_cast<std::uint64_t>(maxFileBytes));
    if (!bytes) return {};
    return decode(*bytes, now);
}

}  // namespace tarnwick
