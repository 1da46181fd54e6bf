#pragma once
// The most recent output of a pane, with its size changes and markers, kept
// within a byte budget so the last minutes can be dumped after the fact as an
// asciicast recording plus the raw bytes. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TarnwickBase/Result.h"

namespace tarnwick {

class OutputRing {
public:
    enum class Kind : std::uint8_t { output = 0, resize = 1, marker = 2 };
    // Output frames share the buffer the parser reads: a burst is not
    // copied again on the window thread to be kept here.
    using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    struct Frame {
        double t = 0;  // seconds since the ring was created
        Kind kind = Kind::output;
        SharedBytes bytes;
        std::span<const std::uint8_t> data() const {
            return bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>();
        }
    };
    struct DumpFiles {
        std::string cast;
        std::string raw;
    };

    // The default budget when the "ptyRingKB" setting is absent.
    static constexpr std::int64_t defaultCapacity = 2048 * 1024;
    // "ptyRingKB" is a user setting: a huge value must not let one pane hold
    // gigabytes. 256 MiB still keeps hours of a busy build.
    static constexpr std::int64_t maxCapacity = 256ll * 1024 * 1024;
    // The budget for a "ptyRingKB" value: nothing (no ring) below 1 KiB.
    static std::optional<std::int64_t> capacityForSetting(std::optional<std::int64_t> ringKB);

    using Clock = std::function<std::chrono::nanoseconds()>;
    OutputRing(std::int64_t capacity, int cols, int rows, Clock clock = {});

    bool isEmpty() const { return count_ == 0; }
    // Seconds since creation, the time new frames carry.
    double now() const;

    void push(Frame frame);
    void recordOutput(std::span<const std::uint8_t> bytes);
    void recordOutput(SharedBytes bytes);
    void recordResize(int cols, int rows);
    void mark(const std::string& label);

    std::string castText(const std::optional<std::string>& title = std::nullopt) const;
    std::vector<std::uint8_t> rawBytes() const;
    // Writes "<name>.cast" and "<name>.raw" into `folder`, each atomically.
    tarnwick::base::Result<DumpFiles> dump(const std::string& folder, const std::string& name,
                                           const std::optional<std::string>& title = std::nullopt) const;

    // Dumps to "<base>.cast"/".raw" in `folder`, or "<base>-2", "-3"... when
    // taken: a dump never replaces an earlier one (two panes dumping within
    // one second share a stamp).
    tarnwick::base::Result<DumpFiles> dumpUnique(const std::string& folder, const std::string& base,
                                                 const std::optional<std::string>& title = std::nullopt) const;

    int baseCols() const { return baseCols_; }
    int baseRows() const { return baseRows_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    std::size_t liveFrameCount() const { return count_; }
    // Frames kept at most, however small: the slots are made once, with the
    // ring, so a burst never grows (and frees) storage on the window thread.
    std::size_t frameSlots() const { return frames_.size(); }
    static std::size_t frameSlotsFor(std::int64_t capacity);

private:
    // The i-th live frame, oldest first.
    const Frame& frameAt(std::size_t i) const { return frames_[(head_ + i) % frames_.size()]; }
    void evictOldest();

    std::int64_t capacity_;
    std::vector<Frame> frames_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::int64_t totalBytes_ = 0;
    int baseCols_;
    int baseRows_;
    Clock clock_;
    std::chrono::nanoseconds start_;
};

}  // namespace tarnwick
