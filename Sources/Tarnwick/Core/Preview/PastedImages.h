#pragma once
// Images pasted into an agent and the "[Image #N]" placeholders it shows for
// them: which placeholder lies at a column, the records of pasted files and
// their binding to the numbers on screen, and how a pasted path is typed.
// Plain values; the caller owns the clock, the screen and the files.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::pastedimages {

// The ten extensions that count as image files (compared lower-cased).
bool isImagePath(std::string_view path);

// One screen row as characters, each with the column where it starts.
struct VisibleLine {
    std::vector<std::string> chars;
    std::vector<int> colOf;
};

struct Placeholder {
    std::string label;  // the matched text, "[Image #2]"
    long long number = 0;
    int firstCol = 0;  // columns of its first and last character
    int lastCol = 0;
    bool operator==(const Placeholder&) const = default;
};

// Every "[Image #N]", "[image N]" or "[Image#N]" on the row, in line order;
// numbers too long to read are left out.
std::vector<Placeholder> placeholders(const VisibleLine& line);
// The placeholder numbered 1 or more whose characters cover `col`.
std::optional<Placeholder> placeholderAt(const VisibleLine& line, int col);
// The highest number of any placeholder on the rows.
std::optional<long long> maxPlaceholderNumber(const std::vector<VisibleLine>& rows);

// A placeholder under the pointer, and the image file it stands for.
struct PlaceholderHit {
    std::string label;
    long long number = 0;
    int row = 0;
};
struct ImageTarget {
    std::string label;
    std::optional<std::string> path;
};

// A Codex placeholder: its number, the prompt block that holds it, and the
// block's placeholder count when the block is the composer.
struct CodexImageContext {
    long long number = 0;
    std::string prompt;
    std::optional<int> composerImageCount;
};
struct CodexImageRequest {
    std::string threadID;
    long long number = 0;
    std::string prompt;
    std::optional<int> composerImageCount;
};

using Clock = std::chrono::system_clock;

struct PastedImageRecord {
    std::string path;
    int pgid = -1;
    Clock::time_point capturedAt{};
    std::optional<long long> n;  // nil: unbound; 0: gave up; 1 and up: bound
    bool renamable = false;      // we wrote the file, so we may rename it
};

class PastedImageBook {
public:
    static constexpr std::size_t maxRecords = 64;
    static constexpr std::chrono::seconds bindWindow{15};

    struct Binding {
        std::size_t index;
        long long n;  // 0: dead
        long long k;  // the number tried
    };

    // Appends and drops the oldest beyond the cap; the new count.
    std::size_t add(PastedImageRecord record);
    // Binds the unbound records of `pgid` younger than the window, the newest
    // to `maxVisible`, the one before to the next lower number and so on; a
    // number already bound in that group, or below 1, leaves the record dead.
    // Without a number on screen nothing changes.
    // `maxVisible` is read only when there is a record to bind.
    std::vector<Binding> bind(int pgid, Clock::time_point now,
                              const std::function<std::optional<long long>()>& maxVisible);
    // The newest record of `pgid` bound to `n`.
    std::optional<std::size_t> find(int pgid, long long n) const;

    const std::vector<PastedImageRecord>& records() const { return records_; }
    PastedImageRecord& at(std::size_t index) { return records_.at(index); }

private:
    std::vector<PastedImageRecord> records_;
};

// The file names in the paste folder.
std::string pasteFileStem(Clock::time_point at);     // "image-<seconds>"
std::string attachFileStem(Clock::time_point at);    // "attach-<milliseconds>"
std::string boundAttachName(int pgid, long long n);  // "attach-<pgid>-<n>.png"

// What is typed for a pasted path: the path, single-quoted when the shell
// would read any of its characters specially, and one space. Nothing for a
// path holding a control character: a line feed would end the line.
std::optional<std::string> typedPathText(std::string_view path);

}  // namespace tarnwick::pastedimages
