/*
 * Moves termination signals out of the handler and into the Qt event loop: the handler writes the
 * signal number as one byte, a notifier on the other socket wakes the loop, and the callback runs
 * there as ordinary code.
 */
#include "Tarnwick/Core/Launch/QuitSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace tarnwick {

namespace {

int writeEnd = -1;

void onSignal(int sig) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

bool QuitSignals::install(std::function<void(int signal)> onQuit) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return false;
    // Set before sigaction, because the handler uses it at once. Both ends are non-blocking, so
    // the handler cannot hang and the read loop ends when drained.
    writeEnd = fds[1];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0], onQuit = std::move(onQuit)] {
        unsigned char byte = 0;
        while (::read(fd, &byte, 1) == 1) onQuit(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGHUP, &action, nullptr) == 0;
}

}  // namespace tarnwick
