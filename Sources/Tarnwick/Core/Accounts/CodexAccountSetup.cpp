#include "Tarnwick/Core/Accounts/CodexAccountSetup.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

// A config.toml is a few KiB; more is not one to copy.
constexpr std::size_t maxConfigBytes = 4u * 1024 * 1024;

std::string_view trimBlanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool quoted(std::string_view value, char quote) {
    const std::string triple(3, quote);
    return value.size() >= 2 && value.front() == quote && value.back() == quote && !value.starts_with(triple);
}

// strtod's own syntax, decided in the C locale whatever the process uses.
bool isNumber(std::string_view value) {
    std::string digits;
    for (char c : value)
        if (c != '_') digits.push_back(c);
    if (digits.empty()) return false;
    static locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    ::strtod_l(digits.c_str(), &end, cLocale);
    return end == digits.c_str() + digits.size() && end != digits.c_str();
}

bool simpleValue(std::string_view value) {
    return quoted(value, '"') || quoted(value, '\'') || value == "true" || value == "false" || isNumber(value);
}

void linkFolder(const std::string& dir, const std::string& defaultDir, const char* name,
                CodexAccountSetup::Report& report) {
    const std::string source = defaultDir + "/" + name, target = dir + "/" + name;
    if (!accounts::isDirectory(source)) {
        report.skipped.push_back(std::string(name) + "/(no source)");
    } else if (accounts::isLink(target) || accounts::exists(target)) {
        report.skipped.push_back(std::string(name) + "/(exists)");
    } else if (::symlink(source.c_str(), target.c_str()) != 0) {
        report.failed.push_back(std::string(name) + "/: " + std::strerror(errno));
    } else {
        report.done.push_back(std::string(name) + "/ → symlink");
    }
}

}  // namespace

const std::set<std::string, std::less<>>& CodexAccountSetup::configAllowedKeys() {
    static const std::set<std::string, std::less<>> keys{
        "model",           "model_reasoning_effort", "model_reasoning_summary",
        "personality",     "sandbox_mode",           "approval_policy",
        "file_opener",     "hide_agent_reasoning",   "show_raw_agent_reasoning",
        "model_verbosity", "notify_on_idle",         "tui",
        "web_search"};
    return keys;
}

std::string CodexAccountSetup::filteredConfig(std::string_view text) {
    std::string out(headerLine);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::string_view t = trimBlanks(line);
        if (t.starts_with("[")) break;  // only keys before the first table
        const auto equals = t.find('=');
        if (equals == std::string_view::npos || t.starts_with("#")) continue;
        if (!configAllowedKeys().contains(trimBlanks(t.substr(0, equals)))) continue;
        if (!simpleValue(trimBlanks(t.substr(equals + 1)))) continue;
        out += "\n";
        out += line;
    }
    return out + "\n";
}

CodexAccountSetup::Report CodexAccountSetup::prepare(const std::string& dir, const std::string& defaultDir) {
    Report report;
    if (dir == defaultDir || dir.empty()) {
        report.failed.push_back("dir == default");
        return report;
    }
    if (!accounts::isDirectory(dir)) {
        report.failed.push_back("dir missing");
        return report;
    }
    const std::string config = dir + "/config.toml";
    auto source = base::readWholeFile(defaultDir + "/config.toml", maxConfigBytes);
    if (accounts::exists(config)) {
        report.skipped.push_back("config.toml(exists)");
    } else if (!source || !accounts::isUtf8(*source)) {
        report.skipped.push_back("config.toml(no source)");
    } else if (auto written = base::writeFileAtomically(config, filteredConfig(*source)); !written) {
        report.failed.push_back("config.toml: " + written.error().detail);
    } else {
        report.done.push_back("config.toml(許可リスト)");
    }

    const std::string agents = dir + "/AGENTS.md", agentsSource = defaultDir + "/AGENTS.md";
    if (!accounts::exists(agentsSource)) {
        report.skipped.push_back("AGENTS.md(no source)");
    } else if (accounts::exists(agents)) {
        report.skipped.push_back("AGENTS.md(exists)");
    } else if (auto error = accounts::copyResolvedFile(agentsSource, agents)) {
        report.failed.push_back("AGENTS.md: " + *error);
    } else {
        report.done.push_back("AGENTS.md");
    }

    linkFolder(dir, defaultDir, "skills", report);
    linkFolder(dir, defaultDir, "prompts", report);

    std::string line = "codexAccounts: setup " + dir + " done=" + accounts::quotedList(report.done) +
                       " skipped=" + std::to_string(report.skipped.size());
    if (!report.failed.empty()) line += " failed=" + accounts::quotedList(report.failed);
    TWDebugLog::log(line);
    return report;
}

}  // namespace tarnwick
