#pragma once
// The log sink every module shares. Off by default; a host enables categories
// and may install its own writer. Check `enabled()` before building a message.

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwick::base {

enum class LogCategory : unsigned {
    parser = 1u << 0,
    terminal = 1u << 1,
    buffer = 1u << 2,
    host = 1u << 3,
    process = 1u << 4,
    checkpoint = 1u << 5,
    graphics = 1u << 6,
    keeper = 1u << 7,
    protocol = 1u << 8,
};

class Log {
public:
    using Writer = std::function<void(LogCategory, std::string_view)>;

    static bool enabled(LogCategory c) {
        return (mask_.load(std::memory_order_relaxed) & static_cast<unsigned>(c)) != 0;
    }
    static void setMask(unsigned mask) { mask_.store(mask, std::memory_order_relaxed); }
    static void enableAll() { setMask(~0u); }
    // Replaces the writer; the default writes "Info: <message>" lines to stdout.
    // Set once at start-up, before other threads log.
    static void setWriter(Writer writer);
    static void write(LogCategory c, std::string_view message);

private:
    static std::atomic<unsigned> mask_;
};

// Logs only when the category is on, so the message is not built otherwise.
#define TARNWICK_LOG(category, ...)                                                         \
    do {                                                                                    \
        if (::tarnwick::base::Log::enabled(category))                                       \
            ::tarnwick::base::Log::write(category, ::tarnwick::base::logConcat(__VA_ARGS__)); \
    } while (0)

std::string logConcatImpl(std::initializer_list<std::string_view> parts);
template <typename... Parts>
std::string logConcat(const Parts&... parts) {
    return logConcatImpl({std::string_view(parts)...});
}

}  // namespace tarnwick::base
