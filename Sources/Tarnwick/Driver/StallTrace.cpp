/*
 * Times how long each event holds the application's thread and has a second thread, polling about
 * every 5 ms, report the long holds. An event filter on the application and the dispatcher's awake
 * and aboutToBlock signals mark where work begins and ends in a few atomics that the polling
 * thread reads. For a stack, the polling thread signals the watched one, whose handler writes its
 * own frames. Both threads and the handler write to one descriptor, opened for appending, so their
 * lines follow each other in the file.
 */
#include "Tarnwick/Driver/StallTrace.h"
#include "TarnwickBase/DebugEnvironment.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace tarnwick::stalltrace {

static std::int64_t nowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Running totals in nanoseconds: time on a processor and time queued for one. Only the difference
// between two readings says anything about a span.
struct Sched {
    long long run = 0, wait = 0;
};

// One of the thread's files under /proc, or null.
static std::FILE* openTaskFile(pid_t tid, const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/%s", int(tid), name);
    return std::fopen(path, "r");
}

static Sched readSched(pid_t tid) {
    Sched s;
    if (std::FILE* f = openTaskFile(tid, "schedstat")) {
        // A half-parsed line is thrown away whole, so a caller gets both totals or two zeros.
        if (std::fscanf(f, "%lld %lld", &s.run, &s.wait) != 2) s = {};
        std::fclose(f);
    }
    return s;
}

// The watched thread writes the atomics and alone uses cpuAtStart, counts and countsSince; watch()
// runs on the other thread and only reads. The descriptor and thread id are set before that thread
// starts and stay fixed, which is why they need no atomics.
struct Tracer : QObject {
    std::atomic<std::int64_t> start{0};  // 0: waiting in the event loop
    std::atomic<std::uint64_t> seq{0};
    std::atomic<const char*> receiver{"-"};
    std::atomic<int> type{0};
    pid_t tid = 0;
    bool timeline = std::getenv("TARNWICK_STALL_TIMELINE") != nullptr;
    // TARNWICK_STALL_EVENT_MS: the shortest event written (50 ms unless set),
    // with the thread's own processor time in it.
    std::int64_t eventFloorNs = [] {
        const char* text = std::getenv("TARNWICK_STALL_EVENT_MS");
        const long ms = text ? std::strtol(text, nullptr, 10) : 0;
        // Text that is no number parses as 0 and, like a negative value, falls back to 50 ms; "20"
        // gives 20,000,000 ns.
        return ms > 0 ? std::int64_t(ms) * 1'000'000 : std::int64_t(50'000'000);
    }();
    std::int64_t cpuAtStart = 0;
    int fd = -1;
    // Static because a signal handler is handed no object to find the descriptor through.
    inline static int signalFd = -1;

    // Measures the calling thread, so it has to be called on the watched one; the polling thread
    // would get its own time.
    static std::int64_t threadCpuNs() {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    // Closes the event in progress, if there is one, and writes it when it ran past the floor. A
    // line with len=80.0ms and cpu=10.0ms means the thread was off the processor for 70 ms of it.
    void finish(std::int64_t now, std::int64_t cpu) {
        const std::int64_t began = start.load();
        if (began && now - began > eventFloorNs) {
            char line[256];
            const int n = std::snprintf(line, sizeof line, "event t=%.4f len=%.1fms cpu=%.1fms recv=%s type=%d\n",
                                        double(began) / 1e9, double(now - began) / 1e6, double(cpu - cpuAtStart) / 1e6,
                                        receiver.load(), type.load());
            (void)!::write(fd, line, std::size_t(n));
        }
        cpuAtStart = cpu;
    }
    void begin(const char* name, int kind) {
        const std::int64_t now = nowNs();
        // Has to come before the stores below, since it still reports the old event's receiver,
        // type and start.
        finish(now, threadCpuNs());
        receiver = name;
        type = kind;
        start = now;
        // Raised last, so once the polling thread sees the new number the other fields already
        // belong to this event or a later one.
        ++seq;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        begin(watched->metaObject()->className(), int(event->type()));
        if (timeline) {
            ++counts[std::string(watched->metaObject()->className()) + "/" + std::to_string(int(event->type()))];
            if (const std::int64_t now = nowNs(); now - countsSince > 5'000'000'000) {
                std::string out = "counts t=" + std::to_string(double(now) / 1e9);
                for (const auto& [key, n] : counts)
                    if (n >= 50) out += " " + key + "=" + std::to_string(n);
                out += "\n";
                (void)!::write(fd, out.data(), out.size());
                counts.clear();
                countsSince = now;
            }
        }
        return false;
    }
    std::map<std::string, int> counts;
    std::int64_t countsSince = 0;
    // Called just before the loop sleeps, so that waiting for events is not charged to the last
    // one.
    void idle() {
        finish(nowNs(), threadCpuNs());
        start = 0;
        ++seq;
    }

    inline static std::atomic<bool> samplePending{false};

    // Runs on the watched thread, because the signal is aimed at that thread alone; that makes the
    // backtrace its stack and not the poller's. backtrace_symbols_fd writes straight to the
    // descriptor without calling malloc, which the interrupted code may be in the middle of.
    static void onSignal(int) {
        void* frames[48];
        const int n = ::backtrace(frames, 48);
        (void)!::write(signalFd, "stack:\n", 7);
        ::backtrace_symbols_fd(frames, n, signalFd);
        samplePending = false;
    }

    void watch() {
        std::uint64_t seen = 0;
        std::int64_t lastSample = 0;
        Sched at{};
        std::int64_t atNs = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::uint64_t s = seq.load();
            const std::int64_t now = nowNs();
            if (timeline) {
                // Where the thread's time goes, 200 times a second: run and
                // queue totals, and the system call it is in (-1: running).
                const Sched cur = readSched(tid);
                char call[32] = "?";
                if (std::FILE* f = openTaskFile(tid, "syscall")) {
                    if (!std::fgets(call, sizeof call, f)) call[0] = 0;
                    std::fclose(f);
                }
                // Keeps the first word only: a line starting "232 0x5" is cut to "232".
                char* space = std::strchr(call, ' ');
                if (space) *space = 0;
                char* newline = std::strchr(call, '\n');
                if (newline) *newline = 0;
                char line[128];
                const int n = std::snprintf(line, sizeof line, "tl %.4f %lld %lld %s\n", double(now) / 1e9, cur.run,
                                            cur.wait, call);
                (void)!::write(fd, line, std::size_t(n));
            }
            if (s != seen) {
                // An event that ended after a long hold: where did its time go.
                const Sched then = readSched(tid);
                if (atNs && now - atNs > 80'000'000) {
                    char line[160];
                    const int n = std::snprintf(
                        line, sizeof line, "sched t=%.3f span=%.1fms ran=%.1fms queued=%.1fms\n", double(atNs) / 1e9,
                        double(now - atNs) / 1e6, double(then.run - at.run) / 1e6, double(then.wait - at.wait) / 1e6);
                    (void)!::write(fd, line, std::size_t(n));
                }
                seen = s;
                at = then;
                atNs = now;
                // Lets the next event have its first "held" line as soon as it passes 100 ms,
                // whenever the last one was written.
                lastSample = 0;
                continue;
            }
            // TARNWICK_STALL_PROFILE: a stack 200 times a second while the
            // thread handles events. One request at a time: a thread kept off
            // the processor would otherwise take a pile of them at one spot.
            static const bool profile = std::getenv("TARNWICK_STALL_PROFILE") != nullptr;
            // The order of the tests matters: the flag is taken only when a signal will follow,
            // since only the handler clears it.
            if (profile && start.load() && !samplePending.exchange(true)) {
                char line[64];
                const int n = std::snprintf(line, sizeof line, "sample t=%.4f\n", double(now) / 1e9);
                (void)!::write(fd, line, std::size_t(n));
                ::syscall(SYS_tgkill, ::getpid(), tid, SIGRTMIN + 5);
                continue;
            }
            const std::int64_t began = start.load();
            // Repeats while the hold lasts, so an event of 350 ms is reported about three times,
            // each with a fresh stack.
            if (began && now - began > 100'000'000 && now - lastSample > 100'000'000) {
                char line[128];
                const int n =
                    std::snprintf(line, sizeof line, "held t=%.3f for=%.1fms recv=%s type=%d\n", double(began) / 1e9,
                                  double(now - began) / 1e6, receiver.load(), type.load());
                (void)!::write(fd, line, std::size_t(n));
                ::syscall(SYS_tgkill, ::getpid(), tid, SIGRTMIN + 5);
                lastSample = now;
            }
        }
    }
};

// Must be called on the thread to be watched, once its event dispatcher exists: the thread id and
// the dispatcher are both the caller's.
void installIfAsked(QCoreApplication& app) {
    const char* file = std::getenv("TARNWICK_STALL_TRACE");
    if (!base::debugEnvironment() || !file || !*file) return;
    auto* tracer = new Tracer;
    tracer->tid = pid_t(::syscall(SYS_gettid));
    tracer->fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (tracer->fd < 0) return;
    Tracer::signalFd = tracer->fd;
    void* warm[2];
    ::backtrace(warm, 2);  // loads the unwinder outside the handler
    struct sigaction action {};
    action.sa_handler = &Tracer::onSignal;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGRTMIN + 5, &action, nullptr);
    app.installEventFilter(tracer);
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // Direct, so the mark is made at the moment the loop blocks or wakes; a queued call would
    // arrive later and be an event itself.
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, tracer, [tracer] { tracer->idle(); },
        Qt::DirectConnection);
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::awake, tracer, [tracer] { tracer->begin("(loop)", 0); },
        Qt::DirectConnection);
    std::thread([tracer] { tracer->watch(); }).detach();
}

}  // namespace tarnwick::stalltrace
