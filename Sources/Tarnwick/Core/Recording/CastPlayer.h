#pragma once
// Plays an asciicast version 2 file's output back at its recorded pace, with
// long pauses shortened to two seconds, at 1x, 2x or 4x, with pause and
// resume. Main thread only; the clock counts timer ticks, so a late main
// thread slows playback instead of skipping output.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/PaneFormats/CastParse.h"

namespace tarnwick {

class CastPlayer {
public:
    using Event = ParsedCast::Event;

    static constexpr double tickSeconds = 0.02;
    // Recordings are read whole: beyond this a file is refused rather than
    // held in memory (hours of heavy output stay well below it).
    static constexpr std::int64_t maxFileBytes = 256ll * 1024 * 1024;

    // Null when the file is unreadable, too large, not UTF-8, has no header
    // object or no output event.
    static std::unique_ptr<CastPlayer> load(const std::string& path);
    static std::unique_ptr<CastPlayer> parse(std::string_view text);

    std::function<void()> onStateChanged;
    std::function<void(const std::string&)> onFeed;

    void start();
    void togglePause();
    void cycleSpeed();
    void stop();
    // One timer fire; public so tests step playback without waiting.
    void tick();

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    bool paused() const { return paused_; }
    double speed() const { return speed_; }
    bool finished() const { return finished_; }
    double position() const { return position_; }
    bool timerActive() const { return timer_.isActive(); }
    const std::vector<Event>& events() const { return events_; }

private:
    CastPlayer() = default;
    void armTimer();

    std::vector<Event> events_;
    std::size_t index_ = 0;
    bool paused_ = false;
    double speed_ = 1.0;
    bool finished_ = false;
    int cols_ = 80;
    int rows_ = 24;
    double position_ = 0;
    QTimer timer_;
};

}  // namespace tarnwick
