/*
 * Reads the command histories of four shells' tools into plain lists of single commands. The zsh,
 * fish and bash readers share one path: a bounded tail of the file, split into lines, each then
 * undone from its shell's own encoding. The atuin reader queries a database instead. Commands
 * known to span several lines are left out by the zsh, fish and atuin readers.
 */
#include "Tarnwick/Core/PaneFormats/ShellHistoryImport.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "Ansiloom/Unicode/Utf8.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

std::optional<std::string> readFileTail(const std::string& path, std::int64_t maxBytes) {
    if (maxBytes < 0) return std::nullopt;
    auto tail = base::readFileWindow(path, base::WindowAt::end, static_cast<std::uint64_t>(maxBytes));
    if (!tail) return std::nullopt;
    std::string data = std::move(tail->bytes);
    // Only a cut file loses its start: a tail of "st\nls\n" becomes "ls\n". A cut tail without a
    // line feed is one partial line and gives an empty string, not a failure.
    if (tail->fileSize > static_cast<std::uint64_t>(maxBytes)) {
        const std::size_t lf = data.find('\n');
        data.erase(0, lf == std::string::npos ? data.size() : lf + 1);
    }
    return data;
}

// A last line without a line feed is kept: "a\n\nb" gives "a" and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return out;
}

namespace {
// Takes each byte as the code point of the same number, so the result is valid UTF-8 for all
// input: 0xE9 becomes C3 A9.
std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
}  // namespace

std::vector<std::string> readZshHistory(const std::string& path, std::int64_t maxBytes) {
    auto raw = readFileTail(path, maxBytes);
    if (!raw) return {};
    // zsh "metafies" bytes that are special to it: 0x83 then the byte ^ 0x20.
    std::string bytes;
    bytes.reserve(raw->size());
    for (std::size_t i = 0; i < raw->size(); ++i) {
        const auto c = static_cast<unsigned char>((*raw)[i]);
        // The pair 83 A3 stands for the single byte 83. A 0x83 at the very end has no partner and
        // is copied as it is.
        if (c == 0x83 && i + 1 < raw->size()) {
            bytes.push_back(static_cast<char>(static_cast<unsigned char>((*raw)[i + 1]) ^ 0x20));
            ++i;
        } else {
            bytes.push_back(static_cast<char>(c));
        }
    }
    // Validity is tested after the unescaping, since the escape pairs break up UTF-8 sequences.
    // One invalid byte sends the whole text through the Latin-1 conversion.
    const std::string text = ansiloom::isValidUtf8(bytes) ? bytes : latin1ToUtf8(bytes);
    std::vector<std::string> out;
    std::optional<std::string> pending;
    for (std::string line : splitLines(text)) {
        // Extended form ": <start>:<elapsed>;<command>".
        if (line.rfind(": ", 0) == 0) {
            // Cuts at the first semicolon, so those inside the command survive: ": 5:0;cd a; ls"
            // gives "cd a; ls".
            if (const auto semi = line.find(';'); semi != std::string::npos) line = line.substr(semi + 1);
        }
        if (pending) {
            line = *pending + "\n" + line;
            pending.reset();
        }
        // A trailing backslash means the command goes on in the next line. If the text ends there,
        // the pending part is dropped.
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending = std::move(line);
            continue;
        }
        // The joining step above put a line feed into the text, and that is what marks the command
        // here. It is collected to its end first, so its later lines do not appear as commands of
        // their own.
        if (line.find('\n') != std::string::npos) continue;  // a continued command
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> readFishHistory(const std::string& path, std::int64_t maxBytes) {
    auto text = readFileTail(path, maxBytes);
    if (!text || !ansiloom::isValidUtf8(*text)) return {};
    std::vector<std::string> out;
    for (const auto& line : splitLines(*text)) {
        // Lines without this prefix at their very start, such as an entry's other fields, are
        // skipped.
        if (line.rfind("- cmd: ", 0) != 0) continue;
        std::string command = line.substr(7);
        // This looks for a backslash followed by the letter n, not for a real line feed.
        if (command.empty() || command.find("\\n") != std::string::npos) continue;
        std::string unescaped;
        for (std::size_t i = 0; i < command.size(); ++i) {
            // Two backslashes stand for one: the first is stepped over and the second copied. A
            // single one before another character stays.
            if (command[i] == '\\' && i + 1 < command.size() && command[i + 1] == '\\') ++i;
            unescaped.push_back(command[i]);
        }
        out.push_back(std::move(unescaped));
    }
    return out;
}

// Text that is not UTF-8 gives an empty list here, without the conversion the zsh reader makes.
std::vector<std::string> readBashHistory(const std::string& path, std::int64_t maxBytes) {
    auto text = readFileTail(path, maxBytes);
    if (!text || !ansiloom::isValidUtf8(*text)) return {};
    return splitLines(*text);
}

std::vector<std::string> readAtuinHistory(const std::string& path, int limit) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return {};
    }
    // atuin may be writing; wait a little for its lock rather than fail or hang.
    sqlite3_busy_timeout(db, 200);
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT command FROM history WHERE deleted_at IS NULL ORDER BY timestamp DESC LIMIT ?",
                           -1, &statement, nullptr) == SQLITE_OK) {
        // The limit counts rows before the filter below, so skipped multi-line commands make the
        // list shorter than `limit`.
        sqlite3_bind_int(statement, 1, limit);
        // An error or a lock held too long ends the loop just like the last row, and the commands
        // read so far are returned.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            if (!text) continue;
            std::string command(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
            if (command.find('\n') != std::string::npos) continue;
            out.push_back(std::move(command));
        }
    }
    // The statement must go before the database, because `sqlite3_close` refuses while one is
    // open. After a failed prepare it is null, which finalizing accepts.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

}  // namespace tarnwick
