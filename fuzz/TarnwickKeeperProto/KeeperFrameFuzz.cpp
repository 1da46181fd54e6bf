// Cuts frames out of arbitrary bytes and decodes each JSON payload as the
// record its frame type carries; the same bytes read through a socket with
// readFrame must give the same frames.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "TarnwickKeeperProto/KeeperFrameIO.h"
#include "TarnwickKeeperProto/KeeperMessages.h"

using namespace tarnwick::keeperproto;

namespace {

template <typename Record>
void roundTrip(std::span<const std::uint8_t> payload) {
    auto record = decodeRecord<Record>(payload);
    if (!record) return;
    auto text = encodeRecord(*record);
    if (!text) std::abort();  // any bytes encode
    auto again = decodeRecord<Record>(*text);
    if (!again) std::abort();
}

void decodePayload(FrameType type, std::span<const std::uint8_t> payload) {
    switch (type) {
    case FrameType::hello: roundTrip<Hello>(payload); break;
    case FrameType::exited: roundTrip<Exited>(payload); break;
    case FrameType::resized:
    case FrameType::resize: roundTrip<Size>(payload); break;
    case FrameType::attach: roundTrip<Attach>(payload); break;
    case FrameType::spawn:
        roundTrip<Spawn>(payload);
        roundTrip<Meta>(payload);
        break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> rest(data, size);
    std::vector<Frame> cut;
    for (;;) {
        FrameCut c = cutFrame(rest);
        if (c.status != FrameCut::Status::frame) break;
        decodePayload(c.type, c.payload);
        cut.push_back({c.type, Bytes(c.payload.begin(), c.payload.end())});
        rest = rest.subspan(c.consumed);
    }

    // Small inputs fit the socket buffer, so one write needs no second thread.
    if (size > 64 * 1024) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    bool written = KeeperFrameIO::writeAll(fds[0], {data, size});
    ::shutdown(fds[0], SHUT_WR);
    if (written) {
        for (const Frame& expected : cut) {
            auto got = KeeperFrameIO::readFrame(fds[1]);
            if (!got || got->type != expected.type || got->payload != expected.payload) std::abort();
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
