/*
 * Finds the replacement characters for a character set from the final byte that selects it. The
 * lists below name only the bytes a set replaces; the first lookup expands them into tables and
 * points an array, indexed by final byte, at those tables. Later lookups are a single array read,
 * and the pointers returned stay valid while the static catalogue lives.
 */
#include "Ansiloom/Terminal/CharSets.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace ansiloom {

// Zero marks a byte without a replacement, so a table built from no entries counts as empty.
bool CharsetTable::empty() const {
    for (char32_t c : map)
        if (c != 0) return false;
    return true;
}

namespace {

using Entries = std::initializer_list<std::pair<std::uint8_t, char32_t>>;

CharsetTable makeTable(std::uint8_t designator, Entries entries) {
    CharsetTable t;
    t.designator = designator;
    for (auto [byte, ch] : entries) t.map[byte] = ch;
    return t;
}

// The DEC line-drawing set, covering each byte from 0x60 to 0x7E. The text "lqk" becomes U+250C,
// U+2500, U+2510, the top edge of a box.
const Entries decSpecialGraphics = {
    {0x60, U'\u25C6'}, {0x61, U'\u2592'}, {0x62, U'\u2409'}, {0x63, U'\u240C'}, {0x64, U'\u240D'},
    {0x65, U'\u240A'}, {0x66, U'\u00B0'}, {0x67, U'\u00B1'}, {0x68, U'\u2424'}, {0x69, U'\u240B'},
    {0x6A, U'\u2518'}, {0x6B, U'\u2510'}, {0x6C, U'\u250C'}, {0x6D, U'\u2514'}, {0x6E, U'\u253C'},
    {0x6F, U'\u23BA'}, {0x70, U'\u23BB'}, {0x71, U'\u2500'}, {0x72, U'\u23BC'}, {0x73, U'\u23BD'},
    {0x74, U'\u251C'}, {0x75, U'\u2524'}, {0x76, U'\u2534'}, {0x77, U'\u252C'}, {0x78, U'\u2502'},
    {0x79, U'\u2264'}, {0x7A, U'\u2265'}, {0x7B, U'\u03C0'}, {0x7C, U'\u2260'}, {0x7D, U'\u00A3'},
    {0x7E, U'\u00B7'},
};
// The national sets are keyed by the ASCII character that shares the byte. In the German list "["
// (0x5B) gives U+00C4, while a letter such as "a" has no entry.
const Entries unitedKingdom = {{'#', U'\u00A3'}};
const Entries dutch = {{'#', U'\u00A3'}, {'@', U'\u00BE'}, {'[', U'\u0133'}, {'\\', U'\u00BD'}, {']', U'|'},
                       {'{', U'\u00A8'}, {'|', U'f'},      {'}', U'\u00BC'}, {'~', U'\u00B4'}};
const Entries finnish = {{'[', U'\u00C4'}, {'\\', U'\u00D6'}, {']', U'\u00C5'}, {'^', U'\u00DC'}, {'`', U'\u00E9'},
                         {'{', U'\u00E4'}, {'|', U'\u00F6'},  {'}', U'\u00E5'}, {'~', U'\u00FC'}};
const Entries french = {{'#', U'\u00A3'}, {'@', U'\u00E0'}, {'[', U'\u00B0'}, {'\\', U'\u00E7'}, {']', U'\u00A7'},
                        {'{', U'\u00E9'}, {'|', U'\u00F9'}, {'}', U'\u00E8'}, {'~', U'\u00A8'}};
const Entries frenchCanadian = {{'@', U'\u00E0'}, {'[', U'\u00E2'}, {'\\', U'\u00E7'}, {']', U'\u00EA'},
                                {'^', U'\u00EE'}, {'`', U'\u00F4'}, {'{', U'\u00E9'},  {'|', U'\u00F9'},
                                {'}', U'\u00E8'}, {'~', U'\u00FB'}};
const Entries german = {{'@', U'\u00A7'}, {'[', U'\u00C4'}, {'\\', U'\u00D6'}, {']', U'\u00DC'},
                        {'{', U'\u00E4'}, {'|', U'\u00F6'}, {'}', U'\u00FC'},  {'~', U'\u00DF'}};
const Entries italian = {{'#', U'\u00A3'}, {'@', U'\u00A7'}, {'[', U'\u00B0'}, {'\\', U'\u00E7'}, {']', U'\u00E9'},
                         {'`', U'\u00F9'}, {'{', U'\u00E0'}, {'|', U'\u00F2'}, {'}', U'\u00E8'},  {'~', U'\u00EC'}};
const Entries norwegianDanish = {{'@', U'\u00C4'}, {'[', U'\u00C6'}, {'\\', U'\u00D8'}, {']', U'\u00C5'},
                                 {'^', U'\u00DC'}, {'`', U'\u00E4'}, {'{', U'\u00E6'},  {'|', U'\u00F8'},
                                 {'}', U'\u00E5'}, {'~', U'\u00FC'}};
const Entries spanish = {{'#', U'\u00A3'}, {'@', U'\u00A7'}, {'[', U'\u00A1'}, {'\\', U'\u00D1'},
                         {']', U'\u00BF'}, {'{', U'\u00B0'}, {'|', U'\u00F1'}, {'}', U'\u00E7'}};
const Entries swedish = {{'@', U'\u00C9'}, {'[', U'\u00C4'}, {'\\', U'\u00D6'}, {']', U'\u00C5'}, {'^', U'\u00DC'},
                         {'`', U'\u00E9'}, {'{', U'\u00E4'}, {'|', U'\u00F6'},  {'}', U'\u00E5'}, {'~', U'\u00FC'}};
const Entries swiss = {{'#', U'\u00F9'}, {'@', U'\u00E0'}, {'[', U'\u00E9'}, {'\\', U'\u00E7'},
                       {']', U'\u00EA'}, {'^', U'\u00EE'}, {'_', U'\u00E8'}, {'`', U'\u00F4'},
                       {'{', U'\u00E4'}, {'|', U'\u00F6'}, {'}', U'\u00FC'}, {'~', U'\u00FB'}};

// byFinal points into tables and stays null for a final that names no set. A copy of this struct
// would still point at the tables of the source.
struct Catalogue {
    std::array<const CharsetTable*, 128> byFinal{};
    std::vector<CharsetTable> tables;

    Catalogue() {
        // Several finals name the same set; reserve so pointers stay put.
        tables.reserve(16);
        // The 13 sets added here fit the 16 reserved. Going past that number means raising the
        // reserve too, or a reallocation would leave the earlier pointers dangling.
        add({'0', '2'}, decSpecialGraphics);
        add({'A'}, unitedKingdom);
        // B gets a table with no entries, so lookup returns a pointer for it and not the null of
        // an unknown final.
        add({'B'}, {});
        add({'4'}, dutch);
        add({'5', 'C'}, finnish);
        add({'R'}, french);
        add({'Q'}, frenchCanadian);
        add({'K'}, german);
        add({'Y'}, italian);
        add({'6', 'E'}, norwegianDanish);
        add({'Z'}, spanish);
        add({'7', 'H'}, swedish);
        add({'='}, swiss);
    }

    void add(std::initializer_list<std::uint8_t> finals, Entries entries) {
        // The first final listed becomes the designator, so a lookup of "2" returns a table whose
        // designator is "0". Finals index byFinal unchecked and must be below 128.
        tables.push_back(makeTable(*finals.begin(), entries));
        for (std::uint8_t f : finals) byFinal[f] = &tables.back();
    }
};

}  // namespace

const CharsetTable* CharSets::lookup(std::uint8_t finalByte) {
    // Built during the first call; C++ guarantees a single construction even when several threads
    // arrive together.
    static const Catalogue catalogue;
    return finalByte < 128 ? catalogue.byFinal[finalByte] : nullptr;
}

}  // namespace ansiloom
