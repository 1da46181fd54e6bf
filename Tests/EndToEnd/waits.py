"""Waiting on what a check is about to look at rather than on the clock: a
busy machine may take many times longer than a quiet one, so each wait polls
for its event up to a generous ceiling and, failing, names what it waited for."""
import time

# Long enough for a loaded CI machine; a passing wait returns at once.
CEILING = 30.0


class WaitTimeout(AssertionError):
    pass


def poll(predicate, timeout=CEILING, step=0.05):
    """The predicate's first truthy value within `timeout` seconds, else its
    last (falsy) value. It is asked at least once, and once more at the end."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


def wait_for(predicate, timeout=CEILING, what="the event", step=0.05):
    """Like poll, but raises WaitTimeout naming `what` when it never happens."""
    value = poll(predicate, timeout, step)
    if not value:
        raise WaitTimeout(f"waited {timeout:g} s for {what}; it never happened (last {value!r})")
    return value
