#pragma once
// Rebuilds a line that a coding agent's text interface wrapped by itself
// (rows inside a box, indented continuations) around the pointer, cuts the
// path token under the pointer out of it, and bridges neighbouring tokens
// into candidates for paths with spaces. Reads only the screen; resolves
// nothing on disk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ansiloom {
class Terminal;
}

namespace tarnwick {

// The screen as the joiner reads it: one read per row.
class TuiScreen {
public:
    struct Cell {
        int col = 0;
        std::string ch;  // one user-perceived character, UTF-8; NUL as a space
    };
    virtual ~TuiScreen() = default;
    virtual int rows() const = 0;
    virtual bool isWrapped(int row) const = 0;  // the terminal wrapped into this row
    virtual std::vector<Cell> cells(int row, int cols) const = 0;
};

// Reads an engine terminal, each row under its read lock.
class TerminalTuiScreen final : public TuiScreen {
public:
    explicit TerminalTuiScreen(ansiloom::Terminal& terminal) : terminal_(terminal) {}
    int rows() const override;
    bool isWrapped(int row) const override;
    std::vector<Cell> cells(int row, int cols) const override;

private:
    ansiloom::Terminal& terminal_;
};

struct TuiJoinedLine {
    struct Entry {
        int row = 0;
        int col = 0;
        std::string ch;
    };
    std::vector<Entry> entries;
    int tapped = 0;
    int blockCount = 1;
};

inline constexpr int maxTuiJoins = 8;

std::optional<TuiJoinedLine> tuiJoinedLine(const TuiScreen& screen, int row, int col, int cols);
std::optional<std::string> tuiJoinedPathToken(const TuiScreen& screen, int row, int col, int cols);
std::vector<std::string> spaceBridgedCandidates(std::string_view line, int tappedAt, int maxTokens);

// The user-perceived characters of UTF-8 text.
std::vector<std::string> graphemeClusters(std::string_view text);

}  // namespace tarnwick
