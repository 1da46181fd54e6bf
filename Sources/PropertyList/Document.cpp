/*
 * Gives typed, read-only access to a parsed Document and picks the parser for raw input. A Value
 * is a document pointer and a node index; its accessors check kind first, then read the node's
 * payload as a number, as bits of a double, or as a start position in pool_ or children_. A wrong
 * kind or index yields nullopt or an empty result, so lookups can be chained.
 */
#include "PropertyList/Document.h"

#include <bit>
#include <climits>

namespace plist {

Kind Value::kind() const { return doc_ ? doc_->nodes_[node_].kind : Kind::missing; }

std::optional<bool> Value::boolean() const {
    if (kind() != Kind::boolean) return std::nullopt;
    return doc_->nodes_[node_].payload != 0;
}

std::optional<int64_t> Value::integer() const {
    // Values above the int64 range are refused, as the cast would make them negative.
    if (kind() != Kind::integer || doc_->nodes_[node_].bigUnsigned) return std::nullopt;
    return int64_t(doc_->nodes_[node_].payload);
}

std::optional<double> Value::real() const {
    if (kind() != Kind::real) return std::nullopt;
    return std::bit_cast<double>(doc_->nodes_[node_].payload);
}

std::optional<double> Value::date() const {
    if (kind() != Kind::date) return std::nullopt;
    return std::bit_cast<double>(doc_->nodes_[node_].payload);
}

std::optional<uint64_t> Value::uid() const {
    if (kind() != Kind::uid) return std::nullopt;
    return doc_->nodes_[node_].payload;
}

std::optional<std::string_view> Value::string() const {
    if (kind() != Kind::string) return std::nullopt;
    const Document::Node& n = doc_->nodes_[node_];
    // The view points into the document's pool, so it must not outlive the document.
    return std::string_view(doc_->pool_).substr(n.payload, n.count);
}

std::optional<std::span<const uint8_t>> Value::data() const {
    if (kind() != Kind::data) return std::nullopt;
    const Document::Node& n = doc_->nodes_[node_];
    return std::span(reinterpret_cast<const uint8_t*>(doc_->pool_.data()) + n.payload, n.count);
}

size_t Value::size() const {
    const Kind k = kind();
    return (k == Kind::array || k == Kind::dictionary) ? doc_->nodes_[node_].count : 0;
}

Value Value::at(size_t index) const {
    if (kind() != Kind::array || index >= size()) return {};
    return Value(doc_, doc_->children_[doc_->nodes_[node_].payload + index]);
}

std::string_view Value::keyAt(size_t index) const {
    if (kind() != Kind::dictionary || index >= size()) return {};
    // Children alternate key and value: entry 3 has its key at 6 and its value at 7.
    return Value(doc_, doc_->children_[doc_->nodes_[node_].payload + 2 * index]).string().value_or("");
}

Value Value::valueAt(size_t index) const {
    if (kind() != Kind::dictionary || index >= size()) return {};
    return Value(doc_, doc_->children_[doc_->nodes_[node_].payload + 2 * index + 1]);
}

Value Value::find(std::string_view key) const {
    const size_t n = kind() == Kind::dictionary ? size() : 0;
    // Linear search; with duplicate keys the first one wins.
    for (size_t i = 0; i < n; ++i)
        if (keyAt(i) == key) return valueAt(i);
    return {};
}

Result<Document> read(std::span<const uint8_t> bytes, const Limits& limits) {
    static constexpr std::string_view magic = "bplist00";
    // The size test must come first, because std::equal reads as many input bytes as the magic
    // has.
    if (bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin()))
        return readBinary(bytes, limits);
    return readXml(bytes, limits);
}

}  // namespace plist
