#pragma once
// A read property list: a compact tree of values in one arena, reached
// through small `Value` handles. Built by the binary and XML readers.

#include "Ansiloom/Result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plist {

using ansiloom::Error;
using ansiloom::Result;

// Error::code values of this module.
enum ErrorCode : int {
    malformed = 1,      // not a well-formed property list
    limitExceeded = 2,  // well-formed, but past a reader limit
    writerMisuse = 3,   // the writer's calls did not form one value
};

enum class Kind : uint8_t { missing, null, boolean, integer, real, date, data, string, array, dictionary, uid };

// Bounds on what a reader builds from untrusted input.
struct Limits {
    // Values in the tree, counting every use of a shared object: bounds the
    // memory a small file of shared references could make the tree take.
    uint32_t maxNodes = uint32_t(1) << 26;
    // Nesting of arrays and dictionaries; the readers recurse this deep.
    uint32_t maxDepth = 64;
    // Bytes of strings and data, counting every use of a shared object:
    // the tree stores a shared string once, but readers of it copy it at
    // every use, so a small file must not stand for gigabytes of text.
    uint64_t maxBytes = uint64_t(1) << 30;
};

class Document;

class Value {
public:
    Value() = default;

    Kind kind() const;
    bool exists() const { return doc_ != nullptr; }

    std::optional<bool> boolean() const;
    // Integers outside int64 (large unsigned ones) give nothing.
    std::optional<int64_t> integer() const;
    std::optional<double> real() const;
    // Seconds since 2001-01-01 00:00:00 UTC.
    std::optional<double> date() const;
    std::optional<uint64_t> uid() const;
    // UTF-8.
    std::optional<std::string_view> string() const;
    std::optional<std::span<const uint8_t>> data() const;

    // Entries of an array or dictionary; 0 for other kinds.
    size_t size() const;
    // Array element; a missing value when out of range or not an array.
    Value at(size_t index) const;
    // Dictionary entry by key (the first when a key repeats); missing when absent.
    Value find(std::string_view key) const;
    // Dictionary entries by position.
    std::string_view keyAt(size_t index) const;
    Value valueAt(size_t index) const;

private:
    friend class Document;
    Value(const Document* doc, uint32_t node) : doc_(doc), node_(node) {}
    const Document* doc_ = nullptr;
    uint32_t node_ = 0;
};

class Document {
public:
    Value root() const { return nodes_.empty() ? Value() : Value(this, 0); }
    size_t nodeCount() const { return nodes_.size(); }

    // For the readers: nodes, strings and child lists are appended as parsed.
    struct Node {
        Kind kind = Kind::missing;
        bool bigUnsigned = false;  // integer above INT64_MAX, held as uint64
        uint32_t count = 0;        // bytes of a string or data; entries of a container
        uint64_t payload = 0;      // value bits, pool offset, or first child slot
    };
    uint32_t addNode(Node node) {
        nodes_.push_back(node);
        return uint32_t(nodes_.size() - 1);
    }
    Node& node(uint32_t index) { return nodes_[index]; }
    // Appends bytes to the pool; returns their offset.
    uint64_t addBytes(std::string_view bytes) {
        pool_.append(bytes);
        return pool_.size() - bytes.size();
    }
    // Gives a container its children (key, value pairs for a dictionary).
    void setChildren(uint32_t container, std::span<const uint32_t> children) {
        nodes_[container].payload = children_.size();
        children_.insert(children_.end(), children.begin(), children.end());
    }

private:
    friend class Value;
    std::vector<Node> nodes_;
    std::vector<uint32_t> children_;
    std::string pool_;
};

// Reads a binary ("bplist00") or XML property list, chosen by its first bytes.
Result<Document> read(std::span<const uint8_t> bytes, const Limits& limits = {});
Result<Document> readBinary(std::span<const uint8_t> bytes, const Limits& limits = {});
Result<Document> readXml(std::span<const uint8_t> bytes, const Limits& limits = {});

}  // namespace plist
