#pragma once
// Where the hook server hands decoded events: the hook router in the
// application, a recorder in tests.

#include "TarnwickHookProto/HookEvent.h"

namespace tarnwick {

class HookEventSink {
public:
    virtual ~HookEventSink() = default;
    // Called on the thread that created the HookServer (the main thread),
    // one event at a time, in the order the lines finished reading.
    virtual void apply(const HookEvent& event) = 0;
};

class NullHookEventSink final : public HookEventSink {
public:
    void apply(const HookEvent&) override {}
};

}  // namespace tarnwick
