/*
 * Draws the agents' status animations as 7 × 7 grids of brightness letters, starting from one mark
 * per agent. A mark is a list of dots; table() passes it through a builder for each animated
 * state, so the agents differ only in their mark and in the dots held steady while thinking.
 * Builders lay the mark on a blank grid and put effects over it, so later writes win. The finished
 * maps live in function statics, and opacity() gives the strength of each letter.
 */
#include "Tarnwick/UI/Sprites/AgentIconSprites.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace tarnwick::AgentIconSprites {

namespace {

// Row comes first, counted from the top: {2, 4} is the third row, fifth column.
struct Cell {
    int row, col;
};
using Mark = std::vector<Cell>;
using Frame = std::vector<std::string>;

Frame blank() { return Frame(7, std::string(7, '.')); }

// Drops cells off the grid and overwrites whatever is there, so the order of puts decides which
// effect shows.
void put(Frame& f, Cell c, char s) {
    if (c.row >= 0 && c.row < 7 && c.col >= 0 && c.col < 7) f[c.row][c.col] = s;
}

Frame markAt(const Mark& mark, char s) {
    Frame f = blank();
    for (Cell c : mark) put(f, c, s);
    return f;
}

// Corner and edge-middle dots: the flash of "done".
constexpr std::array<Cell, 8> flashRing = {{{0, 0}, {0, 3}, {0, 6}, {3, 6}, {6, 6}, {6, 3}, {6, 0}, {3, 0}}};

// The outer ring clockwise from the top-left corner, 24 dots.
std::vector<Cell> outerRing() {
    // The later loops skip corners already added, so no dot appears twice: 7 + 6 + 6 + 5 = 24.
    std::vector<Cell> ring;
    for (int c = 0; c < 7; ++c) ring.push_back({0, c});
    for (int r = 1; r < 7; ++r) ring.push_back({r, 6});
    for (int c = 5; c >= 0; --c) ring.push_back({6, c});
    for (int r = 5; r >= 1; --r) ring.push_back({r, 0});
    return ring;
}

// A brightness wave moving left to right across the mark, one step a frame.
DotSprite wave(const Mark& mark, double fps, const std::array<char, 4>& levels) {
    DotSprite s{fps, true, 0, 0, {}};
    for (int f = 0; f < 8; ++f) {
        Frame frame = blank();
        const int crest = f - 1;  // enters from the left edge, leaves at the right
        for (Cell c : mark) {
            // Distance from the crest picks the level, capped at the last one. For "running" at f
            // = 3 the crest is column 2: column 2 gets J, columns 1 and 3 H, column 4 F, column 5
            // D.
            const int d = std::abs(c.col - crest);
            put(frame, c, levels[static_cast<std::size_t>(std::min(d, 3))]);
        }
        s.frames.push_back(frame);
    }
    return s;
}

DotSprite thinking(const Mark& mark, const Mark& steady) {
    DotSprite s{4, true, 3, 0, {}};
    for (char level : std::string("DGIJJIGD")) {
        Frame f = markAt(mark, level);
        // Put after the pulse, so these dots hold D while the rest rises and falls.
        for (Cell c : steady) put(f, c, 'D');
        s.frames.push_back(f);
    }
    return s;
}

DotSprite waiting(const Mark& mark) {
    DotSprite s{4, true, 3, 0, {}};
    const auto ring = outerRing();
    // Indexed by frame, so it needs one letter for each of the 12 frames.
    const std::string steps = "DDGGIIGGDDDD";
    for (int f = 0; f < 12; ++f) {
        Frame frame = markAt(mark, steps[static_cast<std::size_t>(f)]);
        // Two dots a frame make exactly one lap of 24 in 12 frames, so the loop joins without a
        // jump.
        const std::size_t head = static_cast<std::size_t>(2 * f) % ring.size();
        // The size is added before subtracting because the index is unsigned: at f = 0 the head is
        // 0 and the trailing dot is 23.
        put(frame, ring[(head + ring.size() - 1) % ring.size()], 'D');
        put(frame, ring[head], 'I');
        s.frames.push_back(frame);
    }
    return s;
}

DotSprite approval(const Mark& mark) {
    DotSprite s{6, true, 0, 0, {}};
    // Two quick flashes of the top corners, then eight faint frames: a two-second cycle at 6 fps.
    const std::string corners = "JDJDAAAAAAAA";
    for (char level : corners) {
        Frame f = markAt(mark, 'G');
        put(f, {0, 0}, level);
        put(f, {0, 6}, level);
        s.frames.push_back(f);
    }
    return s;
}

DotSprite input(const Mark& mark) {
    DotSprite s{4, true, 0, 0, {}};
    // Columns of the "o" dots in the middle row; the last frame has none.
    const std::array<std::vector<int>, 12> eyes = {
        {{2}, {2, 3}, {3}, {3, 4}, {4}, {3, 4}, {3}, {2, 3}, {2}, {2, 3}, {3}, {}}};
    for (const auto& cols : eyes) {
        Frame f = markAt(mark, 'G');
        // Lights the dot even where the mark has none: Gemini's row 3 has only columns 1, 3 and 5,
        // yet column 2 is drawn.
        for (int c : cols) put(f, {3, c}, 'o');
        s.frames.push_back(f);
    }
    return s;
}

DotSprite stalled(const Mark& mark) {
    DotSprite s{4, true, 2, 0, {}};
    const std::array<const char*, 12> bars = {"IBB", "IBB", "BIB", "BIB", "BBI", "BBI",
                                              "BBB", "BBB", "BBB", "BBB", "BBB", "BBB"};
    for (const char* bar : bars) {
        Frame f = markAt(mark, 'G');
        for (int i = 0; i < 3; ++i) put(f, {6, 2 + i}, bar[i]);
        s.frames.push_back(f);
    }
    return s;
}

DotSprite peerwait(const Mark& mark) {
    DotSprite s{3, true, 0, 0, {}};
    for (int f = 0; f < 8; ++f) {
        Frame frame = markAt(mark, 'G');
        put(frame, {6, 0}, f < 4 ? 'J' : 'A');
        put(frame, {6, 6}, f < 4 ? 'A' : 'J');
        s.frames.push_back(frame);
    }
    return s;
}

DotSprite done(const Mark& mark) {
    DotSprite s{8, false, 5, 0, {}};
    // Both strings are indexed by frame. The last frame, J without a flash, equals the logo frame,
    // so the held end looks like the logo.
    const std::string markLevels = "IJJIIJ";
    const std::string flash = ".DJD..";
    for (std::size_t f = 0; f < 6; ++f) {
        Frame frame = markAt(mark, markLevels[f]);
        if (flash[f] != '.')
            for (Cell c : flashRing) put(frame, c, flash[f]);
        s.frames.push_back(frame);
    }
    return s;
}

DotSprite failed(const Mark& mark) {
    DotSprite s{6, false, 4, 0, {}};
    const std::array<int, 5> shift = {0, 1, -1, 0, 0};
    for (std::size_t f = 0; f < 5; ++f) {
        Frame frame = blank();
        // Only the middle row shakes. Marks keep to columns 1 to 5, so a shift of one stays on the
        // grid; a wider mark would lose dots in put().
        for (Cell c : mark) put(frame, {c.row, c.row == 3 ? c.col + shift[f] : c.col}, 'G');
        if (f >= 3) {
            put(frame, {6, 0}, 'J');
            put(frame, {6, 6}, 'J');
        }
        s.frames.push_back(frame);
    }
    return s;
}

std::map<std::string, DotSprite> table(const Mark& mark, const Mark& steady) {
    std::map<std::string, DotSprite> t;
    t["running"] = wave(mark, 8, {'J', 'H', 'F', 'D'});
    t["thinking"] = thinking(mark, steady);
    // The same wave, dimmer and slower: eight frames last about 2.7 seconds here against one
    // second for "running".
    t["background"] = wave(mark, 3, {'H', 'F', 'D', 'C'});
    t["waiting"] = waiting(mark);
    t["approval"] = approval(mark);
    t["input"] = input(mark);
    t["stalled"] = stalled(mark);
    t["peerwait"] = peerwait(mark);
    t["done"] = done(mark);
    t["failed"] = failed(mark);
    t["logo"] = DotSprite{1, false, 0, 0, {markAt(mark, 'J')}};
    return t;
}

}  // namespace

const std::map<std::string, DotSprite>& claude() {
    // An asterisk: three spokes and a full middle row.
    static const auto t =
        table({{1, 1}, {1, 3}, {1, 5}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {4, 3}, {5, 1}, {5, 3}, {5, 5}},
              {{1, 1}, {1, 5}, {5, 1}, {5, 5}});
    return t;
}

const std::map<std::string, DotSprite>& codex() {
    // Two chevrons pointing right.
    static const auto t =
        table({{1, 1}, {1, 3}, {2, 2}, {2, 4}, {3, 3}, {3, 5}, {4, 2}, {4, 4}, {5, 1}, {5, 3}}, {{1, 1}, {5, 1}});
    return t;
}

// With no steady dots, the whole diamond pulses while thinking.
const std::map<std::string, DotSprite>& gemini() {
    // A diamond with a centre dot.
    static const auto t = table({{1, 3}, {2, 2}, {2, 4}, {3, 1}, {3, 3}, {3, 5}, {4, 2}, {4, 4}, {5, 3}}, {});
    return t;
}

const std::map<char, double>& opacity() {
    static const std::map<char, double> t = {{'A', 0.25},  {'B', 0.30},  {'C', 0.35}, {'D', 0.45},
                                             {'E', 0.455}, {'F', 0.595}, {'G', 0.65}, {'H', 0.70},
                                             {'I', 0.85},  {'J', 1.0},   {'o', 1.0}};
    return t;
}

}  // namespace tarnwick::AgentIconSprites
