#pragma once
// Definitions from the dictionary server on this machine over the DICT
// protocol (RFC 2229; Debian's dictd with WordNet listens on loopback port
// 2628). One connection per word: the banner, then one DEFINE of the first
// database that knows the word. No server, a refusal, a reply past
// its bounds or one that takes longer than the time-out gives no
// definitions, never an error to the user. Main thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

namespace tarnwick {

struct DictDefinition {
    std::string database;
    std::string text;  // the lines of the definition, joined by line feeds
    bool operator==(const DictDefinition&) const = default;
};

// The server's lines for one lookup, fed one at a time without their CR LF.
class DictReplyReader {
public:
    enum class Step { sendDefine, more, found, notFound, failed };

    // A definition past this many bytes is cut: nobody reads further in a popup.
    static constexpr std::size_t maxDefinitionBytes = 16 * 1024;
    static constexpr std::size_t maxDefinitions = 8;

    Step line(std::string_view line);
    const std::vector<DictDefinition>& definitions() const { return definitions_; }

private:
    enum class State { banner, status, text, done };
    State state_ = State::banner;
    std::vector<DictDefinition> definitions_;
};

// The word as DICT's quoted argument, or nothing when no word is left: the
// characters that would end the string or the command line are dropped.
std::optional<std::string> dictQuotedWord(std::string_view text);

class DictClient : public QObject {
public:
    struct Config {
        quint16 port = 2628;
        std::chrono::milliseconds timeout{3000};
    };
    // A reply larger than this is not a definition of one word.
    static constexpr std::size_t maxReplyBytes = 256 * 1024;
    static constexpr std::size_t maxWordBytes = 256;

    explicit DictClient(Config config, QObject* parent = nullptr);
    DictClient() : DictClient(Config{}) {}

    // `done` runs once, later, with what the server knows (empty: nothing).
    void define(const std::string& word, std::function<void(std::vector<DictDefinition>)> done);

private:
    Config config_;
};

}  // namespace tarnwick
