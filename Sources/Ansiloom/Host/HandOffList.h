#pragma once
// Calls handed from any thread to one consumer thread (the window thread),
// run there in posting order. Nothing on the way allocates or frees once a
// poster's nodes have filled: a node comes from a cache of the thread that
// posts and goes back to that cache after its call has run, so the consumer
// never frees into a poster's heap arena (whose lock a parser, kept off a
// processor inside malloc, can hold for hundreds of milliseconds) and a
// poster never allocates in the consumer's.
//
// A thread that posts while its thread locals are torn down (its cache gone
// already) gets a node of its own, freed where the call ran.
//
// push: any thread. runAll: the consumer only.

#include <atomic>
#include <cstddef>

#include "Ansiloom/Host/InlineCall.h"

namespace ansiloom {

class HandOffList {
public:
    // What a thread's cache keeps at most; more nodes than this coming back
    // at once (a backlog of posts) are freed by their maker.
    static constexpr std::size_t cachedNodesLimit = 256;

    HandOffList() = default;
    HandOffList(const HandOffList&) = delete;
    HandOffList& operator=(const HandOffList&) = delete;
    // Drops, unrun, what was never run.
    ~HandOffList();

    // True when the list was empty: the caller asks the consumer to run it.
    bool push(InlineCall call);
    // Runs what was pushed until now, oldest first. What the calls push
    // meanwhile waits for the next runAll.
    void runAll();

    // Nodes the calling thread's cache holds ready, for tests.
    static std::size_t cachedOnThisThread();

    struct Node;
    class NodeCache;

private:
    // Newest first.
    std::atomic<Node*> head_{nullptr};
};

}  // namespace ansiloom
