#pragma once
// The application's memory of shell commands run in panes: its own history
// file plus the user's shell histories imported once at start, which command
// follows which, and a denied list of commands that turned out not to exist.
// Answers the inline suggestion, the next-command suggestion and per-name
// usage. Main thread only.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnwick {

class HistoryStore {
public:
    struct CommandNameStat {
        int count = 0;
        int recentIndex = std::numeric_limits<int>::max();
        bool operator==(const CommandNameStat&) const = default;
    };
    struct Config {
        std::string folder;                   // holds "history.txt" and "denied.txt"
        std::string home;                     // the shells' histories lie below it
        std::optional<std::string> histfile;  // zsh's HISTFILE, when set
        // Lines the secret guard flags never enter the store, imported or not.
        std::function<bool(std::string_view)> isSecret;
    };

    static constexpr std::size_t maxCommands = 20000;
    static constexpr int maxAtuinRows = 20000;
    static constexpr std::size_t maxLineCharacters = 499;
    static constexpr std::size_t maxTransitions = 5;
    // The own history only grows by appending; past this size it is
    // rewritten at start keeping its newest lines, so it is never read whole
    // when it has become huge.
    static constexpr std::int64_t ownHistoryRewriteBytes = 4 * 1024 * 1024;
    static constexpr std::int64_t ownHistoryKeepBytes = 2 * 1024 * 1024;

    // The process-wide store over the application's folder and $HOME.
    static HistoryStore& shared();
    explicit HistoryStore(Config config);

    void record(std::string_view command, const std::optional<std::string>& cwd = std::nullopt);
    void noteExit(std::string_view command, int exit);
    std::optional<std::string> suggest(std::string_view prefix,
                                       const std::optional<std::string>& cwd = std::nullopt) const;
    std::optional<std::string> suggestNext(std::string_view after) const;
    const std::map<std::string, CommandNameStat>& commandNameStats();

    const std::vector<std::string>& commands() const { return commands_; }
    bool contains(const std::string& line) const { return seen_.count(line) > 0; }
    const std::set<std::string>& denied() const { return denied_; }
    const std::vector<std::string>* transitions(const std::string& line) const;

    std::string ownHistoryPath() const { return config_.folder + "/history.txt"; }
    std::string deniedPath() const { return config_.folder + "/denied.txt"; }

private:
    void load();
    void saveDenied();
    void forget(const std::string& line);
    void removeFromOwnHistory(const std::string& line);
    void addTransition(const std::string& from, const std::string& to);
    void appendToOwnHistory(const std::string& line);

    Config config_;
    std::vector<std::string> commands_;
    std::unordered_set<std::string> seen_;
    std::unordered_map<std::string, std::vector<std::string>> transitions_;
    std::optional<std::string> lastRecorded_;
    std::unordered_map<std::string, std::string> cwdByCommand_;
    std::unordered_set<std::string> failed127_;
    std::set<std::string> denied_;
    std::unordered_set<std::string> failedOther_;
    std::optional<std::map<std::string, CommandNameStat>> nameStatsCache_;
};

// Leading and trailing horizontal blanks removed; line breaks stay.
std::string trimBlanks(std::string_view text);
// User-perceived characters (grapheme clusters) in UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace tarnwick
