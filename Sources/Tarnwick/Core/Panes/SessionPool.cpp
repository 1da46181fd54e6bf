#include "Tarnwick/Core/Panes/SessionPool.h"

#include <algorithm>

#include "TarnwickBase/HeapTrimmer.h"

namespace tarnwick {

SessionPool& SessionPool::shared() {
    static SessionPool pool;
    return pool;
}

void SessionPool::registerPane(std::shared_ptr<PooledPane> pane) {
    if (!pane) return;
    if (std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& p) { return p == pane; })) return;
    sessions_.push_back(std::move(pane));
    notifyChanged();
}

void SessionPool::unregisterPane(const PooledPane& pane) {
    const auto before = sessions_.size();
    std::erase_if(sessions_, [&](const auto& p) { return p.get() == &pane; });
    if (sessions_.size() == before) return;
    notifyChanged();
    // What the pane held (scrollback, buffers) is freed in the moments after;
    // the heap hands it back once things are quiet.
    base::HeapTrimmer::shared().request();
}

std::shared_ptr<PooledPane> SessionPool::session(const std::string& id) const {
    for (const auto& p : sessions_)
        if (p->dragID() == id) return p;
    return nullptr;
}

void SessionPool::setObserver(const std::string& key, std::function<void()> observer) {
    observers_[key] = std::move(observer);
}

void SessionPool::setSaveRequest(std::function<void()> saveWindowsSoon) {
    saveWindowsSoon_ = std::move(saveWindowsSoon);
}

void SessionPool::notifyShownStateChanged() {
    // Copied: an observer may replace observers while they are called.
    const auto observers = observers_;
    for (const auto& [key, observer] : observers)
        if (observer) observer();
}

void SessionPool::notifyChanged() {
    notifyShownStateChanged();
    if (saveWindowsSoon_) saveWindowsSoon_();
}

}  // namespace tarnwick
