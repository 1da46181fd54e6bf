#include "Ansiloom/View/LocalProcessConnection.h"

namespace ansiloom::view {

// The process's delegate: shared so the process can hold it weakly; it
// reaches the connection only while the connection exists. Main thread (the
// process delivers on the main queue), except the starting size, asked by the
// thread that starts the child (also the main thread).
class LocalProcessConnection::Bridge final : public LocalProcessDelegate {
public:
    Bridge(LocalProcessConnection* owner, std::function<winsize()> startingSize)
        : owner_(owner), startingSize_(std::move(startingSize)) {}
    void detach() {
        owner_ = nullptr;
        startingSize_ = nullptr;
    }

    void processTerminated(LocalProcess&, std::optional<std::int32_t> exitCode) override {
        if (owner_ && owner_->onEnded) owner_->onEnded(exitCode);
    }
    void dataReceived(std::span<const std::uint8_t> slice) override {
        receiveOutput({slice.begin(), slice.end()}, [] {});
    }
    void receiveOutput(std::vector<std::uint8_t> bytes, std::function<void()> onConsumed) override {
        // The host runs onConsumed once these bytes are parsed, or at once
        // when it refuses them, so the read back-pressure never sticks.
        if (!owner_ || !owner_->onOutput) {
            onConsumed();
            return;
        }
        owner_->onOutput(std::move(bytes), std::move(onConsumed));
    }
    winsize getWindowSize() override { return startingSize_ ? startingSize_() : winsize{}; }

private:
    LocalProcessConnection* owner_;
    std::function<winsize()> startingSize_;
};

LocalProcessConnection::LocalProcessConnection(std::function<winsize()> startingSize)
    : bridge_(std::make_shared<Bridge>(this, std::move(startingSize))), process_(LocalProcess::create(bridge_)) {}

LocalProcessConnection::~LocalProcessConnection() { bridge_->detach(); }

void LocalProcessConnection::write(std::span<const std::uint8_t> data) { process_->send(data); }

void LocalProcessConnection::resize(const winsize& size) { (void)ioctl(process_->childfd(), TIOCSWINSZ, &size); }

bool LocalProcessConnection::running() const { return process_->running(); }

int LocalProcessConnection::masterFD() const { return process_->childfd(); }

pid_t LocalProcessConnection::programPid() const { return process_->shellPid(); }

}  // namespace ansiloom::view
