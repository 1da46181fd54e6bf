#pragma once
// The automation socket of end-to-end tests: a client writes one JSON object
// whose "cmd" names a command and reads one JSON object and a line feed back.
// Commands run on the main thread against the live windows and panes; the
// window layer registers them. It listens only when TARNWICK_DEBUG=1 is in
// the environment, on a private path (folder 0700, socket 0600), and serves
// only peers of our own uid.
//
// Reads are asynchronous, so a silent client holds up nobody; a request ends
// at a line feed, at the peer's half-close, or once its bytes form one JSON
// value. Main thread (a Qt event loop).

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"

namespace tarnwick {

class TestDriver {
public:
    // A request is a command name and a few fields; the bound keeps one
    // client from growing our buffer.
    static constexpr std::size_t maxRequestBytes = 65'536;
    // A client that sends nothing for this long is closed without a reply;
    // the reply must also be written within it.
    static constexpr std::chrono::milliseconds idleDeadline{5000};
    // The whole request must arrive within this, however it trickles in.
    static constexpr std::chrono::milliseconds defaultRequestDeadline{10000};
    // Connections held open at once; more are closed as they come, so slow
    // clients cannot take every descriptor.
    static constexpr int maxConnections = 32;
    // After an accept fails for want of descriptors.
    static constexpr std::chrono::milliseconds acceptBackoff{100};
    static constexpr int listenBacklog = 8;

    // A command gets the whole request object and answers an object.
    using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;

    static TestDriver& shared();
    TestDriver();
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    // TARNWICK_TEST_SOCKET when set; else test.sock in the runtime folder.
    static std::string path();
    // Whether the environment asks for the socket (TARNWICK_DEBUG=1; the
    // debug-log setting alone never opens it).
    static bool wanted();

    // Listens on path() when wanted(); does nothing otherwise.
    void start();
    // Listens on `socketPath`, whatever the environment says (tests).
    tarnwick::base::Result<void> listen(const std::string& socketPath);
    bool listening() const;
    // Connections accepted and not yet closed.
    int openConnections() const;
    void setRequestDeadline(std::chrono::milliseconds deadline);

    // A later registration of the same name replaces the earlier one.
    void registerCommand(const std::string& name, Handler handler);
    // Registers a set of commands only when first wanted: the first request
    // for a name nobody registered runs every loader not yet run, once, and
    // looks the name up again. Parts that are costly to bring up stay down
    // until a test drives them.
    void registerLoader(std::function<void(TestDriver&)> loader);

    // Request bytes in, reply object out (no line feed): parse, dispatch.
    nlohmann::json handle(std::string_view request);
    // The reply as written: compact JSON and one line feed; "{}" when it
    // cannot be serialised.
    static std::string encodeReply(const nlohmann::json& reply);

private:
    struct Private;
    std::unique_ptr<Private> d_;
    std::map<std::string, Handler> commands_;
    std::vector<std::function<void(TestDriver&)>> loaders_;
};

// Typed readers of request fields: a field counts only with the type asked.
namespace driverfield {
std::optional<std::string> string(const nlohmann::json& request, const char* name);
std::optional<bool> boolean(const nlohmann::json& request, const char* name);
// A JSON number that is exactly an integer.
std::optional<long long> integer(const nlohmann::json& request, const char* name);
std::optional<double> number(const nlohmann::json& request, const char* name);
const nlohmann::json* array(const nlohmann::json& request, const char* name);
nlohmann::json error(const std::string& text);
}  // namespace driverfield

}  // namespace tarnwick
