/*
 * Keeps the most recent output, resizes and marks in a circle of frame slots, limited both by slot
 * count and by bytes. The record calls stamp a frame and push it, and push evicts from the old
 * end. An evicted resize becomes the base size, so the remaining frames can still be replayed from
 * the right dimensions. The exports walk the frames oldest first without changing them, and the
 * dump functions write them as a cast file and a raw file.
 */
#include "Tarnwick/Core/Recording/OutputRing.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "Tarnwick/Core/PaneFormats/CastFormat.h"
#include "TarnwickBase/AtomicFile.h"

namespace tarnwick {

namespace {

// A steady clock keeps frame times in order when the system time is changed.
std::chrono::nanoseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::span<const std::uint8_t> asBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

OutputRing::SharedBytes ringBytesOf(std::span<const std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

// "120x40" into its two numbers; anything else is nothing.
std::optional<std::pair<int, int>> parseSize(std::span<const std::uint8_t> bytes) {
    const std::string text = decodeUtf8Replacing(bytes);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t x = text.find('x', start);
        const std::string piece = text.substr(start, x == std::string::npos ? std::string::npos : x - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (x == std::string::npos) break;
        start = x + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    int values[2];
    for (int i = 0; i < 2; ++i) {
        const auto& p = pieces[static_cast<std::size_t>(i)];
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), values[i]);
        // The whole piece must be a number, so "40a" is refused instead of read as 40.
        if (ec != std::errc{} || end != p.data() + p.size()) return std::nullopt;
    }
    return std::pair{values[0], values[1]};
}

}  // namespace

std::optional<std::int64_t> OutputRing::capacityForSetting(std::optional<std::int64_t> ringKB) {
    if (!ringKB) return defaultCapacity;
    if (*ringKB < 1) return std::nullopt;
    // Limited while still in kilobytes, so a huge setting can't overflow the multiplication. A
    // setting of 64 gives 65536 bytes, unless the maximum is lower.
    return std::min(*ringKB, maxCapacity / 1024) * 1024;
}

std::size_t OutputRing::frameSlotsFor(std::int64_t capacity) {
    // One slot for every 256 bytes of budget: output arrives in reads of
    // kilobytes, so the byte budget, not the slots, decides what is kept.
    static constexpr std::int64_t bytesPerSlot = 256;
    static constexpr std::int64_t minSlots = 256;
    static constexpr std::int64_t maxSlots = 64 * 1024;
    // 1 MiB gives 4096 slots, while 16 KiB would give 64 and is raised to 256. The lower bound
    // also keeps the modulo by the slot count away from zero.
    return static_cast<std::size_t>(std::clamp(capacity / bytesPerSlot, minSlots, maxSlots));
}

// The base size is the one in force just before the oldest kept frame. start_ calls clock_, so
// clock_ must be declared before it in the class.
OutputRing::OutputRing(std::int64_t capacity, int cols, int rows, Clock clock)
    : capacity_(capacity),
      frames_(frameSlotsFor(capacity)),
      baseCols_(cols),
      baseRows_(rows),
      clock_(clock ? std::move(clock) : Clock(steadyNow)),
      start_(clock_()) {}

double OutputRing::now() const { return static_cast<double>((clock_() - start_).count()) / 1e9; }

// Needs at least one frame; push calls it only when the ring is full or holds more than one.
void OutputRing::evictOldest() {
    Frame& old = frames_[head_];
    totalBytes_ -= static_cast<std::int64_t>(old.data().size());
    // Must happen before the bytes are released. With base 80x24, evicting a resize to "120x40"
    // makes 120x40 the header size, which the output after it was drawn for.
    if (old.kind == Kind::resize) {
        if (auto size = parseSize(old.data())) {
            baseCols_ = size->first;
            baseRows_ = size->second;
        }
    }
    // Lets go of the buffer now; otherwise the slot would hold it until it is overwritten.
    old.bytes.reset();
    head_ = (head_ + 1) % frames_.size();
    --count_;
}

void OutputRing::push(Frame frame) {
    // In a full ring the next free slot is the head itself, so the oldest frame has to leave
    // before the write. Otherwise, with 256 slots, head 250 and 10 frames, the new one goes to
    // slot 4.
    if (count_ == frames_.size()) evictOldest();
    totalBytes_ += static_cast<std::int64_t>(frame.data().size());
    frames_[(head_ + count_) % frames_.size()] = std::move(frame);
    ++count_;
    // The newest frame always stays, even when it alone exceeds the budget.
    while (totalBytes_ > capacity_ && count_ > 1) evictOldest();
}

void OutputRing::recordOutput(std::span<const std::uint8_t> bytes) { push({now(), Kind::output, ringBytesOf(bytes)}); }

// Shares the caller's buffer instead of copying it, unlike the span overload; a null pointer
// records nothing.
void OutputRing::recordOutput(SharedBytes bytes) {
    if (bytes) push({now(), Kind::output, std::move(bytes)});
}

void OutputRing::recordResize(int cols, int rows) {
    // The same form that parseSize reads back when this frame is evicted.
    const std::string text = std::to_string(cols) + "x" + std::to_string(rows);
    const auto bytes = asBytes(text);
    push({now(), Kind::resize, ringBytesOf(bytes)});
}

void OutputRing::mark(const std::string& label) {
    const auto bytes = asBytes(label);
    push({now(), Kind::marker, ringBytesOf(bytes)});
}

// Times count from the oldest kept frame, not from the ring's creation. Reads can split a UTF-8
// character, so an unfinished tail waits in carry for the next output frame: if "é" arrives as C3
// and then A9, it is written whole at the second frame's time.
std::string OutputRing::castText(const std::optional<std::string>& title) const {
    std::string text = castHeaderLine(baseCols_, baseRows_, static_cast<std::int64_t>(std::time(nullptr)), title);
    text.push_back('\n');
    const double t0 = isEmpty() ? 0 : frameAt(0).t;
    std::vector<std::uint8_t> carry;
    for (std::size_t i = 0; i < count_; ++i) {
        const Frame& f = frameAt(i);
        // The clock can be supplied by the caller; one that runs backwards must not give negative
        // times.
        const double t = std::max(0.0, f.t - t0);
        // Resizes and marks are written at once and don't flush carry, so a character split around
        // one appears after it.
        if (f.kind != Kind::output) {
            text += castEventLine(t, f.kind == Kind::resize ? "r" : "m", decodeUtf8Replacing(f.data()));
            text.push_back('\n');
            continue;
        }
        carry.insert(carry.end(), f.data().begin(), f.data().end());
        const std::size_t cut = utf8SafeCut(carry);
        // A frame that only adds to an unfinished character gets no line of its own.
        if (cut > 0) {
            text += castEventLine(t, "o", decodeUtf8Replacing({carry.data(), cut}));
            text.push_back('\n');
        }
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    // A character still unfinished at the end is written with replacement at the last frame's
    // time. Bytes in carry imply at least one frame, so the index below is valid.
    if (!carry.empty()) {
        text += castEventLine(std::max(0.0, frameAt(count_ - 1).t - t0), "o", decodeUtf8Replacing(carry));
        text.push_back('\n');
    }
    return text;
}

std::vector<std::uint8_t> OutputRing::rawBytes() const {
    std::vector<std::uint8_t> out;
    // An upper bound, since the total also counts the text of resizes and marks, which is left out
    // here.
    out.reserve(static_cast<std::size_t>(totalBytes_));
    for (std::size_t i = 0; i < count_; ++i)
        if (const Frame& f = frameAt(i); f.kind == Kind::output)
            out.insert(out.end(), f.data().begin(), f.data().end());
    return out;
}

tarnwick::base::Result<OutputRing::DumpFiles> OutputRing::dump(const std::string& folder, const std::string& name,
                                                               const std::optional<std::string>& title) const {
    DumpFiles files{folder + "/" + name + ".cast", folder + "/" + name + ".raw"};
    const std::string cast = castText(title);
    // Written first; if this fails, the raw file is not attempted.
    if (auto written = base::writeFileAtomically(files.cast, asBytes(cast)); !written) return written.error();
    const auto raw = rawBytes();
    if (auto written = base::writeFileAtomically(files.raw, raw); !written) return written.error();
    return files;
}

tarnwick::base::Result<OutputRing::DumpFiles> OutputRing::dumpUnique(const std::string& folder, const std::string& base,
                                                                     const std::optional<std::string>& title) const {
    static constexpr int maxAttempts = 1000;
    // Rendered once, so each attempt offers the same text and header time.
    const std::string cast = castText(title);
    for (int n = 1; n <= maxAttempts; ++n) {
        const std::string name = base + (n == 1 ? "" : "-" + std::to_string(n));
        DumpFiles files{folder + "/" + name + ".cast", folder + "/" + name + ".raw"};
        // Tries base, base-2, base-3 and so on, as the pair shares one name. An existing raw file
        // rules a name out here; an existing cast file shows up as EEXIST from the write below,
        // which also covers one created in the meantime.
        if (::access(files.raw.c_str(), F_OK) == 0) continue;
        auto written = base::writeFileAtomically(files.cast, asBytes(cast), false);
        if (!written && written.error().code == EEXIST) continue;
        if (!written) return written.error();
        if (auto raw = base::writeFileAtomically(files.raw, rawBytes(), false); !raw) return raw.error();
        return files;
    }
    return tarnwick::base::Error{EEXIST, "no free dump name for " + base};
}

}  // namespace tarnwick
