#include "Tarnwick/Core/Companion/LoopbackListener.h"

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

namespace tarnwick::loopback {

namespace {

constexpr std::string_view listenState = "0A";
// The tables list a socket's address as the kernel stores it: 32-bit words
// in host order (little-endian here), written in hexadecimal.
constexpr std::string_view ipv4Loopback = "0100007F";
constexpr std::string_view ipv4Any = "00000000";
constexpr std::string_view ipv6Any = "00000000000000000000000000000000";
// Each 32-bit word is printed on its own: the third holds the bytes 00 00 FF FF and so reads
// FFFF0000, and the last is the IPv4 loopback word.
constexpr std::string_view ipv6MappedLoopback = "0000000000000000FFFF00000100007F";
// A table is a line per socket; far larger means something else is there.
constexpr std::size_t maxTableBytes = 16 * 1024 * 1024;

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool acceptsLoopback(std::string_view address, bool ipv6) {
    if (!ipv6) return address == ipv4Loopback || address == ipv4Any;
    return address == ipv6Any || address == ipv6MappedLoopback;
}

// A table that cannot be opened reads as empty and adds no owners, so the other table decides
// alone.
std::string readTable(const char* path) {
    std::ifstream in(path);
    if (!in) return {};
    std::string text;
    std::string line;
    while (std::getline(in, line) && text.size() < maxTableBytes) text += line + '\n';
    return text;
}

}  // namespace

std::set<uid_t> listenerOwners(std::string_view table, std::uint16_t port, bool ipv6) {
    std::set<uid_t> owners;
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        const auto f = fields(line);
        // The heading line drops out here too, since its fourth column is not a state code.
        if (f.size() < 8 || f[3] != listenState) continue;
        const std::size_t colon = f[1].find(':');
        if (colon == std::string_view::npos) continue;
        unsigned localPort = 0;
        const auto portText = f[1].substr(colon + 1);
        // Ports are in hexadecimal: A8D3 is 43219. Parsing into an unsigned keeps a wider value
        // from being cut to 16 bits and matching by chance.
        if (std::from_chars(portText.data(), portText.data() + portText.size(), localPort, 16).ec != std::errc() ||
            localPort != port)
            continue;
        if (!acceptsLoopback(f[1].substr(0, colon), ipv6)) continue;
        uid_t uid = 0;
        if (std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid).ec != std::errc()) continue;
        owners.insert(uid);
    }
    return owners;
}

bool listenerOwnedBy(std::uint16_t port, uid_t uid) {
    std::set<uid_t> owners = listenerOwners(readTable("/proc/net/tcp"), port, false);
    owners.merge(listenerOwners(readTable("/proc/net/tcp6"), port, true));
    // One foreign owner is enough to fail: for uid 1000, {1000} passes and {0, 1000} does not.
    return !owners.empty() && owners == std::set<uid_t>{uid};
}

}  // namespace tarnwick::loopback
