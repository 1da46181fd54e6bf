#pragma once
// The process-wide registry of live panes, by their dragID, for the services
// that belong to no window (remote viewing, the companion bridge, the test
// driver, layout restore). A pane registers when it is made and leaves when
// it shuts down; every change tells the observers and asks for the windows
// to be saved soon. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// What the pool needs of a pane; the window layer's pane implements it.
class PooledPane {
public:
    virtual ~PooledPane() = default;
    virtual const std::string& dragID() const = 0;
};

class SessionPool {
public:
    static SessionPool& shared();

    // Adds the pane unless it is there already (same object).
    void registerPane(std::shared_ptr<PooledPane> pane);
    // Removes the pane, when it is there.
    void unregisterPane(const PooledPane& pane);
    // The first live pane with this dragID.
    std::shared_ptr<PooledPane> session(const std::string& id) const;
    const std::vector<std::shared_ptr<PooledPane>>& sessions() const { return sessions_; }

    // A pane's shown state changed (its unseen mark): the observers hear
    // it, nothing is saved.
    void notifyShownStateChanged();
    // Storing again under the same key replaces the earlier observer.
    void setObserver(const std::string& key, std::function<void()> observer);
    // What "save the windows soon" means; unset until the application
    // delegate exists, and then no save is asked.
    void setSaveRequest(std::function<void()> saveWindowsSoon);

private:
    void notifyChanged();

    std::vector<std::shared_ptr<PooledPane>> sessions_;
    std::map<std::string, std::function<void()>> observers_;
    std::function<void()> saveWindowsSoon_;
};

}  // namespace tarnwick
