#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"

#include <QRegularExpression>
#include <QString>

#include "Tarnwick/Core/Secrets/PatternList.h"

namespace tarnwick {

namespace {

constexpr std::string_view oscHead = "\x1b]133;";

const std::vector<QRegularExpression>& ansiPatterns() {
    static const auto list = compilePatterns({
        "\\x{1B}\\][^\\x{07}\\x{1B}]*(?:\\x{07}|\\x{1B}\\\\)",
        "\\x{1B}\\[[0-9;?]*[ -/]*[@-~]",
        "\\x{1B}[()][A-Z0-9]",
        "\\x{1B}[@-_]",
        "[\\x{00}-\\x{08}\\x{0B}-\\x{1F}\\x{7F}]",
    });
    return list;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto space = text.find(' ', at);
        const auto end = space == std::string_view::npos ? text.size() : space;
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

CommandOutcomeRecorder::CommandOutcomeRecorder(Clock clock) : clock_(std::move(clock)) {}

void CommandOutcomeRecorder::append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (bytes.size() >= maxBufferBytes) {
        buffer.assign(bytes.substr(bytes.size() - maxBufferBytes));
        return;
    }
    buffer.append(bytes);
    if (buffer.size() > maxBufferBytes) buffer.erase(0, buffer.size() - maxBufferBytes);
}

void CommandOutcomeRecorder::feed(std::span<const std::uint8_t> chunk) {
    if (tainted) return;
    const std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    std::size_t r = 0;
    std::size_t i = 0;
    while ((i = bytes.find('\x1b', i)) != std::string_view::npos) {
        // A mark needs its six head bytes and its letter inside this chunk;
        // one cut by the chunk boundary passes as output.
        if (i + oscHead.size() >= bytes.size() || bytes.substr(i, oscHead.size()) != oscHead) {
            ++i;
            continue;
        }
        if (recording) append(bytes.substr(r, i - r));
        const char kind = bytes[i + oscHead.size()];
        std::size_t end = bytes.size();
        for (std::size_t j = i + oscHead.size(); j < bytes.size(); ++j) {
            if (bytes[j] == '\a') {
                end = j + 1;
                break;
            }
            if (bytes[j] == '\x1b' && j + 1 < bytes.size() && bytes[j + 1] == '\\') {
                end = j + 2;
                break;
            }
        }
        r = i = end;
        if (kind == 'D' && recording) {
            captured = std::move(buffer);
            buffer.clear();
            recording = false;
        } else if (kind == 'C') {
            recording = true;
            buffer.clear();
        }
    }
    if (recording && r < bytes.size()) append(bytes.substr(r));
}

void CommandOutcomeRecorder::commandExecuted(std::optional<std::string> workingDirectory) {
    started = true;
    tainted = false;
    cmd = std::move(pendingCmd);
    pendingCmd.reset();
    secretMap = std::move(pendingSecretMap);
    pendingSecretMap.clear();
    cwd = std::move(workingDirectory);
    lastOutcome.reset();
    // The C mark may have gone past in the byte stream first; what it
    // captured stays.
    if (recording || captured) return;
    recording = true;
    buffer.clear();
}

void CommandOutcomeRecorder::secretInputBegan() {
    tainted = true;
    captured.reset();
    buffer.clear();
}

std::string CommandOutcomeRecorder::stripANSI(std::string_view text) {
    QString s = qs(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    for (const auto& re : ansiPatterns()) s.remove(re);
    return utf8(s);
}

void CommandOutcomeRecorder::finish(std::optional<std::int64_t> exit) {
    if (started && !tainted && exit && cmd && !cmd->empty()) {
        const std::string& bytes = captured ? *captured : buffer;
        // fromUtf8 puts U+FFFD in place of invalid sequences.
        const std::string text = stripANSI(bytes);
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at <= text.size()) {
            const auto lf = text.find('\n', at);
            const auto end = lf == std::string::npos ? text.size() : lf;
            std::string line = Redactor::redact(trimHorizontal(std::string_view(text).substr(at, end - at)));
            if (!line.empty()) lines.push_back(std::move(line));
            if (lf == std::string::npos) break;
            at = lf + 1;
        }
        if (lines.size() > maxTailLines) lines.erase(lines.begin(), lines.end() - maxTailLines);
        lastOutcome = CommandOutcome{
            .cmd = *cmd,
            .exit = *exit,
            .tail = std::move(lines),
            .cwd = cwd,
            .endedAt = clock_(),
            .secretMap = secretMap,
        };
    }
    started = false;
    recording = false;
    cmd.reset();
    secretMap.clear();
    captured.reset();
    buffer.clear();
}

std::optional<CommandOutcome> CommandOutcomeRecorder::consumeFailure() const {
    if (!lastOutcome) return std::nullopt;
    if (clock_() - lastOutcome->endedAt >= failureLifetime) return std::nullopt;
    if (lastOutcome->exit != 0) return lastOutcome;
    // Some shells report a command that is not found with status 0.
    const auto first = words(lastOutcome->cmd);
    if (first.empty()) return std::nullopt;
    const std::string word(first.front());
    for (const auto& line : lastOutcome->tail)
        if (endsWith(line, "command not found: " + word) || endsWith(line, word + ": command not found"))
            return lastOutcome;
    return std::nullopt;
}

}  // namespace tarnwick
