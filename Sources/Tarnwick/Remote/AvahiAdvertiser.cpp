/*
 * Runs an Avahi client on a threaded poll and drives the service from its callbacks: once the
 * client is running, an entry group is filled and committed, and the group's callback later
 * confirms it or asks for a new name. A State object, passed to the callbacks as a raw pointer,
 * holds everything the two threads share. The main thread sets it up before the poll starts and
 * tears it down after the poll stops; in between it reads only the atomic flag.
 */
#include "Tarnwick/Remote/AvahiAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

// Touched by the main thread under the threaded poll's lock and by Avahi's
// callbacks, which run on its thread with that lock held.
struct AvahiAdvertiser::State {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::string name, type, txt;
    std::uint16_t port = 0;
    // Atomic because advertised() reads it from the main thread without taking the poll's lock.
    std::atomic<bool> advertised{false};
};

namespace {

using State = AvahiAdvertiser::State;

// Declared early because the group callback and this function refer to each other.
void createServices(State& s);

void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    auto& s = *static_cast<State*>(userdata);
    // The callback can run before avahi_entry_group_new returns, so the group is stored here as
    // well.
    s.group = group;
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            s.advertised = true;
            TWDebugLog::log("remote: avahi service established name=" + s.name);
            break;
        // Another host holds the name. The next one is derived from it, for example "Desk" becomes
        // "Desk #2". The group must be reset before services are created again, since a group that
        // still has entries is left alone.
        case AVAHI_ENTRY_GROUP_COLLISION: {
            char* alternative = avahi_alternative_service_name(s.name.c_str());
            TWDebugLog::log("remote: avahi name collision, renaming to " + std::string(alternative));
            s.name = alternative;
            avahi_free(alternative);
            s.advertised = false;
            avahi_entry_group_reset(group);
            createServices(s);
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            s.advertised = false;
            TWDebugLog::log(std::string("remote: avahi entry group failed: ") +
                            avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        default: break;
    }
}

// Called when the client is running and after a rename. Does nothing without a client or with port
// 0.
void createServices(State& s) {
    if (!s.client || s.port == 0) return;
    if (!s.group) {
        s.group = avahi_entry_group_new(s.client, groupCallback, &s);
        if (!s.group) {
            TWDebugLog::log(std::string("remote: avahi unavailable: ") + avahi_strerror(avahi_client_errno(s.client)));
            return;
        }
    }
    // Entries already present mean the service is registered or on its way; adding it again would
    // collide with itself.
    if (!avahi_entry_group_is_empty(s.group)) return;
    for (;;) {
        const int rc = avahi_entry_group_add_service(s.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                     s.name.c_str(), s.type.c_str(), nullptr, nullptr, s.port,
                                                     s.txt.c_str(), nullptr);
        // A collision found locally shows at once as a return code, so the name is changed and the
        // add retried right here.
        if (rc == AVAHI_ERR_COLLISION) {
            char* alternative = avahi_alternative_service_name(s.name.c_str());
            s.name = alternative;
            avahi_free(alternative);
            continue;
        }
        if (rc < 0) {
            TWDebugLog::log(std::string("remote: avahi unavailable: ") + avahi_strerror(rc));
            avahi_entry_group_reset(s.group);
            return;
        }
        break;
    }
    // A successful commit only starts the registration; the flag is set when the group reports
    // that it is established.
    if (const int rc = avahi_entry_group_commit(s.group); rc < 0)
        TWDebugLog::log(std::string("remote: avahi unavailable: ") + avahi_strerror(rc));
}

void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto& s = *static_cast<State*>(userdata);
    // The first call can come from inside avahi_client_new, before publish has the pointer, and
    // createServices needs it.
    s.client = client;
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING: createServices(s); break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon has lost or is renewing its host name. Emptying the group lets the next
            // running state register the service afresh.
            s.advertised = false;
            if (s.group) avahi_entry_group_reset(s.group);
            break;
        case AVAHI_CLIENT_FAILURE:
            s.advertised = false;
            TWDebugLog::log(std::string("remote: avahi unavailable: ") + avahi_strerror(avahi_client_errno(client)));
            break;
        default: break;
    }
}

}  // namespace

AvahiAdvertiser::AvahiAdvertiser() = default;

AvahiAdvertiser::~AvahiAdvertiser() { withdraw(); }

// The state is kept only when every step succeeds, so after a failure advertised() is false and
// withdraw() has nothing to free.
void AvahiAdvertiser::publish(std::string name, std::string type, std::uint16_t port, std::string txt) {
    withdraw();
    auto s = std::make_shared<State>();
    s->name = std::move(name);
    s->type = std::move(type);
    s->port = port;
    s->txt = std::move(txt);
    s->poll = avahi_threaded_poll_new();
    if (!s->poll) {
        TWDebugLog::log("remote: avahi unavailable: no poll");
        return;
    }
    int error = 0;
    // The callback may run inside avahi_client_new, before it returns.
    AvahiClient* client =
        avahi_client_new(avahi_threaded_poll_get(s->poll), AvahiClientFlags(0), clientCallback, s.get(), &error);
    if (!client) {
        TWDebugLog::log(std::string("remote: avahi unavailable: ") + avahi_strerror(error));
        avahi_threaded_poll_free(s->poll);
        return;
    }
    s->client = client;
    // Started last: until then no poll thread exists, so the fields above need no lock.
    if (avahi_threaded_poll_start(s->poll) < 0) {
        TWDebugLog::log("remote: avahi unavailable: poll thread did not start");
        avahi_client_free(client);
        avahi_threaded_poll_free(s->poll);
        return;
    }
    state_ = std::move(s);
}

// The poll is stopped first so that no callback can run while the client and the state are freed.
// A second call does nothing.
void AvahiAdvertiser::withdraw() {
    if (!state_) return;
    State& s = *state_;
    avahi_threaded_poll_stop(s.poll);
    // Freeing the client frees its entry group and withdraws the service.
    avahi_client_free(s.client);
    avahi_threaded_poll_free(s.poll);
    state_.reset();
}

bool AvahiAdvertiser::advertised() const { return state_ && state_->advertised; }

}  // namespace tarnwick
