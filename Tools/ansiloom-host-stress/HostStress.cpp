/*
 * Checks that terminals behind a threaded host end up exactly like plain ones. For each host, run
 * makes a seeded byte stream and feeds it whole to a reference terminal, keeping a fingerprint and
 * a bell count. It then replays the same streams through the hosts in random chunks from producer
 * threads, while the calling thread pumps the main queue and takes snapshots. A fence behind each
 * stream tells when that host is done, and only then are the results compared. The streams are not
 * changed once the reference threads have been joined, so the producers read them without a lock.
 */
#include "HostStress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Host/TerminalDelegateRelay.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Ansiloom/Host/TerminalHost.h"

namespace ansiloom::stress {

namespace {

// Counts what reaches it; `onMain` tells whether every call came on the main thread.
class CountingDelegate : public HostedTerminalDelegate {
public:
    // Without a queue the thread check is off and onMain stays true. The reference terminals need
    // this, as they run on worker threads.
    explicit CountingDelegate(std::shared_ptr<MainQueue> main = nullptr) : main_(std::move(main)) {}
    void handle(Terminal&, TerminalEvent&& event) override {
        std::visit(Overloaded{
                       [&](const events::Send&) { note(); },
                       [&](const events::Bell&) {
                           note();
                           ++bells;
                       },
                       [&](const events::TitleChanged& e) {
                           note();
                           lastTitle = e.title;
                       },
                       [&](const events::ReportColorsChanged&) { note(); },
                       [](const auto&) {},
                   },
                   event);
    }

    std::uint64_t bells = 0;
    std::string lastTitle;
    bool onMain = true;

private:
    // Only ever clears the flag, so one call on a wrong thread is remembered to the end.
    void note() {
        if (main_ && !main_->isMainThread()) onMain = false;
    }
    std::shared_ptr<MainQueue> main_;
};

// Some literals are split because a hex escape takes in every hex digit that follows: "\x1b7"
// would be read as one oversized character instead of ESC and "7".
const char* const controls[] = {
    "\r\n", "\r", "\n", "\b", "\t", "\a", "\x1b" "7", "\x1b" "8", "\x1b[2J", "\x1b[H", "\x1b[5;10H", "\x1b[1;31m",
    "\x1b[0m", "\x1b[K", "\x1b]2;stress\a", "\x1b[?1049h", "\x1b[?1049l", "\x1b[3A", "\x1b" "D", "\x1b" "M",
};

// Screen and scrollback as one string, so a single comparison covers both.
std::string fingerprint(Terminal& t) { return dumpScreen(t) + dumpHistory(t); }

}  // namespace

// About three draws in four copy a run of 1 to 4096 corpus bytes, the rest add one control
// sequence. Runs stop at any byte, so a control can land inside a multi-byte character or an
// escape sequence. Without corpora the output is controls only.
std::vector<std::uint8_t> mixCorpora(const std::vector<std::string>& corpora, std::size_t size, std::uint64_t seed) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::mt19937_64 rng(seed);
    // One read position per corpus, so a later run goes on where the last one stopped and wraps at
    // the end.
    std::vector<std::size_t> cursor(corpora.size(), 0);
    while (out.size() < size) {
        if (!corpora.empty() && rng() % 4 != 0) {
            const std::size_t which = rng() % corpora.size();
            const std::string& corpus = corpora[which];
            // Also keeps the modulo below from dividing by zero. The loop still ends when all
            // corpora are empty, since the other draws add controls.
            if (corpus.empty()) continue;
            std::size_t& at = cursor[which];
            const std::size_t run = 1 + rng() % 4096;
            for (std::size_t i = 0; i < run && out.size() < size; ++i) {
                out.push_back(static_cast<std::uint8_t>(corpus[at]));
                at = (at + 1) % corpus.size();
            }
        } else {
            const std::string_view c = controls[rng() % std::size(controls)];
            for (char ch : c)
                if (out.size() < size) out.push_back(static_cast<std::uint8_t>(ch));
        }
    }
    return out;
}

std::vector<std::string> sampleCorpora() {
    // A fixed seed gives the same corpora on every call.
    std::mt19937_64 rng(7);
    const char* words[] = {"the", "quick", "brown", "fox", "error:", "warning", "src/main.cpp", "0x1f", "--verbose"};
    // Each entry takes several bytes, so a chunk border can fall inside one.
    const char* wide[] = {"\xe4\xb8\x80", "\xea\xb0\x80", "\xf0\x9f\x98\x80", "e\xcc\x81", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"};
    std::string plain, coloured, unicode;
    for (int line = 0; line < 400; ++line) {
        for (int w = 0; w < 12; ++w) {
            plain += words[rng() % std::size(words)];
            plain += ' ';
            coloured += "\x1b[38;5;" + std::to_string(rng() % 256) + "m" + words[rng() % std::size(words)] + " ";
            unicode += wide[rng() % std::size(wide)];
        }
        plain += "\r\n";
        coloured += "\x1b[0m\r\n";
        unicode += "\r\n";
    }
    return {plain, coloured, unicode};
}

std::string Result::summary() const {
    char line[160];
    std::snprintf(line, sizeof line, "%d hosts, %.1f MB each, %.1f s\nhost-stress: %d passed, %d failed",
                  identical + different, static_cast<double>(bytes) / (1 << 20), seconds, identical, different);
    return line;
}

Result run(const std::vector<std::string>& corpora, const Options& options, PumpMainQueue& main) {
    const auto started = std::chrono::steady_clock::now();
    // An aliasing pointer with no owner: it satisfies the hosts' interface but never deletes
    // `main`, which must therefore outlive them.
    std::shared_ptr<MainQueue> mainShared(std::shared_ptr<MainQueue>{}, &main);  // not owned
    const auto hostCount = static_cast<std::size_t>(std::max(options.hosts, 0));

    // Sized before any thread starts, so each thread writes only its own elements and no vector
    // moves under another.
    std::vector<std::vector<std::uint8_t>> streams(hostCount);
    std::vector<std::string> expected(hostCount);
    std::vector<std::uint64_t> expectedBells(hostCount);
    {
        std::vector<std::thread> references;
        for (std::size_t i = 0; i < hostCount; ++i) {
            references.emplace_back([&, i] {
                // Each host gets its own stream: with seed 1, host 0 uses 1 and host 1 uses 2.
                streams[i] = mixCorpora(corpora, options.bytesPerHost, options.seed + i);
                CountingDelegate counter;
                Terminal reference(nullptr, options.terminal);
                reference.setDelegate(&counter);
                reference.feed(std::span<const std::uint8_t>(streams[i]));
                expected[i] = fingerprint(reference);
                expectedBells[i] = counter.bells;
            });
        }
        for (auto& t : references) t.join();
    }

    std::vector<std::shared_ptr<TerminalHost>> hosts;
    std::vector<std::shared_ptr<CountingDelegate>> targets;
    for (std::size_t i = 0; i < hostCount; ++i) {
        auto host = TerminalHost::create({TerminalHost::Mode::offMain, mainShared, nullptr});
        auto target = std::make_shared<CountingDelegate>(mainShared);
        host->terminalRef = std::make_shared<Terminal>(nullptr, options.terminal);
        host->terminalRef->setDelegate(host->makeRelay(target).get());
        host->installHooks(*host->terminalRef);
        host->bytesRunner = host->plainBytesRunner();
        hosts.push_back(std::move(host));
        targets.push_back(std::move(target));
    }

    // One producer per host, as a process's read queue would be.
    std::atomic<std::size_t> finished{0};
    std::vector<std::thread> producers;
    for (std::size_t i = 0; i < hostCount; ++i) {
        producers.emplace_back([&, i] {
            std::mt19937_64 rng(options.seed * 7919 + i);
            const auto& data = streams[i];
            // The floor of 1 keeps the logarithm from going below zero; a largestChunk of 0 or 1
            // then sends single bytes.
            const double largest = std::log(static_cast<double>(std::max<std::size_t>(options.largestChunk, 1)));
            std::size_t at = 0;
            while (at < data.size()) {
                // Log-uniform chunk sizes: many small reads, some large bursts.
                const double u = std::uniform_real_distribution<double>(0, largest)(rng);
                // exp(u) is at least 1, so every pass moves on. With a largest chunk of 65536, the
                // middle of the range gives about 256 bytes.
                const std::size_t n = std::min(data.size() - at, static_cast<std::size_t>(std::exp(u)));
                hosts[i]->submitBytes(std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                                data.begin() + static_cast<std::ptrdiff_t>(at + n)));
                at += n;
                // Now and then slips an empty user job in between the byte chunks, so the two
                // kinds of work mix.
                if (rng() % 64 == 0) hosts[i]->submitUser([] {});
            }
            // Submitted after the last chunk. The count rises when the fence's callback runs, not
            // when the producer has finished submitting.
            hosts[i]->submitReplayEndFence([&finished] { ++finished; });
        });
    }
    // The main thread delivers events and draws from snapshots meanwhile.
    std::map<int, RenderRowKey> keys;
    while (finished.load() < hostCount) {
        // Waits 5 ms at most, so snapshots keep being taken while the producers are still feeding.
        main.pumpUntil([&] { return finished.load() >= hostCount; }, std::chrono::milliseconds(5));
        for (auto& host : hosts) {
            host->withTerminalState([&] {
                auto snap = host->takeRenderSnapshotLocked(*host->terminalRef, false, &keys, 1);
                keys.clear();
                for (const auto& row : snap.rows) keys[row.viewportRow] = row.key;
            });
        }
    }
    for (auto& t : producers) t.join();
    // Delivers events still waiting in the queue; without this the bell counts below could come
    // out short.
    main.runPending();

    Result result;
    result.bytes = options.bytesPerHost;
    for (std::size_t i = 0; i < hostCount; ++i) {
        const std::string got = hosts[i]->withTerminalState([&] { return fingerprint(*hosts[i]->terminalRef); });
        std::string why;
        if (got != expected[i]) why += " screen or scrollback differs;";
        // Catches bell events lost or delivered twice, which the screen text would not show.
        if (targets[i]->bells != expectedBells[i])
            why += " bells " + std::to_string(targets[i]->bells) + " of " + std::to_string(expectedBells[i]) + ";";
        if (!targets[i]->onMain) why += " a call reached the view off the main thread;";
        if (why.empty()) {
            ++result.identical;
        } else {
            ++result.different;
            result.differences.push_back("host " + std::to_string(i) + ":" + why);
        }
    }
    // Destroys the hosts before the clock is read, so the reported time includes their teardown.
    hosts.clear();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace ansiloom::stress
