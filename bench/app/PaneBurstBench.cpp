// How long the window keeps a driver call waiting while every pane of a tab
// prints as fast as it can: a test instance of the real program (offscreen,
// private folders) splits one tab into N panes, each runs
// `yes | head -c 50000000`, and a "panes" call goes out every 50 ms until
// the bursts end. Reports the calls' max and p95 in milliseconds, and the same
// without the time the calling thread itself waited for a processor
// (app_max_ms, app_p95_ms; from the kernel's scheduler statistics), and the
// window thread's hold: that without the time the window thread waited for a
// processor too (hold_max_ms, hold_p95_ms). Run it in
// a session of its own (`setsid -w`), so its own thread does not share the
// scheduling group of the shell it was started from.
//
// The program is $TARNWICK_BIN, else build/Sources/Tarnwick/tarnwick under
// the source tree. With TARNWICK_BENCH_KEEPER=1 the panes run under session
// keepers (as outside tests), which the bench ends afterwards. With
// TARNWICK_BENCH_CSV=FILE each call is added to FILE as a line: the pane
// count, when it went out (ms since the burst began), how long it waited, and
// when it went out in seconds on the steady clock, and how long of its wait
// the client itself, then the window thread, was kept from a processor.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto callInterval = 50ms;
// A burst of 50 MB per pane ends well within this on any machine we use.
constexpr auto burstCeiling = 300s;
constexpr auto startCeiling = 60s;
// Each pane marks its end with a file: sixteen panes of one tab are too
// narrow or too short to show an end marker on screen, and the bench went on
// to its ceiling long after every burst had ended.
std::string burstCommand(const std::string& doneFile) { return "yes | head -c 50000000; : > " + doneFile + "\r"; }
// The title storm: one pane's program sets 100,000 titles, each another, and
// the same calls are timed.
std::string titleStormCommand(const std::string& doneFile) {
    return "awk 'BEGIN { for (i = 0; i < 100000; i++) printf \"\\033]0;title %d\\007\", i }'; : > " + doneFile + "\r";
}

bool withKeepers() {
    const char* value = std::getenv("TARNWICK_BENCH_KEEPER");
    return value && std::string(value) == "1";
}

std::string programPath() {
    if (const char* bin = std::getenv("TARNWICK_BIN"); bin && *bin) return bin;
    return std::string(TARNWICK_SOURCE_DIR) + "/build/Sources/Tarnwick/tarnwick";
}

// How long this thread has waited for a processor, from the kernel's
// scheduler statistics: the client's own share of a call's wait.
long long queuedNs(const std::string& schedstat) {
    std::ifstream in(schedstat);
    long long run = 0, queued = 0;
    in >> run >> queued;
    return queued;
}
long long threadQueuedNs() { return queuedNs("/proc/thread-self/schedstat"); }

// One request per connection, as the driver serves them.
std::optional<json> driverCall(const std::string& socketPath, const json& request) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    timeval timeout{.tv_sec = 30, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = request.dump() + "\n";
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            ::shutdown(fd, SHUT_WR);
            char buffer[65536];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    json parsed = json::parse(reply, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

class TestInstance {
public:
    TestInstance() {
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        for (const char* d : {"home", "data", "config", "state", "run", "sock"})
            std::filesystem::create_directories(root_ + "/" + d);
        std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);
        std::filesystem::permissions(root_ + "/sock", std::filesystem::perms::owner_all);
        socket_ = root_ + "/sock/test.sock";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            std::vector<std::string> env{"HOME=" + root_ + "/home",
                                         "XDG_DATA_HOME=" + root_ + "/data",
                                         "XDG_CONFIG_HOME=" + root_ + "/config",
                                         "XDG_STATE_HOME=" + root_ + "/state",
                                         "XDG_RUNTIME_DIR=" + root_ + "/run",
                                         "SHELL=/bin/sh",
                                         "TARNWICK_DEBUG=1",
                                         "TARNWICK_E2E_SECOND=1",
                                         "TARNWICK_TEST_SOCKET=" + socket_,
                                         "QT_QPA_PLATFORM=offscreen",
                                         "LANG=C.UTF-8"};
            if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
            if (withKeepers()) env.push_back("TARNWICK_E2E_KEEPER_DIR=" + keeperRoot());
            for (const char* name : {"TARNWICK_STALL_TRACE", "TARNWICK_STALL_TIMELINE", "TARNWICK_STALL_PROFILE"})
                if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::string program = programPath();
            char* argv[] = {program.data(), nullptr};
            ::freopen("/dev/null", "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        const auto end = Clock::now() + startCeiling;
        while (!driverCall(socket_, {{"cmd", "panes"}})) {
            if (Clock::now() > end) throw std::runtime_error("no test socket from " + programPath());
            std::this_thread::sleep_for(50ms);
        }
    }
    ~TestInstance() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        killKeepers();
        std::filesystem::remove_all(root_);
    }
    std::optional<json> call(const json& request) const { return driverCall(socket_, request); }
    // The window thread is the process's first: its id is the process's.
    long long windowQueuedNs() const {
        return queuedNs("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/schedstat");
    }
    std::string doneFile(std::size_t pane) const { return root_ + "/done-" + std::to_string(pane); }

private:
    std::string keeperRoot() const { return root_ + "/k"; }
    // Keepers run in sessions of their own and outlive the program: each
    // session's meta file names the keeper and its shell.
    void killKeepers() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(keeperRoot() + "/s", error)) {
            if (entry.path().extension() != ".json") continue;
            std::ifstream in(entry.path());
            const json meta = json::parse(in, nullptr, false);
            if (!meta.is_object()) continue;
            for (const char* key : {"pid", "keeperPid"})
                if (meta.contains(key) && meta[key].is_number_integer() && meta[key].get<int>() > 1)
                    ::kill(meta[key].get<int>(), SIGKILL);
        }
    }

    std::string root_, socket_;
    pid_t pid_ = -1;
};

bool screenHas(const TestInstance& app, const std::string& pane, const std::string& text) {
    const auto reply = app.call({{"cmd", "screen"}, {"id", pane}});
    if (!reply || !reply->contains("lines")) return false;
    for (const auto& line : (*reply)["lines"])
        if (line.is_string() && line.get<std::string>().find(text) != std::string::npos) return true;
    return false;
}

void callsDuring(benchmark::State& state, std::string (*command)(const std::string&)) {
    const int paneCount = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TestInstance app;
        std::vector<std::string> panes;
        const auto end = Clock::now() + startCeiling;
        while (panes.empty() && Clock::now() < end) {
            if (auto reply = app.call({{"cmd", "panes"}}); reply && !(*reply)["panes"].empty())
                if (const auto& first = (*reply)["panes"][0]; first["tty"].is_string())
                    panes.push_back(first["id"].get<std::string>());
            std::this_thread::sleep_for(50ms);
        }
        if (panes.empty()) return state.SkipWithError("no first pane");
        // Halving the largest pane each time keeps every pane big enough.
        while (static_cast<int>(panes.size()) < paneCount) {
            const std::string from = panes[panes.size() / 2];
            auto reply = app.call({{"cmd", "split"}, {"id", from}, {"down", panes.size() % 2 == 1}});
            if (!reply || !reply->contains("id")) return state.SkipWithError("split failed");
            panes.push_back((*reply)["id"].get<std::string>());
        }
        for (const auto& id : panes) {
            const auto ready = Clock::now() + startCeiling;
            while (!screenHas(app, id, "$") && !screenHas(app, id, "#") && Clock::now() < ready)
                std::this_thread::sleep_for(50ms);
        }
        state.ResumeTiming();

        const auto burstStart = Clock::now();
        for (std::size_t i = 0; i < panes.size(); ++i)
            app.call({{"cmd", "type"}, {"id", panes[i]}, {"text", command(app.doneFile(i))}});
        std::vector<double> waits;
        std::vector<double> sent;
        std::vector<double> clientQueued;
        std::vector<double> windowQueued;
        const auto stop = Clock::now() + burstCeiling;
        std::size_t done = 0;
        while (done < panes.size() && Clock::now() < stop) {
            const auto t0 = Clock::now();
            const long long queued0 = threadQueuedNs();
            const long long windowQueued0 = app.windowQueuedNs();
            if (!app.call({{"cmd", "panes"}})) return state.SkipWithError("panes call failed");
            clientQueued.push_back(double(threadQueuedNs() - queued0) / 1e6);
            windowQueued.push_back(double(app.windowQueuedNs() - windowQueued0) / 1e6);
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            sent.push_back(std::chrono::duration<double, std::milli>(t0 - burstStart).count());
            std::this_thread::sleep_until(t0 + callInterval);
            done = 0;
            for (std::size_t i = 0; i < panes.size(); ++i) done += std::filesystem::exists(app.doneFile(i)) ? 1 : 0;
        }
        if (waits.empty()) return state.SkipWithError("no calls made");
        if (const char* csv = std::getenv("TARNWICK_BENCH_CSV"); csv && *csv) {
            std::ofstream out(csv, std::ios::app);
            // The last field places a call on the steady clock the app's stall trace uses.
            const double began = std::chrono::duration<double>(burstStart.time_since_epoch()).count();
            for (std::size_t i = 0; i < waits.size(); ++i)
                out << paneCount << ',' << sent[i] << ',' << waits[i] << ',' << std::fixed << began + sent[i] / 1000
                    << std::defaultfloat << ',' << clientQueued[i] << ',' << windowQueued[i] << '\n';
        }
        // The same calls without the time this client waited for a processor
        // itself: under load that is often most of a long call.
        std::vector<double> appWaits;
        for (std::size_t i = 0; i < waits.size(); ++i) appWaits.push_back(waits[i] - clientQueued[i]);
        // And without the time the window thread waited for one: what is
        // left is the window thread busy with other work, its hold.
        std::vector<double> holds;
        for (std::size_t i = 0; i < waits.size(); ++i) holds.push_back(std::max(0.0, appWaits[i] - windowQueued[i]));
        auto p95 = [](const std::vector<double>& sorted) {
            return sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
        };
        std::sort(waits.begin(), waits.end());
        std::sort(appWaits.begin(), appWaits.end());
        std::sort(holds.begin(), holds.end());
        state.counters["calls"] = static_cast<double>(waits.size());
        state.counters["max_ms"] = waits.back();
        state.counters["p95_ms"] = p95(waits);
        state.counters["median_ms"] = waits[waits.size() / 2];
        state.counters["app_max_ms"] = appWaits.back();
        state.counters["app_p95_ms"] = p95(appWaits);
        state.counters["hold_max_ms"] = holds.back();
        state.counters["hold_p95_ms"] = p95(holds);
        state.counters["finished_panes"] = static_cast<double>(done);
    }
}

void BM_PanesCallDuringBurst(benchmark::State& state) { callsDuring(state, burstCommand); }
void BM_PanesCallDuringTitleStorm(benchmark::State& state) { callsDuring(state, titleStormCommand); }

BENCHMARK(BM_PanesCallDuringBurst)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK(BM_PanesCallDuringTitleStorm)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
