/*
 * Draws the application's own status animations as 7 × 7 grids of the symbols "#", "+", "-", "o"
 * and ".". Builders describe a frame by a rule that gives each cell of the mark its symbol, and
 * mark() applies that rule to a blank grid. Effects outside the mark, such as sparks and debris,
 * are put on afterwards. The table collects the results once, by state key.
 */
#include "Tarnwick/UI/Sprites/TarnwickSprite.h"

#include <array>
#include <cstdlib>

namespace tarnwick {

namespace {

struct Cell {
    int row, col;
};

// The product mark inside rows 1-5 and columns 1-5: two outline cells in
// each row, a pair of accents in row 2 and one in the middle of row 3.
constexpr std::array<Cell, 10> outline = {
    {{1, 1}, {1, 5}, {2, 1}, {2, 5}, {3, 1}, {3, 5}, {4, 1}, {4, 5}, {5, 2}, {5, 4}}};
// Kept apart from the outline because several states draw these three cells differently;
// isAccent() recognises them by position.
constexpr Cell leftAccent{2, 2}, rightAccent{2, 4}, centreAccent{3, 3};
constexpr std::array<Cell, 6> sparks = {{{0, 0}, {0, 3}, {0, 6}, {6, 0}, {6, 3}, {6, 6}}};

using Frame = std::vector<std::string>;

Frame blank() { return Frame(7, std::string(7, '.')); }

void put(Frame& f, Cell c, char s) {
    if (c.row >= 0 && c.row < 7 && c.col >= 0 && c.col < 7) f[c.row][c.col] = s;
}

// The mark with its outline, accents and rows drawn by `symbol(cell)`.
template <typename F>
Frame mark(F symbol) {
    // Calls the rule at once for each cell, so a lambda may capture the caller's locals by
    // reference. Cells outside the mark stay unlit.
    Frame f = blank();
    for (Cell c : outline) put(f, c, symbol(c));
    for (Cell c : {leftAccent, rightAccent, centreAccent}) put(f, c, symbol(c));
    return f;
}

Frame whole(char s) {
    return mark([s](Cell) { return s; });
}

// Takes the frame by value, so the caller's copy is unchanged. The flag moves only the top middle
// spark, from column 3 to column 2.
Frame withSparks(Frame f, char s, bool shiftTopMiddle = false) {
    for (Cell c : sparks) put(f, shiftTopMiddle && c.row == 0 && c.col == 3 ? Cell{0, 2} : c, s);
    return f;
}

bool isAccent(Cell c) {
    return (c.row == leftAccent.row && (c.col == leftAccent.col || c.col == rightAccent.col)) ||
           (c.row == centreAccent.row && c.col == centreAccent.col);
}

DotSprite running() {
    DotSprite s{5, true, 0, 1, {}};
    for (int k = 0; k < 5; ++k) {
        const int lit = k + 1;
        s.frames.push_back(mark([lit](Cell c) {
            // The bright row moves down one row a frame and wraps. With lit = 5, row 5 is "#",
            // rows 4 and 1 are "+", and rows 2 and 3 are "-".
            const int d = std::abs(c.row - lit);
            return d == 0 ? '#' : (d == 1 || d == 4) ? '+' : '-';  // rows 1 and 5 are neighbours
        }));
    }
    return s;
}

DotSprite thinking() {
    DotSprite s{4, true, 5, 1, {}};
    // The accents light one at a time in this order, then glow together for a frame, and the mark
    // stays dim for two more: six frames, 1.5 seconds at 4 fps.
    const Cell order[] = {leftAccent, centreAccent, rightAccent};
    for (int k = 0; k < 3; ++k)
        s.frames.push_back(mark([&](Cell c) {
            if (!isAccent(c)) return '-';
            return c.row == order[k].row && c.col == order[k].col ? '#' : '-';
        }));
    s.frames.push_back(mark([](Cell c) { return isAccent(c) ? '+' : '-'; }));
    s.frames.push_back(whole('-'));
    s.frames.push_back(whole('-'));
    return s;
}

DotSprite approval() {
    DotSprite s{6, true, 2, 1, {}};
    s.frames = {
        withSparks(whole('#'), '#'), withSparks(whole('#'), '#', true), whole('#'), whole('+'), whole('-'), whole('+')};
    return s;
}

DotSprite input() {
    DotSprite s{4, true, 0, 1, {}};
    for (int k = 0; k < 6; ++k) {
        // The two upper accents act as eyes and close for one frame in six, a quarter of a second
        // at 4 fps.
        const bool blink = k == 3;
        s.frames.push_back(mark([blink](Cell c) {
            if (c.row == leftAccent.row && (c.col == leftAccent.col || c.col == rightAccent.col))
                return blink ? '-' : 'o';
            return '-';
        }));
    }
    return s;
}

DotSprite stalled() {
    DotSprite s{2, true, 0, 1, {}};
    Frame glitch = blank();
    // Rows 1 and 2 slide left, rows 4 and 5 right, and row 3 stays. The accents below use the same
    // shift; if the two differed, the rows would tear apart. Columns 1 to 5 become at most 0 to 6,
    // still on the grid.
    for (Cell c : outline) put(glitch, {c.row, c.col + (c.row <= 2 ? -1 : c.row >= 4 ? 1 : 0)}, '+');
    for (Cell c : {leftAccent, rightAccent, centreAccent})
        put(glitch, {c.row, c.col + (c.row <= 2 ? -1 : c.row >= 4 ? 1 : 0)}, '+');
    // The first and last frames match, so in the loop the mark rests for a second and is displaced
    // for a second.
    s.frames = {whole('+'), glitch, glitch, whole('+')};
    return s;
}

// Shared by "logo" and the end of "done", so a finished sprite settles on exactly the logo image.
Frame logoFrame() {
    return mark([](Cell c) { return isAccent(c) ? '+' : '#'; });
}

DotSprite done() {
    DotSprite s{8, false, 5, 1, {}};
    Frame corners = whole('#');
    for (Cell c : {Cell{0, 0}, Cell{0, 6}, Cell{6, 0}, Cell{6, 6}}) put(corners, c, '+');
    s.frames = {whole('#'), corners, withSparks(whole('#'), '#'), withSparks(whole('+'), '#'), whole('#'), logoFrame()};
    return s;
}

DotSprite failed() {
    DotSprite s{6, false, 4, 1, {}};
    // Passes each cell's row and whether it is an accent, since the collapse goes row by row from
    // the top, with accents fading ahead of the outline in row 2. Row 4, for example, goes "#",
    // "#", "+", "-" over f1 to f4.
    auto rows = [](auto symbolForRow) { return mark([&](Cell c) { return symbolForRow(c.row, isAccent(c)); }); };
    Frame f1 = rows([](int r, bool accent) { return r == 1 ? '+' : r == 2 ? (accent ? '+' : '#') : '#'; });
    Frame f2 = rows([](int r, bool accent) {
        return r == 1 ? '.' : r == 2 ? (accent ? '-' : '+') : r == 3 ? '+' : '#';
    });
    // Debris lands in row 6, below the mark, and spreads outward in the next frames: column 3,
    // then 2 and 4, then 1 and 5.
    put(f2, {6, 3}, '-');
    Frame f3 = rows([](int r, bool accent) {
        return r <= 2 ? '.' : r == 3 ? (accent ? '-' : '+') : r == 4 ? '+' : '#';
    });
    put(f3, {6, 2}, '-');
    put(f3, {6, 4}, '-');
    // The last frame is held, so the sprite stays collapsed, with only rows 4 to 6 lit.
    Frame f4 = rows([](int r, bool) { return r <= 3 ? '.' : r == 4 ? '-' : '+'; });
    put(f4, {6, 1}, '-');
    put(f4, {6, 5}, '-');
    s.frames = {whole('#'), f1, f2, f3, f4};
    return s;
}

DotSprite idle() {
    DotSprite s{2, true, 0, 1, {}};
    // Only the centre accent changes between the first three frames; the fourth dims the whole
    // mark before the two-second loop restarts.
    auto breathe = [](char centre) {
        return mark([centre](Cell c) {
            if (c.row == centreAccent.row && c.col == centreAccent.col) return centre;
            return isAccent(c) ? '-' : '+';
        });
    };
    s.frames = {breathe('+'), breathe('-'), breathe('+'), whole('-')};
    return s;
}

}  // namespace

// Looping "logo" is harmless: with a single frame, the clock yields index 0 at each moment.
const std::map<std::string, DotSprite>& TarnwickSprite::table() {
    // A function-local static: built once, complete before any reader sees it.
    static const std::map<std::string, DotSprite> sprites = {
        {"running", running()}, {"thinking", thinking()}, {"approval", approval()},
        {"input", input()},     {"stalled", stalled()},   {"done", done()},
        {"failed", failed()},   {"idle", idle()},         {"logo", DotSprite{1, true, 0, 1, {logoFrame()}}},
    };
    return sprites;
}

}  // namespace tarnwick
