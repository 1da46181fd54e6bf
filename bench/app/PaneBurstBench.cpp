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
#include <zlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A program's output that once held the window: a zlib-compressed kitty
// image of side x side pixels, shown (a=T) in chunks of 4096 base64
// characters, written once to `path`; 9999 is the largest the protocol takes,
// 20000 is refused by its declared size.
void writeKittyImage(const std::string& path, int side) {
    std::string compressed;
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::string row(static_cast<std::size_t>(side) * 4, '\x7f');
    std::vector<unsigned char> out(1 << 16);
    auto pump = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (int y = 0; y < side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = static_cast<uInt>(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i < compressed.size(); i += 3) {
        const auto byte = [&](std::size_t k) { return k < compressed.size() ? std::uint8_t(compressed[k]) : 0u; };
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        const std::size_t chars = std::min<std::size_t>(4, (compressed.size() - i) * 4 / 3 + 1);
        for (std::size_t k = 0; k < 4; ++k) base64 += k < chars ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    std::ofstream file(path, std::ios::binary);
    for (std::size_t at = 0; at < base64.size(); at += 4096) {
        const bool last = at + 4096 >= base64.size();
        const std::string keys =
            at == 0 ? "a=T,f=32,o=z,i=1,q=2,s=" + std::to_string(side) + ",v=" + std::to_string(side) : std::string();
        file << "\x1b_G" << keys << (keys.empty() ? "" : ",") << "m=" << (last ? 0 : 1) << ';'
             << base64.substr(at, 4096) << "\x1b\\";
    }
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

// The command a pane runs for `state`, given the file that marks its end.
using PaneCommand = std::function<std::string(benchmark::State& state, const std::string& doneFile)>;

// range(0) panes, or `paneCount`; the command goes as the driver's "type"
// (to the program) or "keys" (as a user types it, the view following it).
// The calls go on for `linger` after every pane's command has ended: what
// the program wrote may still be parsed then.
void callsDuringCommand(benchmark::State& state, const PaneCommand& command, int paneCount, const char* how,
                        std::chrono::milliseconds linger = 0ms) {
    if (paneCount == 0) paneCount = static_cast<int>(state.range(0));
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
            app.call({{"cmd", how}, {"id", panes[i]}, {"text", command(state, app.doneFile(i))}});
        std::vector<double> waits;
        std::vector<double> sent;
        std::vector<double> clientQueued;
        std::vector<double> windowQueued;
        auto stop = Clock::now() + burstCeiling;
        std::size_t done = 0;
        bool lingering = false;
        while ((done < panes.size() || lingering) && Clock::now() < stop) {
            const auto t0 = Clock::now();
            const long long queued0 = threadQueuedNs();
            const long long windowQueued0 = app.windowQueuedNs();
            if (!app.call({{"cmd", "panes"}})) return state.SkipWithError("panes call failed");
            clientQueued.push_back(double(threadQueuedNs() - queued0) / 1e6);
            windowQueued.push_back(double(app.windowQueuedNs() - windowQueued0) / 1e6);
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            sent.push_back(std::chrono::duration<double, std::milli>(t0 - burstStart).count());
            std::this_thread::sleep_until(t0 + callInterval);
            if (lingering) continue;
            done = 0;
            for (std::size_t i = 0; i < panes.size(); ++i) done += std::filesystem::exists(app.doneFile(i)) ? 1 : 0;
            if (done == panes.size() && linger > 0ms) {
                lingering = true;
                stop = Clock::now() + linger;
            }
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

void callsDuring(benchmark::State& state, std::string (*command)(const std::string&)) {
    callsDuringCommand(
        state, [command](benchmark::State&, const std::string& done) { return command(done); }, 0, "type");
}

void BM_PanesCallDuringBurst(benchmark::State& state) { callsDuring(state, burstCommand); }
void BM_PanesCallDuringTitleStorm(benchmark::State& state) { callsDuring(state, titleStormCommand); }

// A program's last bytes may be parsed long after it ended: a 9999 x 9999
// image took seconds to decode.
constexpr auto pictureLinger = 4000ms;

// One pane cats a kitty image of range(0) x range(0) pixels.
void BM_PanesCallDuringKittyImage(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tw-bench-kitty-" + std::to_string(side))).string();
    if (!std::filesystem::exists(path)) writeKittyImage(path, side);
    callsDuringCommand(
        state, [&](benchmark::State&, const std::string& done) { return "cat " + path + "; : > " + done + "\r"; }, 1,
        "keys", pictureLinger);
}

// One pane's program sends a storm of mode changes, or a device control
// string of 100 MB without its end: range(0) picks which.
void BM_PanesCallDuringSequenceStorm(benchmark::State& state) {
    static const char* const storms[] = {
        // The cursor hidden and shown 100,000 times.
        R"(awk 'BEGIN { for (i = 0; i < 100000; i++) printf "\033[?25l\033[?25h" }')",
        // 132 and 80 columns, 20,000 times each.
        R"(awk 'BEGIN { printf "\033[?40h"; for (i = 0; i < 20000; i++) printf "\033[?3h\033[?3l"; printf "\033[?40l" }')",
        R"(printf '\033P'; head -c 100000000 /dev/zero | tr '\0' a)",
        R"(printf '\033Pq'; head -c 100000000 /dev/zero | tr '\0' '~')",
    };
    const std::string storm = storms[state.range(0)];
    callsDuringCommand(
        state, [&](benchmark::State&, const std::string& done) { return storm + "; : > " + done + "\r"; }, 1, "keys",
        pictureLinger);
}

BENCHMARK(BM_PanesCallDuringBurst)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK(BM_PanesCallDuringTitleStorm)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PanesCallDuringKittyImage)->Arg(9999)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PanesCallDuringSequenceStorm)
    ->ArgName("cursor0_columns1_dcs2_sixel3")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
