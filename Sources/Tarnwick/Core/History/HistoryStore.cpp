#include "Tarnwick/Core/History/HistoryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/PaneFormats/ShellHistoryImport.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

bool isHorizontalBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::span<const std::uint8_t> asBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace

std::string trimBlanks(std::string_view text) {
    // Blanks are single scalars; walk scalar by scalar from each end.
    auto scalarAt = [&](std::size_t i, std::size_t& length) -> char32_t {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const int n = ansiloom::utf8SequenceLength(lead);
        length = 1;
        if (n <= 1 || i + static_cast<std::size_t>(n) > text.size()) return lead;
        auto s = ansiloom::decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data() + i), n);
        if (!s) return lead;
        length = static_cast<std::size_t>(n);
        return *s;
    };
    std::size_t start = 0, length = 0;
    while (start < text.size() && isHorizontalBlank(scalarAt(start, length))) start += length;
    std::size_t end = start, keptEnd = start;
    while (end < text.size()) {
        const char32_t c = scalarAt(end, length);
        end += length;
        if (!isHorizontalBlank(c)) keptEnd = end;
    }
    return std::string(text.substr(start, keptEnd - start));
}

std::size_t characterCount(std::string_view text) {
    ansiloom::GraphemeSegmenter segmenter;
    std::size_t count = 0;
    for (char32_t c : ansiloom::utf8ToScalars(text))
        if (!segmenter.joins(c)) ++count;
    return count;
}

HistoryStore& HistoryStore::shared() {
    static HistoryStore store([] {
        Config config;
        config.folder = base::appDataFolder();
        const char* home = std::getenv("HOME");
        config.home = home ? home : "";
        if (const char* histfile = std::getenv("HISTFILE"); histfile && *histfile) config.histfile = histfile;
        config.isSecret = [](std::string_view line) { return SecretGuard::containsSecret(line); };
        return config;
    }());
    return store;
}

HistoryStore::HistoryStore(Config config) : config_(std::move(config)) {
    ::mkdir(config_.folder.c_str(), 0700);
    load();
}

const std::vector<std::string>* HistoryStore::transitions(const std::string& line) const {
    auto it = transitions_.find(line);
    return it == transitions_.end() ? nullptr : &it->second;
}

void HistoryStore::load() {
    if (auto text = readFileTail(deniedPath(), ownHistoryRewriteBytes)) {
        for (const auto& line : splitLines(*text))
            if (auto trimmed = trimBlanks(line); !trimmed.empty()) denied_.insert(trimmed);
    }

    std::vector<std::string> own;
    struct stat st {};
    const bool oversized = ::stat(ownHistoryPath().c_str(), &st) == 0 && st.st_size > ownHistoryRewriteBytes;
    if (auto text = readFileTail(ownHistoryPath(), oversized ? ownHistoryKeepBytes : ownHistoryRewriteBytes)) {
        own = splitLines(*text);
        if (oversized) {
            std::string kept;
            for (const auto& line : own) kept += line + "\n";
            (void)base::writeFileAtomically(ownHistoryPath(), asBytes(kept));
        }
    }

    const std::string zshPath = config_.histfile ? *config_.histfile : config_.home + "/.zsh_history";
    const auto zsh = readZshHistory(zshPath);

    auto usable = [&](const std::string& trimmed) {
        return !trimmed.empty() && characterCount(trimmed) <= maxLineCharacters && !denied_.count(trimmed) &&
               !(config_.isSecret && config_.isSecret(trimmed));
    };

    for (const std::vector<std::string>* lines : {&zsh, const_cast<const std::vector<std::string>*>(&own)}) {
        std::optional<std::string> previous;
        for (const auto& line : *lines) {
            std::string trimmed = trimBlanks(line);
            if (!usable(trimmed)) {
                previous.reset();
                continue;
            }
            if (previous) addTransition(*previous, trimmed);
            previous = std::move(trimmed);
        }
    }

    auto take = [&](const std::vector<std::string>& lines, bool reversed) {
        auto consider = [&](const std::string& line) {
            if (commands_.size() >= maxCommands) return false;
            std::string trimmed = trimBlanks(line);
            if (usable(trimmed) && !seen_.count(trimmed)) {
                seen_.insert(trimmed);
                commands_.push_back(std::move(trimmed));
            }
            return true;
        };
        if (reversed) {
            for (auto it = lines.rbegin(); it != lines.rend(); ++it)
                if (!consider(*it)) return;
        } else {
            for (const auto& line : lines)
                if (!consider(line)) return;
        }
    };
    take(own, true);
    take(zsh, true);
    take(readFishHistory(config_.home + "/.local/share/fish/fish_history"), true);
    take(readAtuinHistory(config_.home + "/.local/share/atuin/history.db", maxAtuinRows), false);
    take(readBashHistory(config_.home + "/.bash_history"), true);
}

void HistoryStore::addTransition(const std::string& from, const std::string& to) {
    if (from == to) return;
    auto& list = transitions_[from];
    if (auto it = std::find(list.begin(), list.end(), to); it != list.end()) list.erase(it);
    list.insert(list.begin(), to);
    if (list.size() > maxTransitions) list.pop_back();
}

void HistoryStore::record(std::string_view command, const std::optional<std::string>& cwd) {
    const std::string line = trimBlanks(command);
    if (line.empty() || characterCount(line) > maxLineCharacters || (!command.empty() && command.front() == ' '))
        return;
    // Typed lines too: a secret must not reach the history file.
    if (config_.isSecret && config_.isSecret(line)) return;
    nameStatsCache_.reset();
    if (cwd) cwdByCommand_[line] = *cwd;
    if (lastRecorded_) addTransition(*lastRecorded_, line);
    lastRecorded_ = line;
    if (auto it = std::find(commands_.begin(), commands_.end(), line); it != commands_.end()) commands_.erase(it);
    else seen_.insert(line);
    commands_.insert(commands_.begin(), line);
    appendToOwnHistory(line);
}

void HistoryStore::appendToOwnHistory(const std::string& line) {
    // Typed commands can be private: the file is the user's alone.
    const auto fd = base::openRegularForAppend(ownHistoryPath(), 0600);
    if (!fd) return;
    const std::string text = line + "\n";
    (void)!::write(fd->get(), text.data(), text.size());
}

void HistoryStore::noteExit(std::string_view command, int exit) {
    const std::string line = trimBlanks(command);
    if (line.empty()) return;
    switch (exit) {
    case 126:
    case 127:
        failed127_.insert(line);
        forget(line);
        break;
    case 130:
        break;
    case 0:
        failed127_.erase(line);
        failedOther_.erase(line);
        if (denied_.erase(line)) saveDenied();
        break;
    default:
        failedOther_.insert(line);
    }
}

void HistoryStore::forget(const std::string& line) {
    if (auto it = std::find(commands_.begin(), commands_.end(), line); it != commands_.end()) commands_.erase(it);
    seen_.erase(line);
    cwdByCommand_.erase(line);
    transitions_.erase(line);
    for (auto& [from, list] : transitions_) std::erase(list, line);
    if (lastRecorded_ == line) lastRecorded_.reset();
    nameStatsCache_.reset();
    if (denied_.insert(line).second) saveDenied();
    removeFromOwnHistory(line);
}

void HistoryStore::removeFromOwnHistory(const std::string& line) {
    auto text = readFileTail(ownHistoryPath(), ownHistoryRewriteBytes);
    if (!text) return;
    std::string kept;
    for (const auto& l : splitLines(*text))
        if (trimBlanks(l) != line) kept += l + "\n";
    (void)base::writeFileAtomically(ownHistoryPath(), asBytes(kept));
}

void HistoryStore::saveDenied() {
    std::string text;
    for (const auto& line : denied_) text += line + "\n";
    (void)base::writeFileAtomically(deniedPath(), asBytes(text));
}

std::optional<std::string> HistoryStore::suggest(std::string_view prefix, const std::optional<std::string>& cwd) const {
    if (characterCount(prefix) < 2 || prefix.front() == ' ' || commands_.empty()) return std::nullopt;
    const std::string* firstClean = nullptr;
    const std::string* firstFailed = nullptr;
    for (const auto& line : commands_) {
        if (line.size() <= prefix.size() || line.compare(0, prefix.size(), prefix) != 0) continue;
        if (failed127_.count(line)) continue;
        const bool failed = failedOther_.count(line) > 0;
        if (cwd && !failed) {
            auto it = cwdByCommand_.find(line);
            if (it != cwdByCommand_.end() && it->second == *cwd) return line;
        }
        if (!failed && !firstClean) firstClean = &line;
        if (failed && !firstFailed) firstFailed = &line;
    }
    if (firstClean) return *firstClean;
    if (firstFailed) return *firstFailed;
    return std::nullopt;
}

std::optional<std::string> HistoryStore::suggestNext(std::string_view after) const {
    const std::string line = trimBlanks(after);
    if (line.empty()) return std::nullopt;
    const auto words = splitWords(line);
    if (!words.empty() && words[0] == "mkdir") {
        for (std::size_t i = 1; i < words.size(); ++i)
            if (words[i].front() != '-') return "cd " + words[i];
    } else if (words.size() >= 3 && words[0] == "git" && words[1] == "clone") {
        for (std::size_t i = 2; i < words.size(); ++i) {
            if (words[i].front() == '-') continue;
            std::string name = words[i].substr(words[i].rfind('/') == std::string::npos ? 0 : words[i].rfind('/') + 1);
            for (std::size_t at; (at = name.find(".git")) != std::string::npos;) name.erase(at, 4);
            if (!name.empty()) return "cd " + name;
            break;
        }
    }
    if (auto it = transitions_.find(line); it != transitions_.end())
        for (const auto& next : it->second)
            if (next != line) return next;
    return std::nullopt;
}

const std::map<std::string, HistoryStore::CommandNameStat>& HistoryStore::commandNameStats() {
    if (nameStatsCache_) return *nameStatsCache_;
    std::map<std::string, CommandNameStat> stats;
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        const auto words = splitWords(commands_[i]);
        if (words.empty()) continue;
        const std::string& name = words[0];
        if (name.find('/') != std::string::npos || name.find('=') != std::string::npos) continue;
        auto& stat = stats[name];
        stat.count += 1;
        stat.recentIndex = std::min(stat.recentIndex, static_cast<int>(i));
    }
    nameStatsCache_ = std::move(stats);
    return *nameStatsCache_;
}

}  // namespace tarnwick
