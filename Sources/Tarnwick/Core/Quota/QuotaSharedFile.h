#pragma once
// The notch companion's shared quota file,
// $XDG_DATA_HOME/harborlight/quota-shared.json: {"version", "quotas"} with
// dates in seconds since 1970. Read only, never cached; one bad element
// spoils the whole file (a half-written file counts as empty).

#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {

class QuotaSharedFile {
public:
    QuotaSharedFile() = delete;

    // The companion's files are small; a larger one is not its payload.
    static constexpr long long maxFileBytes = 4 * 1024 * 1024;

    static std::string path();
    // The settled quotas in file order; empty when there is nothing usable.
    static std::vector<AgentQuota> load();
    static std::vector<AgentQuota> load(QuotaDate now);
    static std::vector<AgentQuota> decode(std::string_view bytes, QuotaDate now);
};

}  // namespace tarnwick
