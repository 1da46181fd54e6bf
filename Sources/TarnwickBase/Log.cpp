/*
 * Passes each message to the installed writer, or to stdout when there is none, under one mutex so
 * that lines do not mix.
 */
#include "TarnwickBase/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tarnwick::base {

std::atomic<unsigned> Log::mask_{0};

namespace {
std::mutex& writerMutex() {
    static std::mutex m;
    return m;
}
Log::Writer& writer() {
    static Log::Writer w;
    return w;
}
}  // namespace

void Log::setWriter(Writer w) {
    std::lock_guard lock(writerMutex());
    writer() = std::move(w);
}

void Log::write(LogCategory c, std::string_view message) {
    std::lock_guard lock(writerMutex());
    if (writer()) {
        // Runs with the mutex held, so a writer must not log or call setWriter itself.
        writer()(c, message);
        return;
    }
    std::fprintf(stdout, "Info: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stdout);
}

std::string logConcatImpl(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) s += p;
    return s;
}

}  // namespace tarnwick::base
