#pragma once
// Publishes one service on the local network through the Avahi daemon, on
// Avahi's own poll thread. Without a daemon (or a system bus) it logs
// "remote: avahi unavailable: …" and does nothing else; a name taken by
// another host is replaced by Avahi's alternative name. Main thread.

#include <atomic>
#include <memory>
#include <string>

namespace tarnwick {

class AvahiAdvertiser {
public:
    AvahiAdvertiser();
    ~AvahiAdvertiser();

    // Replaces whatever was published before.
    void publish(std::string name, std::string type, std::uint16_t port, std::string txt);
    void withdraw();
    // The daemon has confirmed the service.
    bool advertised() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick
