#pragma once
// The relay's own log beside its sockets: "<seconds since 1970> <message>"
// lines, each one write. Past maxBytes the file is renamed to "<log>.1"
// (replacing the older one) and a new one started, so a relay that runs for
// weeks keeps at most two files.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnwick::codexrelay {

class RelayLog {
public:
    static constexpr std::int64_t maxBytes = 1024 * 1024;

    // Opens (creates 0600, never through a link); a log that cannot be
    // opened leaves logging off.
    explicit RelayLog(std::string path);
    ~RelayLog();
    RelayLog(const RelayLog&) = delete;
    RelayLog& operator=(const RelayLog&) = delete;

    void write(std::string_view message);  // any thread
    bool isOpen() const { return fd_ >= 0; }

private:
    std::string path_;
    std::mutex lock_;
    int fd_ = -1;
};

}  // namespace tarnwick::codexrelay
