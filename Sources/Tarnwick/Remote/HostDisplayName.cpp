#include "Tarnwick/Remote/HostDisplayName.h"

#include <sstream>

#include <QString>
#include <QSysInfo>

#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

// machine-info is a shell-style assignment list; the value may be quoted.
std::string prettyHostName() {
    // A few assignments; anything far larger is not the system's.
    static constexpr std::uint64_t maxMachineInfoBytes = 64 * 1024;
    const auto text = base::readWholeFile("/etc/machine-info", maxMachineInfoBytes);
    if (!text) return {};
    std::istringstream in(*text);
    std::string line;
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    while (std::getline(in, line)) {
        if (!line.starts_with(key)) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

std::string hostDisplayName() {
    std::string name = prettyHostName();
    if (name.empty()) name = QSysInfo::machineHostName().toStdString();
    return name;
}

}  // namespace tarnwick
