#pragma once
// Finds the TCP ports that programs running below a pane's shell listen on,
// so the pane can offer a preview of a development server. Scans every 3 s
// in the background, a few levels below each shell and within a process
// budget; reports a pane's sorted port list only when it changed, keeping a
// server through one scan that misses it. Main thread, except the walk.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tarnwick {

class DevServerScanner {
public:
    struct Server {
        pid_t pid = 0;
        std::uint16_t port = 0;
        auto operator<=>(const Server&) const = default;
    };
    struct Target {
        std::string paneID;
        pid_t shellPid = 0;
    };
    // The process table as the walk sees it; tests give it a made-up tree.
    struct ProcessSource {
        std::function<std::vector<pid_t>(pid_t)> children;
        std::function<std::vector<std::uint16_t>(pid_t)> listeningTCPPorts;
    };
    using Results = std::map<std::string, std::set<Server>>;
    using Misses = std::map<Server, int>;

    static constexpr int scanIntervalMs = 3000;
    static constexpr int passBudget = 128;
    static constexpr int paneBudget = 32;
    static constexpr int maxDepth = 3;
    static constexpr std::size_t maxChildren = 128;
    static constexpr std::uint16_t lowestPort = 1024;
    static constexpr int toleratedMisses = 1;

    DevServerScanner();
    ~DevServerScanner();

    std::function<std::vector<Target>()> targetsProvider;
    std::function<void(const std::string& paneID, const std::vector<std::uint16_t>& ports)> onUpdate;
    // Both the built-in browser and the preview chip settings; absent = on.
    std::function<bool()> enabled;
    ProcessSource source = procSource();

    void start();
    void stop();
    void tick();  // one pass; public so tests drive passes without the timer
    bool scanning() const { return scanning_; }

    static bool isReportable(std::uint16_t port);
    static std::set<Server> scan(pid_t shellPid, int& budget, const ProcessSource& source);
    static std::vector<pid_t> children(pid_t pid);
    static std::vector<std::uint16_t> listeningTCPPorts(pid_t pid);
    static std::pair<std::set<Server>, Misses> merge(const std::set<Server>& previous, const Misses& misses,
                                                     const std::set<Server>& now);
    static ProcessSource procSource();

    void apply(const Results& results);

private:
    void clearAllChips();

    // A scan in flight reaches the scanner only through this link, which the
    // destructor cuts: results of a pass that outlives the scanner are dropped.
    struct Link {
        std::mutex lock;
        QObject* context = nullptr;
    };
    QObject context_;
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
    std::unique_ptr<QTimer> timer_;
    bool scanning_ = false;
    std::uint64_t generation_ = 0;
    std::map<std::string, std::set<Server>> alive_;
    std::map<std::string, Misses> misses_;
    std::map<std::string, std::vector<std::uint16_t>> published_;
};

}  // namespace tarnwick
