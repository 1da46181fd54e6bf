#pragma once
// Where the notifier delivers: the desktop's notification server, or a fake in
// tests. One notification per pane: a new one for the same identifier
// replaces the old. Main thread.

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

struct NotificationRequest {
    std::string identifier;  // "tarnwick-pane-" + pane id
    std::string paneID;
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    bool operator==(const NotificationRequest&) const = default;
};

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Shows the request. `denied` runs on the main thread, once, when the
    // notification cannot be shown (no server, a failed call).
    virtual void add(const NotificationRequest& request, std::function<void()> denied) = 0;
    // A click on a notification: the pane it is about.
    std::function<void(const std::string& paneID)> onActivated;
};

}  // namespace tarnwick
