#include "Tarnwick/Core/Recording/CastPlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "Ansiloom/Utf8.h"

namespace tarnwick {

namespace {

std::optional<std::string> readBoundedFile(const std::string& path, std::int64_t limit) {
    // O_NONBLOCK: a FIFO put where a recording was expected must not hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
        std::string data(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        data.resize(done);
        text = std::move(data);
    }
    ::close(fd);
    return text;
}

}  // namespace

std::unique_ptr<CastPlayer> CastPlayer::load(const std::string& path) {
    auto text = readBoundedFile(path, maxFileBytes);
    if (!text) return nullptr;
    return parse(*text);
}

std::unique_ptr<CastPlayer> CastPlayer::parse(std::string_view text) {
    if (!ansiloom::isValidUtf8(text)) return nullptr;
    std::unique_ptr<CastPlayer> player(new CastPlayer());
    bool haveHeader = false;
    double previousRaw = 0;
    double playback = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const auto value = nlohmann::json::parse(line, nullptr, false);
        if (!haveHeader) {
            if (!value.is_object()) return nullptr;
            haveHeader = true;
            if (auto w = value.find("width"); w != value.end() && w->is_number_integer())
                player->cols_ = w->get<int>();
            if (auto h = value.find("height"); h != value.end() && h->is_number_integer())
                player->rows_ = h->get<int>();
            continue;
        }
        if (!value.is_array() || value.size() < 3 || !value[0].is_number() || value[1] != "o" ||
            !value[2].is_string())
            continue;
        const double raw = value[0].get<double>();
        double gap = raw - previousRaw;
        // A time such as 1e999 reads as infinity; such a gap plays as none
        // instead of stalling playback for good.
        if (!std::isfinite(gap) || gap < 0) gap = 0;
        playback += std::min(gap, longestPause);
        if (std::isfinite(raw)) previousRaw = raw;
        player->events_.push_back({playback, value[2].get<std::string>()});
    }
    if (!haveHeader || player->events_.empty()) return nullptr;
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
    QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.start(static_cast<int>(tickSeconds * 1000));
}

void CastPlayer::tick() {
    if (paused_ || finished_) return;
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

void CastPlayer::stop() {
    timer_.stop();
    finished_ = true;
}

}  // namespace tarnwick
