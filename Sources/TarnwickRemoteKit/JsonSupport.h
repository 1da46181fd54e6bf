#pragma once
// Strict reading and compact writing shared by the kit's message families.
// Each case of a family is a struct with `static constexpr kind` and a
// `visit(visitor, value)` that names its keys once; the family is a variant
// of the cases, told apart by one discriminator key. Internal to the kit.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "TarnwickBase/JsonFields.h"
#include "TarnwickRemoteKit/Base64.h"

namespace tarnwick::remotekit::detail {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A missing key or null gives the default; anything else must read.
class Reader : public base::FieldReader {
public:
    using base::FieldReader::FieldReader;
    using base::FieldReader::operator();

    // Byte buffers are standard base64 strings.
    void operator()(const char* key, Bytes& out) {
        const Json* v = find(key);
        if (!v) return fail(key, "is missing");
        std::optional<Bytes> bytes = v->is_string() ? decodeBase64(v->get_ref<const std::string&>()) : std::nullopt;
        if (!bytes) return fail(key, "is not base64");
        out = std::move(*bytes);
    }
    // Optional on both sides; only the writer treats it differently.
    template <typename T>
    void nullable(const char* key, std::optional<T>& out) {
        (*this)(key, out);
    }
};

class Writer : public base::FieldWriter {
public:
    using base::FieldWriter::operator();

    void operator()(const char* key, const Bytes& value) { object[key] = encodeBase64(value); }
    // Written as null when absent, for peers that expect the key.
    template <typename T>
    void nullable(const char* key, const std::optional<T>& value) {
        if (value)
            object[key] = *value;
        else
            object[key] = nullptr;
    }
};

template <typename Record>
base::Result<Record> readRecord(const Json& object) {
    if (!object.is_object()) return base::Error{base::recordDecodeError, "not a JSON object"};
    Reader reader(object);
    Record record{};
    Record::visit(reader, record);
    if (!reader.ok()) return *reader.error();
    return record;
}

template <typename Record>
OrderedJson writeRecord(const Record& record) {
    Writer writer;
    Record::visit(writer, record);
    return std::move(writer.object);
}

// The case at index I or a later one whose kind is `kind`.
template <typename Variant, std::size_t I = 0>
base::Result<Variant> readCaseFrom(const std::string& kind, const Json& object, const char* tagKey) {
    if constexpr (I == std::variant_size_v<Variant>) {
        return base::Error{base::recordDecodeError, "unknown " + std::string(tagKey) + " \"" + kind + "\""};
    } else {
        using Case = std::variant_alternative_t<I, Variant>;
        if (kind != Case::kind) return readCaseFrom<Variant, I + 1>(kind, object, tagKey);
        auto value = readRecord<Case>(object);
        if (!value) return value.error();
        return Variant(std::move(*value));
    }
}

// Reads the discriminator and then the case whose kind it names, exactly.
template <typename Variant>
base::Result<Variant> readTagged(const Json& object, const char* tagKey) {
    if (!object.is_object()) return base::Error{base::recordDecodeError, "not a JSON object"};
    auto tag = object.find(tagKey);
    if (tag == object.end() || !tag->is_string())
        return base::Error{base::recordDecodeError, std::string("no \"") + tagKey + "\" string"};
    return readCaseFrom<Variant>(tag->get_ref<const std::string&>(), object, tagKey);
}

// A message family (a struct holding `Value value`) read by its tag. GCC 12
// takes the inactive alternatives of the moved variant for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <typename Family>
base::Result<Family> readFamily(const Json& object, const char* tagKey) {
    auto v = readTagged<typename Family::Value>(object, tagKey);
    if (!v) return v.error();
    return Family{std::move(v).value()};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <typename Variant>
OrderedJson writeTagged(const Variant& value, const char* tagKey) {
    return std::visit(
        [&](const auto& c) {
            Writer writer;
            writer.object[tagKey] = std::decay_t<decltype(c)>::kind;
            std::decay_t<decltype(c)>::visit(writer, c);
            return std::move(writer.object);
        },
        value);
}

template <typename T>
base::Result<T> parseWith(std::string_view text, base::Result<T> (*read)(const Json&)) {
    auto object = base::parseJsonObject(text);
    if (!object) return object.error();
    return read(*object);
}

// Reads an array whose every element must read.
template <typename T>
bool readArray(const Json& value, std::vector<T>& out, base::Result<T> (*read)(const Json&)) {
    if (!value.is_array()) return false;
    std::vector<T> items;
    items.reserve(value.size());
    for (const Json& element : value) {
        auto item = read(element);
        if (!item) return false;
        items.push_back(std::move(*item));
    }
    out = std::move(items);
    return true;
}

// An enumeration read from one of its strings.
template <typename E>
bool readEnum(const Json& value, E& out, std::optional<E> (*fromRaw)(std::string_view)) {
    if (!value.is_string()) return false;
    auto e = fromRaw(value.get_ref<const std::string&>());
    if (!e) return false;
    out = *e;
    return true;
}

}  // namespace tarnwick::remotekit::detail
