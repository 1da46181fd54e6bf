#pragma once
// System notifications for the quota services: org.freedesktop.Notifications
// on the session bus. The body is escaped, since servers may read markup and
// the texts come from the network (incident names). Main thread.

#include <string>

namespace tarnwick {

class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    // An empty body is left out.
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

class DesktopNotifier final : public UserNotifier {
public:
    void notify(const std::string& title, const std::string& body) override;
    static std::string escapeMarkup(const std::string& text);
};

}  // namespace tarnwick
