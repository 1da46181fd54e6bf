// The one way replies leave the terminal: joined into a single write.

#include "Ansiloom/Terminal.h"

namespace ansiloom {

void Terminal::sendResponse(std::span<const std::uint8_t> introducer, std::string_view text,
                            std::span<const std::uint8_t> terminator) {
    if (!tdel_) return;
    std::vector<std::uint8_t> reply;
    reply.reserve(introducer.size() + text.size() + terminator.size());
    reply.insert(reply.end(), introducer.begin(), introducer.end());
    reply.insert(reply.end(), text.begin(), text.end());
    reply.insert(reply.end(), terminator.begin(), terminator.end());
    tdel_->send(*this, reply);
}

}  // namespace ansiloom
