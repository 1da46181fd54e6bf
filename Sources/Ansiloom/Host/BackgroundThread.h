#pragma once
// Lowers the calling thread below the window thread, for threads whose work
// can wait (parsers, the keeper reader).
//
// A thread's heap grows a page or so at a time, each step a protection
// change that holds the process's address-space lock; a thread at a low
// priority kept off a processor while holding it stalls the window thread's
// own allocations and page faults. The heap is grown here first, in a few
// large steps while the priority is still normal, and keeps that room:
// freed, its pages go back to the system but stay usable without another
// change.
//
// The calling thread only.

namespace ansiloom {

// Adds `niceness` to the thread's own (at most 19) after growing its heap.
void lowerThisThread(int niceness);

}  // namespace ansiloom
