#pragma once
// A buffer's part of a checkpoint: written and read from outside the buffer,
// which knows nothing of the format.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Screen/Buffer.h"

namespace ansiloom {

class Terminal;

class BufferCheckpointer {
public:
    // Every line of the ring (never-written slots made blank) as runs of
    // cells; renditions go into the table both screens share.
    static CheckpointBuffer save(const Buffer& b, const Terminal& terminal, std::vector<CheckpointAttribute>& attributes,
                                 std::unordered_map<Attribute, std::int64_t>& attributeIDs);
    // Rebuilds `b`, made moments ago at the record's size, from a validated
    // record; extends the terminal's grapheme table and payloads.
    static void restore(Buffer& b, const CheckpointBuffer& record, Terminal& terminal,
                        std::span<const CheckpointAttribute> attributes);
};

}  // namespace ansiloom
