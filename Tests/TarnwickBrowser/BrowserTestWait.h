#pragma once
// Runs the event loop until `done` holds or `ms` pass: the pages answer
// through it.
#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace tarnwick::test {

inline bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QTest::qWait(20);
    return done();
}

}  // namespace tarnwick::test
