/*
 * Walks the process tree below each pane's shell and matches the sockets those processes hold
 * against the kernel's table of listening sockets. On the main thread, tick collects the targets
 * and hands one pass to the thread pool; the result comes back through a queued call to apply,
 * which merges it with the last known servers and reports changed port lists. The worker uses
 * copies of the targets and the process source, while the maps and flags belong to the main
 * thread. A generation number tells a current pass from one that stop has made stale.
 */
#include "Tarnwick/Core/DevServer/DevServerScanner.h"

#include <dirent.h>
#include <unistd.h>

#include <QMetaObject>
#include <QThreadPool>

#include <charconv>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

// Ports of databases, brokers, debuggers and proxies: listening is their
// normal state and says nothing about a page to preview.
const std::set<std::uint16_t>& denyList() {
    static const std::set<std::uint16_t> ports{3306, 5432, 6379, 9229, 11211, 27017, 5672, 2379, 4222, 9092, 1080, 5037};
    return ports;
}

// The start of a kernel table: a busy host's is cut rather than dropped.
std::string readTableStart(const std::string& path, std::size_t limit) {
    auto window = base::readFileWindow(path, base::WindowAt::start, limit);
    return window ? std::move(window->bytes) : std::string();
}

// inode -> local port of the listening sockets in one /proc/<pid>/net/tcp file.
void readListeners(const std::string& path, std::unordered_map<std::uint64_t, std::uint16_t>& out) {
    // A busy host lists many sockets; a few MiB covers thousands of them.
    static constexpr std::size_t maxTableBytes = 4 * 1024 * 1024;
    std::istringstream table(readTableStart(path, maxTableBytes));
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The inode is the tenth column; a line with fewer fields is passed over.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != "0A") continue;  // TCP_LISTEN
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        unsigned port = 0;
        std::uint64_t node = 0;
        // The port is hexadecimal after the last colon: "0100007F:1F90" gives 1F90, which is 8080.
        // The inode below is decimal.
        if (std::from_chars(local.data() + colon + 1, local.data() + local.size(), port, 16).ec != std::errc{}) continue;
        if (std::from_chars(inode.data(), inode.data() + inode.size(), node).ec != std::errc{}) continue;
        if (port != 0 && node != 0) out.emplace(node, static_cast<std::uint16_t>(port));
    }
}

}  // namespace

DevServerScanner::DevServerScanner() {
    link_->context = &context_;
}

// The lock waits for a worker that is just posting its result. A call already queued on context_
// is discarded by Qt when that object is destroyed, so it cannot reach a dead scanner.
DevServerScanner::~DevServerScanner() {
    std::lock_guard guard(link_->lock);
    link_->context = nullptr;
}

bool DevServerScanner::isReportable(std::uint16_t port) {
    return port >= lowestPort && !denyList().count(port);
}

DevServerScanner::ProcessSource DevServerScanner::procSource() {
    return {&DevServerScanner::children, &DevServerScanner::listeningTCPPorts};
}

// A process that has ended has no such file, which reads as empty text and so as no children.
std::vector<pid_t> DevServerScanner::children(pid_t pid) {
    const std::string text =
        readTableStart("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children", 64 * 1024);
    std::vector<pid_t> out;
    std::istringstream in(text);
    for (pid_t child; out.size() < maxChildren && in >> child;)
        if (child > 0) out.push_back(child);
    return out;
}

// Joins two views of the kernel: the descriptors in /proc/<pid>/fd name socket inodes, and the net
// tables map inodes to ports. The result follows descriptor order and may repeat a port, as when a
// server listens on both IPv4 and IPv6.
std::vector<std::uint16_t> DevServerScanner::listeningTCPPorts(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::vector<std::uint64_t> inodes;  // in descriptor order
    DIR* dir = ::opendir((base + "/fd").c_str());
    if (!dir) return {};
    std::vector<std::pair<int, std::uint64_t>> sockets;
    while (dirent* entry = ::readdir(dir)) {
        int fd = 0;
        const std::string_view name = entry->d_name;
        // Skips "." and "..", which are not numbers.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
        char target[64];
        const ssize_t n = ::readlink((base + "/fd/" + std::string(name)).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        // readlink adds no terminating zero, so the length it returns bounds the view. A socket
        // reads as "socket:[4711]": the number starts after 8 characters and ends before the
        // bracket.
        const std::string_view link(target, static_cast<std::size_t>(n));
        if (link.rfind("socket:[", 0) != 0 || link.back() != ']') continue;
        std::uint64_t node = 0;
        if (std::from_chars(link.data() + 8, link.data() + link.size() - 1, node).ec == std::errc{})
            sockets.emplace_back(fd, node);
    }
    ::closedir(dir);
    if (sockets.empty()) return {};
    std::sort(sockets.begin(), sockets.end());
    std::unordered_map<std::uint64_t, std::uint16_t> listeners;
    readListeners(base + "/net/tcp", listeners);
    readListeners(base + "/net/tcp6", listeners);
    std::vector<std::uint16_t> ports;
    for (const auto& [fd, node] : sockets)
        if (auto it = listeners.find(node); it != listeners.end()) ports.push_back(it->second);
    return ports;
}

// Goes level by level, so processes near the shell are looked at before the budgets run out. The
// shell is level 0 and its own ports are not reported; levels 1 to 3 are. Budget is shared with
// the other panes of the pass, and when either limit is used up, what was found so far is
// returned.
std::set<DevServerScanner::Server> DevServerScanner::scan(pid_t shellPid, int& budget, const ProcessSource& source) {
    std::vector<pid_t> level{shellPid};
    std::set<pid_t> seen{shellPid};
    std::set<Server> found;
    int pane = paneBudget;
    for (int depth = 0; !level.empty(); ++depth) {
        std::vector<pid_t> next;
        for (pid_t pid : level) {
            if (depth >= 1) {
                if (pane < 1 || budget < 1) return found;
                --pane;
                --budget;
                for (std::uint16_t port : source.listeningTCPPorts(pid))
                    if (isReportable(port)) found.insert({pid, port});
            }
            if (depth < maxDepth)
                for (pid_t child : source.children(pid))
                    if (seen.insert(child).second) next.push_back(child);
        }
        if (depth == maxDepth) break;
        level = std::move(next);
    }
    return found;
}

// Keeps what was just seen, plus servers missed for the first time. With one tolerated miss, a
// server absent once gets count 1 and stays; absent again it reaches 2 and is dropped. Being seen
// in between clears its count.
std::pair<std::set<DevServerScanner::Server>, DevServerScanner::Misses> DevServerScanner::merge(
    const std::set<Server>& previous, const Misses& misses, const std::set<Server>& now) {
    std::set<Server> keep = now;
    Misses counts = misses;
    for (const Server& s : previous) {
        if (now.count(s)) continue;
        const int count = (misses.count(s) ? misses.at(s) : 0) + 1;
        if (count <= toleratedMisses) {
            counts[s] = count;
            keep.insert(s);
        } else {
            counts.erase(s);
        }
    }
    for (const Server& s : now) counts.erase(s);
    return {keep, counts};
}

// A second call does nothing while the timer exists. The first pass comes after one interval, not
// at once.
void DevServerScanner::start() {
    if (timer_) return;
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(scanIntervalMs);
    timer_->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, &context_, [this] { tick(); });
    timer_->start();
}

void DevServerScanner::stop() {
    timer_.reset();
    // A pass still running now carries an old number, so its results are dropped and cannot bring
    // back the cleared ports.
    ++generation_;
    clearAllChips();
}

void DevServerScanner::clearAllChips() {
    for (const auto& [pane, ports] : published_)
        if (!ports.empty() && onUpdate) onUpdate(pane, {});
    alive_.clear();
    misses_.clear();
    published_.clear();
}

void DevServerScanner::tick() {
    if (enabled && !enabled()) {
        if (!published_.empty()) clearAllChips();
        return;
    }
    // One pass at a time: if a walk takes longer than the interval, the ticks in between are
    // skipped.
    if (scanning_) return;
    std::vector<Target> targets = targetsProvider ? targetsProvider() : std::vector<Target>{};
    std::set<std::string> ids;
    for (const auto& t : targets) ids.insert(t.paneID);
    // Forgets panes that are gone. It goes by published_, where apply makes an entry for each pane
    // it handles, even one without ports, so the other two maps are cleaned along with it.
    for (auto it = published_.begin(); it != published_.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        alive_.erase(it->first);
        misses_.erase(it->first);
        if (!it->second.empty() && onUpdate) onUpdate(it->first, {});
        it = published_.erase(it);
    }
    if (targets.empty()) return;
    scanning_ = true;
    const std::uint64_t generation = ++generation_;
    QThreadPool::globalInstance()->start([this, link = link_, targets, generation, source = source] {
        Results results;
        int budget = passBudget;
        for (const auto& target : targets) {
            // Panes not reached get no entry in results, so apply leaves their ports and miss
            // counts as they are.
            if (budget < 1) {
                TWDebugLog::log("devscan: global pid budget exhausted");
                break;
            }
            results[target.paneID] = scan(target.shellPid, budget, source);
        }
        // Held until the call is posted, so the destructor cannot cut the link between the check
        // and the use of context.
        std::lock_guard guard(link->lock);
        if (!link->context) return;
        QMetaObject::invokeMethod(
            link->context,
            [this, generation, results = std::move(results)] {
                // Cleared for a stale pass too; otherwise no later tick would start a scan.
                scanning_ = false;
                if (generation == generation_) apply(results);
            },
            Qt::QueuedConnection);
    });
}

void DevServerScanner::apply(const Results& results) {
    for (const auto& [pane, found] : results) {
        auto [kept, counts] = merge(alive_[pane], misses_[pane], found);
        misses_[pane] = std::move(counts);
        std::set<std::uint16_t> portSet;
        // Servers are tracked by process and port but shown by port: a restart under a new pid
        // leaves the list unchanged, and two processes on one port count once.
        for (const Server& s : kept) portSet.insert(s.port);
        alive_[pane] = std::move(kept);
        std::vector<std::uint16_t> ports(portSet.begin(), portSet.end());
        auto& published = published_[pane];
        // A new pane starts with an empty published list, so one without servers causes no update.
        if (ports == published) continue;
        published = ports;
        if (onUpdate) onUpdate(pane, ports);
    }
}

}  // namespace tarnwick
