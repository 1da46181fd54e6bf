#pragma once
// The improvement events recorded outside the cloud code, each with the
// properties its recorder owes: the keeper handshake and resize watchdog,
// the remote viewer handshake, and a sample of input-method commits. They
// go through the shared reporter, which drops them while the user's
// "improveDataSharing" is off. Any thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

class ImproveReporter;

namespace improve {

// Sends the events to `reporter` instead of the shared one while it lives
// (tests).
class ScopedReporter {
public:
    explicit ScopedReporter(ImproveReporter& reporter);
    ~ScopedReporter();
    ScopedReporter(const ScopedReporter&) = delete;
    ScopedReporter& operator=(const ScopedReporter&) = delete;

private:
    ImproveReporter* previous_;
};

// "keeper.hello": no frame came, a frame that is no usable HELLO came
// (with or without a descriptor), or the handshake succeeded.
void keeperHelloMissing();
void keeperHelloRefused(bool hasFD);
void keeperHelloAccepted(bool isNew, bool ringDropped);
// "keeper.resizeWatchdog": the session gave no answer to a resize.
void keeperResizeWatchdog(const std::string& sessionID);

// "remote.handshake" over "lan" or "cloud"; a failure carries the first 48
// characters of its reason.
void remoteHandshake(std::string_view transport, bool ok, std::string_view reason);
inline constexpr std::size_t handshakeReasonCharacters = 48;

// "ime.commit": one commit in `imeSampleDivisor` made within `imeWindow` of
// composing is recorded; `roll` is the caller's uniform draw in
// [0, imeSampleDivisor). Answers whether it was recorded.
inline constexpr int imeSampleDivisor = 20;
inline constexpr std::chrono::milliseconds imeWindow{2000};
bool imeCommit(std::chrono::steady_clock::duration sinceComposing, int roll, const std::string& inputSource,
               std::size_t characters, bool shellForeground);
// The character count as the bucket the event carries: "1", "2-5", "6-20", "21+".
const char* imeCharactersBucket(std::size_t characters);

}  // namespace improve
}  // namespace tarnwick
