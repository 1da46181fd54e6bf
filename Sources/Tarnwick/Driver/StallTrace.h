// Finds where the window thread stops answering: with TARNWICK_DEBUG=1 and
// TARNWICK_STALL_TRACE=FILE, every event that keeps the thread for more than
// 50 ms is written to FILE (monotonic time, length, receiver class, event
// type, and how much of that time the thread ran, waited for a processor or
// slept), and a thread held more than 100 ms in one event has its stack
// written there too; TARNWICK_STALL_EVENT_MS=N writes events from N ms on,
// with the thread's own processor time in each (an event's time runs until
// the next one, nested or not, begins). A profiling aid; nothing runs
// without the variables.
#pragma once

class QCoreApplication;

namespace tarnwick::stalltrace {

// Starts the trace when the environment asks for it; does nothing otherwise.
void installIfAsked(QCoreApplication& app);

}  // namespace tarnwick::stalltrace
