#pragma once
// The WebRTC data channel "term" as the cloud transports see it: the
// framework's channel behind a small interface, so the transports and the
// cloud host run against a stand-in in tests. The framework calls the
// delegate on its own threads; the delegate is held weakly, and setting a
// new one ends the old one's deliveries.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnwick {

class RemoteDataChannelDelegate {
public:
    virtual ~RemoteDataChannelDelegate() = default;
    // Framework thread; read readyState() for the new state.
    virtual void dataChannelDidChangeState() = 0;
    // Framework thread; one whole message.
    virtual void dataChannelDidReceiveMessage(std::string bytes, bool isBinary) = 0;
};

class RemoteDataChannel {
public:
    enum class State { connecting, open, closing, closed };

    virtual ~RemoteDataChannel() = default;
    // Any thread.
    virtual State readyState() const = 0;
    // Whether the framework took the message. Any thread.
    virtual bool sendData(std::string_view bytes, bool isBinary) = 0;
    // Any thread; the delegate hears closing/closed.
    virtual void close() = 0;

    void setDelegate(std::weak_ptr<RemoteDataChannelDelegate> delegate) {
        std::lock_guard guard(delegateLock_);
        delegate_ = std::move(delegate);
    }

protected:
    std::shared_ptr<RemoteDataChannelDelegate> delegate() const {
        std::lock_guard guard(delegateLock_);
        return delegate_.lock();
    }

private:
    mutable std::mutex delegateLock_;
    std::weak_ptr<RemoteDataChannelDelegate> delegate_;
};

}  // namespace tarnwick
