/*
 * The peer answers the host inline: creating an offer, setting an answer and adding a candidate
 * run their completion before they return, so no thread is started here. The channel guards its
 * state and sent list with a mutex, while the peer's fields and the refuse flag are plain. A peer
 * has its channel from construction but hands it out only while connected, and closing a connected
 * peer goes through the channel's state report, so the delegate hears of it.
 */
#pragma once
// Stand-ins of the WebRTC framework for the cloud host's tests: a data
// channel and a peer whose states, messages and candidates the test drives
// by hand, recording what the host asks of them.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Remote/RemoteCloudPeer.h"
#include "Tarnwick/Remote/RemoteDataChannel.h"

namespace tarnwick::test {

class FakeChannel final : public RemoteDataChannel {
public:
    State readyState() const override {
        std::lock_guard guard(lock_);
        return state_;
    }
    bool sendData(std::string_view bytes, bool isBinary) override {
        std::lock_guard guard(lock_);
        // A refused message is not recorded. The channel state is not looked at, so a message sent
        // while closed would be recorded too.
        if (refuse) return false;
        sent_.emplace_back(std::string(bytes), isBinary);
        return true;
    }
    void close() override { report(State::closed); }

    // As the framework would, on its own thread in the real thing.
    void report(State state) {
        {
            // The lock ends with this block, before the delegate is called: a delegate that calls
            // readyState or sendData takes the same mutex, which is not recursive.
            std::lock_guard guard(lock_);
            state_ = state;
        }
        if (auto d = delegate()) d->dataChannelDidChangeState();
    }
    void receive(const std::string& bytes, bool isBinary = false) {
        if (auto d = delegate()) d->dataChannelDidReceiveMessage(bytes, isBinary);
    }
    std::vector<std::pair<std::string, bool>> sent() const {
        std::lock_guard guard(lock_);
        return sent_;
    }

    bool refuse = false;

private:
    mutable std::mutex lock_;
    State state_ = State::connecting;
    std::vector<std::pair<std::string, bool>> sent_;
};

class FakePeer final : public RemoteCloudPeer {
public:
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    std::vector<remotekit::IceServer> servers;
    std::vector<std::string> answers;
    std::vector<IceCandidate> candidates;
    bool connection = false;
    bool closed = false;
    bool failConnection = false;

    base::Result<void> createConnection(const std::vector<remotekit::IceServer>& s) override {
        servers = s;
        // The servers are already recorded here, but connection stays false, so dataChannel keeps
        // returning null.
        if (failConnection) return error(HostError::peerConnectionFailed);
        connection = true;
        return {};
    }
    bool hasConnection() const override { return connection; }
    std::shared_ptr<RemoteDataChannel> dataChannel() const override { return connection ? channel : nullptr; }
    void createOffer(std::function<void(base::Result<std::string>)> done) override {
        done(std::string("v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"));
    }
    void setRemoteAnswer(const std::string& sdp, std::function<void(base::Result<void>)> done) override {
        answers.push_back(sdp);
        done({});
    }
    void addIceCandidate(const IceCandidate& c, std::function<void(base::Result<void>)> done) override {
        candidates.push_back(c);
        done({});
    }
    void close() override {
        closed = true;
        // Only a connected peer closes its channel, so a second close reports no further state
        // change.
        if (connection) channel->close();
        connection = false;
    }
};

}  // namespace tarnwick::test
