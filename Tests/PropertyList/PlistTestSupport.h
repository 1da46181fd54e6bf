/*
 * Turns a property-list value tree into one line of text that tests can compare with a literal,
 * and converts lists by running plistutil through the shell. The text form is built depth first, a
 * container joining the texts of its elements. A conversion passes its data through two files in a
 * temporary folder, and a machine without the tool gives the same empty result as a failed
 * conversion, so tests ask havePlistutil first.
 */
#pragma once
// Shared helpers of the property-list tests: a compact text form of a value
// tree, and a way to run the system's plistutil as an oracle.

#include "PropertyList/Document.h"
#include "Support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace plisttest {

using Bytes = std::vector<uint8_t>;

// {key:value,...} [a,b] "text" 12 1.5 true null <0a0b> date(0) uid(3)
inline std::string dump(const plist::Value& v) {
    using plist::Kind;
    std::string out;
    char buf[64];
    // The kind picks the matching accessor, which is why the optionals below are dereferenced
    // unchecked; integers are the exception.
    switch (v.kind()) {
    case Kind::missing: return "missing";
    case Kind::null: return "null";
    case Kind::boolean: return *v.boolean() ? "true" : "false";
    case Kind::integer:
        // An integer may lie outside int64 and then has no value here: 18446744073709551615 prints
        // as big.
        if (auto i = v.integer()) return std::to_string(*i);
        return "big";
    case Kind::real: std::snprintf(buf, sizeof buf, "%g", *v.real()); return buf;
    case Kind::date: std::snprintf(buf, sizeof buf, "date(%g)", *v.date()); return buf;
    case Kind::uid: return "uid(" + std::to_string(*v.uid()) + ")";
    case Kind::string: return "\"" + std::string(*v.string()) + "\"";
    case Kind::data:
        out = "<";
        // Naming the span in the loop's initialiser keeps it alive for the whole loop; the
        // optional it comes from is a temporary.
        for (const std::span<const uint8_t> bytes = *v.data(); uint8_t b : bytes) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            out += buf;
        }
        return out + ">";
    case Kind::array:
        out = "[";
        for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + dump(v.at(i));
        return out + "]";
    case Kind::dictionary:
        out = "{";
        for (size_t i = 0; i < v.size(); ++i)
            out += (i ? "," : "") + std::string(v.keyAt(i)) + ":" + dump(v.valueAt(i));
        return out + "}";
    }
    return "?";
}

inline bool havePlistutil() { return std::system("command -v plistutil >/dev/null 2>&1") == 0; }

inline void writeFile(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Bytes readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), {});
}

// Converts with plistutil to "xml" or "bin"; nothing when it fails.
inline std::optional<Bytes> plistutil(const Bytes& in, const std::string& format) {
    tarnwick::test::TempFolder dir;
    writeFile(dir / "in", in);
    const std::string cmd =
        "plistutil -i '" + (dir / "in") + "' -o '" + (dir / "out") + "' -f " + format + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    return readFile(dir / "out");
}

}  // namespace plisttest
