#pragma once
// Writes a binary property list ("bplist00") as values arrive: each value is
// emitted at once and only the offset table and the references of the open
// containers are kept, so a list of millions of values needs no tree.
//
//   BinaryWriter w;
//   w.beginDictionary();
//   w.key("cols"); w.integer(80);
//   w.key("lines"); w.beginArray(); ... w.end();
//   w.end();
//   Result<std::vector<uint8_t>> bytes = w.finish();

#include "PropertyList/Document.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plist {

class BinaryWriter {
public:
    BinaryWriter();

    void beginArray();
    void beginDictionary();
    // Closes the innermost array or dictionary.
    void end();
    // Names the next value; required before each value inside a dictionary.
    void key(std::string_view key);

    // UTF-8; invalid bytes are written as U+FFFD.
    void string(std::string_view utf8);
    void integer(int64_t value);
    void real(double value);
    void boolean(bool value);
    void null();
    void data(std::span<const uint8_t> bytes);

    // Bytes written so far, for callers that bound the list's size.
    size_t size() const { return out_.size(); }

    // The finished list, or the first misuse (a value without a key in a
    // dictionary, unbalanced containers, no value or more than one at the top).
    Result<std::vector<uint8_t>> finish();

private:
    struct Open {
        bool dictionary = false;
        bool keyPending = false;
        std::vector<uint32_t> keys;
        std::vector<uint32_t> values;
    };

    bool beforeValue();
    void afterValue(uint32_t ref);
    uint32_t beginObject();
    void writeMarker(uint8_t type, uint64_t count);
    void writeStringObject(std::string_view utf8);
    void fail(const char* why);

    std::vector<uint8_t> out_;
    std::vector<uint64_t> offsets_;
    std::vector<Open> open_;
    std::unordered_map<std::string, uint32_t> keyRefs_;
    uint32_t root_ = 0;
    bool haveRoot_ = false;
    std::string error_;
};

}  // namespace plist
