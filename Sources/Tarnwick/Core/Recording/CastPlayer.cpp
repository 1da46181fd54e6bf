/*
 * Plays parsed events against a position that advances only in tick. A loaded player stays idle
 * until start arms the timer; each tick then feeds the output that has come due, and the one that
 * reaches the last event ends playback.
 */
#include "Tarnwick/Core/Recording/CastPlayer.h"

#include <cmath>

#include "Tarnwick/Core/PaneFormats/CastParse.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

std::unique_ptr<CastPlayer> CastPlayer::load(const std::string& path) {
    auto text = base::readWholeFile(path, static_cast<std::uint64_t>(maxFileBytes));
    if (!text) return nullptr;
    return parse(*text);
}

std::unique_ptr<CastPlayer> CastPlayer::parse(std::string_view text) {
    auto cast = parseCast(text);
    if (!cast) return nullptr;
    std::unique_ptr<CastPlayer> player(new CastPlayer());
    player->cols_ = cast->cols;
    player->rows_ = cast->rows;
    player->events_ = std::move(cast->events);
    return player;
}

void CastPlayer::start() {
    if (finished_) return;
    paused_ = false;
    armTimer();
    if (onStateChanged) onStateChanged();
}

void CastPlayer::armTimer() {
    timer_.stop();
    // cycleSpeed also arms a running player; without this disconnect each timeout would then call
    // tick twice.
    QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.start(static_cast<int>(tickSeconds * 1000));
}

void CastPlayer::tick() {
    if (paused_ || finished_) return;
    // At 2x a tick advances 0.04 s of recording; the timer's own interval stays the same.
    position_ += tickSeconds * speed_;
    std::string due;
    while (index_ < events_.size() && events_[index_].t <= position_) due += events_[index_++].bytes;
    if (!due.empty() && onFeed) onFeed(due);
    if (index_ >= events_.size()) {
        stop();
        if (onStateChanged) onStateChanged();
    }
}

void CastPlayer::togglePause() {
    if (finished_) return;
    paused_ = !paused_;
    if (paused_) timer_.stop();
    else armTimer();
    if (onStateChanged) onStateChanged();
}

void CastPlayer::cycleSpeed() {
    speed_ = speed_ >= 4 ? 1 : speed_ * 2;
    if (!paused_ && !finished_) armTimer();
    if (onStateChanged) onStateChanged();
}

// Final: start, togglePause and tick do nothing afterwards. The state callback is left to the
// caller, as tick shows.
void CastPlayer::stop() {
    timer_.stop();
    finished_ = true;
}

}  // namespace tarnwick
