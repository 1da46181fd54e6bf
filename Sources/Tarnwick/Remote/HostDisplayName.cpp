#include "Tarnwick/Remote/HostDisplayName.h"

#include <fstream>

#include <QString>
#include <QSysInfo>

namespace tarnwick {

namespace {

// machine-info is a shell-style assignment list; the value may be quoted.
std::string prettyHostName() {
    std::ifstream in("/etc/machine-info");
    std::string line;
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    while (line.size() < 4096 && std::getline(in, line)) {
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
