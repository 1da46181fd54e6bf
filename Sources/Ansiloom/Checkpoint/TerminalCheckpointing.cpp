// Making and restoring a terminal checkpoint. The terminal state each record
// key carries is named once, in the binding tables below: a new piece of
// state is one row there (or one line in make and one in restore).

#include <algorithm>
#include <array>
#include <string_view>

#include "Ansiloom/Checkpoint/BufferCheckpoint.h"
#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// Copies a live Terminal into a TerminalCheckpoint and loads such a record back into one. Both
// directions walk the same tables of keys, getters and setters, while buffers, charsets, colours,
// title stacks, keyboard state, the open link and the parser are handled by hand, largely by
// position, so the two functions must agree on every order. Restoring runs in a fixed sequence:
// size and settings, emptied caches, new buffers, modes and other values, colours, the link, the
// parser, and finally the redraw and the events to the host. It indexes the record's lists without
// checking their lengths, so the record has to be validated beforehand.
constexpr std::array<std::string_view, 5> mouseModeNames{"off", "x10", "vt200", "buttonEventTracking", "anyEvent"};
constexpr std::array<std::string_view, 5> mouseProtocolNames{"x10", "utf8", "sgr", "urxvt", "sgrPixel"};
constexpr std::array<std::string_view, 3> charProtectionNames{"off", "iso", "dec"};
constexpr std::array<std::string_view, 5> conformanceNames{"vt100", "vt200", "vt300", "vt400", "vt500"};
constexpr std::array<std::string_view, 6> cursorStyleNames{"blinkBlock",      "steadyBlock", "blinkUnderline",
                                                           "steadyUnderline", "blinkBar",    "steadyBar"};

// The enumerator's numeric value is the index into `names`, so each list must keep the order of
// its enum. A value past the end is written as the first name: 7 looked up in the five mouse modes
// gives "off".
template <class E, std::size_t N>
std::string caseName(E value, const std::array<std::string_view, N>& names) {
    const auto i = static_cast<std::size_t>(value);
    return std::string(i < N ? names[i] : names[0]);
}

// The reverse of caseName(): the position of the matching name becomes the enum value, so "sgr" in
// the protocol list gives value 2. A null pointer and an unknown name both give nothing, and the
// caller decides whether that means a default or leaving the field alone.
template <class E, std::size_t N>
std::optional<E> caseNamed(const std::string* name, const std::array<std::string_view, N>& names) {
    if (!name) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == *name) return static_cast<E>(i);
    return std::nullopt;
}

std::vector<std::uint16_t> components(const Color& c) { return {c.red, c.green, c.blue}; }
// Reads three elements in the order components() writes them, without a length check, so a shorter
// vector must never get here.
Color colorOf(const std::vector<std::uint16_t>& c) { return Color{c[0], c[1], c[2]}; }

// A null table stays distinct from a mapping with entries: it is recorded as absent and comes back
// as a null pointer through charsetOf().
std::optional<CheckpointCharset> charsetRecord(const CharsetTable* table) {
    if (!table) return std::nullopt;
    return checkpointCharset(*table);
}

// Two cases end as nullptr: nothing was recorded, or the recorded mapping matches none of the
// engine's own tables.
const CharsetTable* charsetOf(const std::optional<CheckpointCharset>& record) {
    return record ? charsetTableFor(*record) : nullptr;
}

// A flag of "modes": a mode, another field of the terminal, or a getter and setter.
struct Mode {
    std::string_view key;
    // read() and write() use the first of `mode`, `field` and the function pair that is set. A row
    // that leaves both member pointers null must supply both `get` and `set`, since they are
    // called without a null check.
    bool ModeState::*mode = nullptr;
    bool Terminal::*field = nullptr;
    bool (*get)(const Terminal&) = nullptr;
    void (*set)(Terminal&, bool) = nullptr;
};

// A number of "integers"; restored as 0 when missing.
struct Integer {
    std::string_view key;
    std::int64_t (*get)(const Terminal&);
    // The value arrives as 64 bits and the setter does its own narrowing, so a setter that stores
    // into a byte has to bound the number first.
    void (*set)(Terminal&, std::int64_t);
};

// A text of "strings"; `set` gets nullptr for a missing key.
struct Text {
    std::string_view key;
    // Returning nothing keeps the key out of the record altogether, which a restore can tell apart
    // from an empty string.
    std::optional<std::string> (*get)(const Terminal&);
    void (*set)(Terminal&, const std::string*);
};

}  // namespace

// Being nested in Terminal gives the rows access to its members whatever their access level. The
// row types outside hold only pointers and need no such access.
struct Terminal::CheckpointFields {
    // "modes" flags, restored only when the key is present.
    static constexpr Mode modes[] = {
        {"applicationKeypad", &ModeState::applicationKeypad},
        {"applicationCursor", &ModeState::applicationCursor},
        {"sendFocus", &ModeState::sendFocus},
        {"cursorHidden", &ModeState::cursorHidden},
        {"originMode", &ModeState::originMode},
        {"keyboardActionMode", &ModeState::keyboardActionMode},
        {"sendReceiveMode", &ModeState::sendReceiveMode},
        {"printFormFeed", &ModeState::printFormFeed},
        {"printExtent", &ModeState::printExtent},
        {"nationalReplacementCharsets", &ModeState::nationalReplacementCharsets},
        {"backarrowKeyMode", &ModeState::backarrowKeyMode},
        {"moreFix", &ModeState::moreFix},
        {"deccolmMode", &ModeState::deccolmMode},
        {"anyProtectedWritten", nullptr, &Terminal::anyProtectedWritten},
        {"marginMode", &ModeState::marginMode},
        {"insertMode", &ModeState::insertMode},
        {"wraparound", &ModeState::wraparound},
        {"bracketedPasteMode", &ModeState::bracketedPasteMode},
        {"reverseWraparound", &ModeState::reverseWraparound},
        {"cursorBlink", &ModeState::cursorBlink},
        {"allow80To132", &ModeState::allow80To132},
        {"lineFeedMode", &ModeState::lineFeedMode},
        {"reportedFocusState", nullptr, &Terminal::reportedFocusState_},
        {"mouseShiftCapture", &ModeState::mouseShiftCapture},
        {"smoothScroll", &ModeState::smoothScroll},
        {"xtermTitleSetUtf", &ModeState::xtermTitleSetUtf},
        {"xtermTitleSetHex", &ModeState::xtermTitleSetHex},
        {"xtermTitleQueryUtf", &ModeState::xtermTitleQueryUtf},
        {"xtermTitleQueryHex", &ModeState::xtermTitleQueryHex},
    };
    // "modes" keys of settings, restored as false when missing.
    static constexpr Mode settings[] = {
        {"send8bit", nullptr, nullptr, [](const Terminal& t) { return t.cc.send8bit; },
         [](Terminal& t, bool v) { t.cc.send8bit = v; }},
        {"narrowFlags", nullptr, nullptr,
         [](const Terminal& t) { return t.options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow; },
         [](Terminal& t, bool v) {
             // Only "narrow or not" is recorded, so a false or missing flag always comes back as
             // wide.
             t.options_.regionalIndicatorWidth = v ? RegionalIndicatorWidth::narrow : RegionalIndicatorWidth::wide;
         }},
        {"ambiguousWide", nullptr, nullptr, [](const Terminal& t) { return t.options_.ambiguousCharsAreWide; },
         [](Terminal& t, bool v) { t.options_.ambiguousCharsAreWide = v; }},
        {"convertEol", nullptr, nullptr, [](const Terminal& t) { return t.options_.convertEol; },
         [](Terminal& t, bool v) { t.options_.convertEol = v; }},
    };

    // Restored as 0 when missing.
    static constexpr Integer integers[] = {
        {"tabStopWidth", [](const Terminal& t) -> std::int64_t { return t.tabStopWidth_; },
         [](Terminal& t, std::int64_t v) { t.tabStopWidth_ = static_cast<int>(v); }},
        // The active designated set is gLevel here; both keys carry it.
        {"gcharset", [](const Terminal& t) -> std::int64_t { return t.gLevel; }, [](Terminal&, std::int64_t) {}},
        {"gLevel", [](const Terminal& t) -> std::int64_t { return t.gLevel; },
         [](Terminal& t, std::int64_t v) { t.gLevel = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); }},
        {"currentCharProtection", [](const Terminal& t) -> std::int64_t { return t.currentCharProtection; },
         [](Terminal& t, std::int64_t v) {
             // Clamping comes before the cast because a bare cast would wrap: 256 would become 0,
             // whereas here it becomes 255, and -1 becomes 0.
             t.currentCharProtection = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
         }},
        {"savedCharProtection", [](const Terminal& t) -> std::int64_t { return t.savedCharProtection; },
         [](Terminal& t, std::int64_t v) {
             t.savedCharProtection = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
         }},
        // The engine keeps no last buffer column; the key stays for readers
        // that expect it.
        {"lastBufferCol", [](const Terminal&) -> std::int64_t { return 0; }, [](Terminal&, std::int64_t) {}},
    };

    // `set` gets nullptr for a missing key.
    static constexpr Text texts[] = {
        {"mouseMode",
         [](const Terminal& t) -> std::optional<std::string> { return caseName(t.modes.mouseMode, mouseModeNames); },
         [](Terminal& t, const std::string* v) {
             // Goes through setMouseMode() instead of assigning modes.mouseMode as the
             // neighbouring rows do with their fields. A missing or unknown name leaves the
             // current mode in place.
             if (auto m = caseNamed<MouseMode>(v, mouseModeNames)) t.setMouseMode(*m);
         }},
        {"mouseProtocol",
         [](const Terminal& t) -> std::optional<std::string> {
             return caseName(t.modes.mouseProtocol, mouseProtocolNames);
         },
         [](Terminal& t, const std::string* v) {
             if (auto p = caseNamed<MouseProtocolEncoding>(v, mouseProtocolNames)) t.modes.mouseProtocol = *p;
         }},
        {"charProtectionMode",
         [](const Terminal& t) -> std::optional<std::string> {
             return caseName(t.charProtectionMode, charProtectionNames);
         },
         [](Terminal& t, const std::string* v) {
             if (auto m = caseNamed<CharProtectionMode>(v, charProtectionNames)) t.charProtectionMode = *m;
         }},
        {"cursorStyle",
         [](const Terminal& t) -> std::optional<std::string> {
             return caseName(t.options_.cursorStyle, cursorStyleNames);
         },
         [](Terminal& t, const std::string* v) {
             // Unlike the other named values, an unknown or missing style does not keep the
             // terminal's current one but falls back to blinkBlock.
             t.options_.cursorStyle = caseNamed<CursorStyle>(v, cursorStyleNames).value_or(CursorStyle::blinkBlock);
         }},
        {"conformance",
         [](const Terminal& t) -> std::optional<std::string> {
             return caseName(t.modes.conformance, conformanceNames);
         },
         [](Terminal& t, const std::string* v) {
             if (auto c = caseNamed<TerminalConformance>(v, conformanceNames)) t.modes.conformance = *c;
         }},
        {"defaultCursorStyle",
         [](const Terminal& t) -> std::optional<std::string> {
             return caseName(t.modes.defaultCursorStyle, cursorStyleNames);
         },
         [](Terminal& t, const std::string* v) {
             if (auto c = caseNamed<CursorStyle>(v, cursorStyleNames)) t.modes.defaultCursorStyle = *c;
         }},
        {"termName", [](const Terminal& t) -> std::optional<std::string> { return t.options_.termName; },
         [](Terminal& t, const std::string* v) {
             // A record without a name keeps the terminal's current one, while the title rows
             // below reset to an empty string.
             if (v) t.options_.termName = *v;
         }},
        {"title", [](const Terminal& t) -> std::optional<std::string> { return t.terminalTitle; },
         [](Terminal& t, const std::string* v) { t.terminalTitle = v ? *v : std::string(); }},
        {"iconTitle", [](const Terminal& t) -> std::optional<std::string> { return t.iconTitle; },
         [](Terminal& t, const std::string* v) { t.iconTitle = v ? *v : std::string(); }},
        // Present only when set; a restore without them clears the terminal's own.
        {"cwd", [](const Terminal& t) { return t.hostCurrentDirectory; },
         [](Terminal& t, const std::string* v) { t.hostCurrentDirectory = v ? std::optional(*v) : std::nullopt; }},
        {"document", [](const Terminal& t) { return t.hostCurrentDocument; },
         [](Terminal& t, const std::string* v) { t.hostCurrentDocument = v ? std::optional(*v) : std::nullopt; }},
    };

    // A null member pointer tests as false, so the getter is reached only when neither pointer is
    // set.
    static bool read(const Terminal& t, const Mode& m) {
        return m.mode ? t.modes.*m.mode : m.field ? t.*m.field : m.get(t);
    }
    // Must test the pointers in the same order as read(), otherwise a row that set two of them
    // would be saved from one place and restored to another.
    static void write(Terminal& t, const Mode& m, bool v) {
        if (m.mode)
            t.modes.*m.mode = v;
        else if (m.field)
            t.*m.field = v;
        else
            m.set(t, v);
    }

    // Sets a colour and tells the delegate without rebuilding the palette:
    // the palettes come from the record, whole.
    static void setForeground(Terminal& t, const Color& c) {
        t.foregroundColor_ = c;
        // Only the foreground is filled in, so changing both colours sends the host two separate
        // events.
        t.notifyHost(events::ReportColorsChanged{.fg = c});
    }
    static void setBackground(Terminal& t, const Color& c) {
        t.backgroundColor_ = c;
        t.notifyHost(events::ReportColorsChanged{.bg = c});
    }
};

std::optional<TerminalCheckpoint> Terminal::makeCheckpoint() {
    using F = CheckpointFields;
    // Gives up before reading any state when checkpoints are not supported or the parser cannot
    // give a complete snapshot at this moment, so a caller has to handle an empty result.
    if (!supportsCheckpoint_ || !parser_->snapshotComplete()) return std::nullopt;
    TerminalCheckpoint c;
    c.cols = cols_;
    c.rows = rows_;
    for (const auto& m : F::modes) c.modes[std::string(m.key)] = F::read(*this, m);
    for (const auto& m : F::settings) c.modes[std::string(m.key)] = F::read(*this, m);
    // Kept out of the tables because restoring it is not a plain assignment: restoreCheckpoint()
    // calls beginSynchronizedOutput() near its end instead.
    c.modes["synchronizedOutputActive"] = modes.synchronizedOutputActive;
    for (const auto& i : F::integers) c.integers[std::string(i.key)] = i.get(*this);
    // The three palettes are stored back to back in one list with no separators. These counts are
    // what lets a restore cut the list apart again.
    c.integers["installedColors"] = static_cast<std::int64_t>(installedColors_.size());
    c.integers["defaultColors"] = static_cast<std::int64_t>(defaultAnsiColors_.size());
    c.integers["ansiColors"] = static_cast<std::int64_t>(ansiColors_.size());
    // Tells a restore whether colors[2] is the cursor colour or already the first installed
    // palette entry.
    c.integers["cursorColor"] = cursorColor_ ? 1 : 0;
    for (const auto& s : F::texts)
        if (auto v = s.get(*this)) c.strings[std::string(s.key)] = std::move(*v);
    if (hyperLinkTracking_) {
        // The start is kept as a screen row, as a restore into any size reads it.
        c.strings["link"] = hyperLinkTracking_->payload;
        // The tracked row counts from the top of the buffer, so yBase is subtracted. With yBase
        // 100, a link begun on row 110 is stored as 10, and one begun on row 95, now in the
        // scrollback, would give -5 and is stored as 0.
        c.integers["linkRow"] = std::max(0, hyperLinkTracking_->start.row - buffer_->yBase());
        c.integers["linkCol"] = hyperLinkTracking_->start.col;
    }
    for (const auto& [key, color] : specialColors) c.specialColors[key] = components(color);

    // The order here is the format. With a cursor colour and palettes of 16, 16 and 256 entries
    // the list holds 2 + 1 + 16 + 16 + 256 = 291 colours, and the installed palette starts at
    // index 3. Without a cursor colour it starts at index 2.
    c.colors.push_back(components(foregroundColor_));
    c.colors.push_back(components(backgroundColor_));
    if (cursorColor_) c.colors.push_back(components(*cursorColor_));
    for (const auto* palette : {&installedColors_, &defaultAnsiColors_, &ansiColors_})
        for (const Color& color : *palette) c.colors.push_back(components(color));

    // Both saves share this map and the one attribute list, so cell indices from either screen
    // refer to the same table, which a restore hands to both buffers.
    std::unordered_map<Attribute, std::int64_t> attributeIDs;
    c.normal = BufferCheckpointer::save(*normalBuffer_, *this, c.attributes, attributeIDs);
    c.alternate = BufferCheckpointer::save(*altBuffer_, *this, c.attributes, attributeIDs);
    // The saved charsets belong to the terminal, not to the buffers. They are filled in after
    // save(), whose result replaces the whole buffer record and would wipe them if they were set
    // earlier.
    c.normal.savedCharset = charsetRecord(savedCharsetNormal_);
    c.alternate.savedCharset = charsetRecord(savedCharsetAlt_);
    c.activeAlternate = isCurrentBufferAlternate();
    // The stacks carry no names in the record, so this order has to match the array of stacks in
    // restoreCheckpoint().
    for (const TitleStack* stack :
         {&modes.titleStack, &modes.iconTitleStack, &modes.terminalTitleStack, &modes.terminalIconStack})
        c.stringStacks.emplace_back(stack->entries().begin(), stack->entries().end());
    c.charsets.push_back(charsetRecord(charset_));
    for (const CharsetTable* table : gCharsets) c.charsets.push_back(charsetRecord(table));
    c.attribute = CheckpointAttribute::from(curAttr);
    // Slot 0 is the normal screen and slot 1 the alternate one, in both lists; a restore relies on
    // that pairing.
    for (const KeyboardModeState* k : {&modes.keyboardModeNormal, &modes.keyboardModeAlt}) {
        c.keyboardFlags.push_back(k->flags);
        c.keyboardStacks.emplace_back(k->stack.begin(), k->stack.end());
    }
    c.setParserSnapshot(parser_->snapshot());
    c.utf8.assign(putback_.begin(), putback_.end());
    return c;
}

// Needs at least four string stacks, two keyboard entries, two colours and one charset more than
// gCharsets holds, all read by index. It reports no failure, and the old state is overwritten as
// it goes, so a bad record must be rejected before the call.
void Terminal::restoreCheckpoint(const TerminalCheckpoint& c, bool preservingTheme) {
    using F = CheckpointFields;
    // The theme is copied now because the colour section below overwrites all four members before
    // `preservingTheme` is looked at.
    const Color themeForeground = foregroundColor_;
    const Color themeBackground = backgroundColor_;
    const std::vector<Color> themeInstalled = installedColors_;
    const std::vector<Color> themeDefaults = defaultAnsiColors_;
    auto integer = [&](std::string_view key) {
        auto it = c.integers.find(std::string(key));
        return it == c.integers.end() ? std::int64_t{0} : it->second;
    };
    // The pointer refers into the record's own map, so the setters copy the string and do not keep
    // the pointer.
    auto text = [&](std::string_view key) -> const std::string* {
        auto it = c.strings.find(std::string(key));
        return it == c.strings.end() ? nullptr : &it->second;
    };

    // Ends an update still open on the old contents before they are replaced. It is begun again
    // near the end only if the record asks for it.
    endSynchronizedOutput();
    cols_ = static_cast<int>(c.cols);
    rows_ = static_cast<int>(c.rows);
    options_.cols = cols_;
    options_.rows = rows_;
    // A normal buffer recorded without scrollback is recreated with a limit of 0, whereas the
    // alternate one is made with no limit value at all.
    options_.scrollback = static_cast<int>(c.normal.scrollback.value_or(0));
    // Applied before the buffers are created and filled, so that work already runs under the
    // restored options.
    for (const auto& m : F::settings) {
        auto it = c.modes.find(std::string(m.key));
        F::write(*this, m, it != c.modes.end() && it->second);
    }
    // These two texts live in options_ and go in early with the other options. The later loop over
    // the texts skips them, so they are applied once.
    for (std::string_view key : {"cursorStyle", "termName"})
        for (const auto& s : F::texts)
            if (s.key == key) s.set(*this, text(key));

    // Leftover input, the parser's state and the cluster tables belong to the old contents. They
    // are emptied before the new buffers are filled, as clearing them afterwards would also
    // discard whatever the filling had added.
    putback_.clear();
    joined_.clear();
    parser_->reset();
    indexToChar_.clear();
    charToIndex_.clear();
    freeClusterCodes_.clear();
    clusterRefusals_ = 0;
    refusalsBeforeCollection_ = 1;
    clusterCache_.reset();
    joinedPairs_.clear();

    tabStopWidth_ = static_cast<int>(std::clamp<std::int64_t>(integer("tabStopWidth"), 1, TerminalOptions::maxTabStopWidth));
    // The old buffers go only after buffer_ points at a new one.
    auto normal = makeBuffer(options_.scrollback);
    auto alternate = makeBuffer(std::nullopt);
    buffer_ = normal.get();
    normalBuffer_ = std::move(normal);
    altBuffer_ = std::move(alternate);
    BufferCheckpointer::restore(*normalBuffer_, c.normal, *this, c.attributes);
    BufferCheckpointer::restore(*altBuffer_, c.alternate, *this, c.attributes);
    // Chosen only after both buffers are filled. The pointer is set directly, and the host learns
    // which screen is active from the BufferActivated event at the end.
    buffer_ = c.activeAlternate ? altBuffer_.get() : normalBuffer_.get();

    // A key absent from the record leaves the terminal's present flag as it is, unlike the
    // settings above, which turn false.
    for (const auto& m : F::modes)
        if (auto it = c.modes.find(std::string(m.key)); it != c.modes.end()) F::write(*this, m, it->second);
    // Has to follow the loop, which writes only the terminal's own flags, so that it passes on the
    // restored values and not the old ones.
    syncBufferModes();
    // Every row's setter runs, with 0 for a missing key. The empty setters of "gcharset" and
    // "lastBufferCol" ignore theirs, so "gLevel" alone decides the active set.
    for (const auto& i : F::integers) i.set(*this, integer(i.key));
    for (const auto& s : F::texts)
        if (s.key != "cursorStyle" && s.key != "termName") s.set(*this, text(s.key));

    charset_ = charsetOf(c.charsets[0]);
    // Slot 0 is the active mapping, hence the offset of one: G2 is read from charsets[3].
    for (std::size_t g = 0; g < gCharsets.size(); ++g) gCharsets[g] = charsetOf(c.charsets[g + 1]);
    savedCharsetNormal_ = charsetOf(c.normal.savedCharset);
    savedCharsetAlt_ = charsetOf(c.alternate.savedCharset);
    curAttr = c.attribute.value();
    // Only the protocol's bits; the stacks are at most 16 deep (validated).
    KeyboardModeState* keyboards[] = {&modes.keyboardModeNormal, &modes.keyboardModeAlt};
    for (std::size_t k = 0; k < 2; ++k) {
        keyboards[k]->flags = static_cast<std::uint8_t>(c.keyboardFlags[k] & KittyKeyboardFlags::all);
        // The old entries are dropped first, then the recorded ones are appended in the order they
        // were saved, so the last one saved is again at the back.
        keyboards[k]->stack.clear();
        for (std::int64_t flags : c.keyboardStacks[k])
            keyboards[k]->stack.push_back(static_cast<std::uint8_t>(flags & KittyKeyboardFlags::all));
    }
    TitleStack* stacks[] = {&modes.titleStack, &modes.iconTitleStack, &modes.terminalTitleStack,
                            &modes.terminalIconStack};
    for (std::size_t k = 0; k < 4; ++k) {
        *stacks[k] = TitleStack();
        // A longer list keeps its newest entries, as pushing does.
        for (const std::string& title : c.stringStacks[k]) stacks[k]->push(title);
    }

    // Colours: foreground, background, the optional cursor colour, then the
    // three palettes.
    std::size_t at = 0;
    // `at` moves through the list one colour at a time, so the reads from here to the last take()
    // must stay in the order makeCheckpoint() wrote them. One read skipped or added shifts every
    // later colour.
    F::setForeground(*this, colorOf(c.colors[at++]));
    F::setBackground(*this, colorOf(c.colors[at++]));
    if (integer("cursorColor") == 1)
        setCursorColor(colorOf(c.colors[at++]));
    else
        setCursorColor(std::nullopt);
    // Stops at the end of the list even when the count asks for more: a count of 16 with 5 colours
    // left gives 5. A count of zero or less gives an empty palette and leaves `at` where it was.
    auto take = [&](std::int64_t n) {
        std::vector<Color> out;
        for (std::int64_t k = 0; k < n && at < c.colors.size(); ++k) out.push_back(colorOf(c.colors[at++]));
        return out;
    };
    installedColors_ = take(integer("installedColors"));
    defaultAnsiColors_ = take(integer("defaultColors"));
    ansiColors_ = take(integer("ansiColors"));

    // A recorded colour equal to the engine's default is taken as never chosen and gives way to
    // the theme; a different one is kept. Someone who explicitly picked the default value cannot
    // be told apart from this.
    if (preservingTheme) {
        // Keep the theme wherever the record only carries the engine's defaults.
        if (foregroundColor_ == Color::defaultForeground) F::setForeground(*this, themeForeground);
        if (backgroundColor_ == Color::defaultBackground) F::setBackground(*this, themeBackground);
        // The form with four iterators also compares lengths, so an empty or shorter installed
        // palette does not count as the default one.
        if (std::equal(installedColors_.begin(), installedColors_.end(), Color::terminalAppColors.begin(),
                       Color::terminalAppColors.end())) {
            // The record's defaults are copied before the theme replaces them, because the loop
            // below needs them to tell which current entries were changed.
            const std::vector<Color> savedDefaults = defaultAnsiColors_;
            installedColors_ = themeInstalled;
            defaultAnsiColors_ = themeDefaults;
            // Limits the loop to indices that exist in all three palettes: sizes 256, 16 and 256
            // compare only the first 16.
            const std::size_t n = std::min({ansiColors_.size(), themeDefaults.size(), savedDefaults.size()});
            // Works entry by entry. If entry 1 still equals the record's default it takes the
            // theme's colour, while entry 2, changed while the terminal ran, keeps its recorded
            // one.
            for (std::size_t i = 0; i < n; ++i)
                if (ansiColors_[i] == savedDefaults[i]) ansiColors_[i] = themeDefaults[i];
        }
    }

    // Cleared first so that a special colour set before the restore but missing from the record
    // does not survive.
    specialColors.clear();
    for (const auto& [key, color] : c.specialColors) specialColors[static_cast<int>(key)] = colorOf(color);
    // Text printed after the restore joins the link that was open, and only that one.
    if (auto link = c.openLink())
        openHyperlink(Position{link->col, buffer_->yBase() + link->row}, link->payload);
    else
        closeHyperlink();

    // The parser was reset earlier and now takes up the half-read sequence again. The pending
    // bytes are put back beside it, because makeCheckpoint() stores them apart from the parser
    // snapshot.
    parser_->restore(c.parserSnapshot());
    putback_.assign(c.utf8.begin(), c.utf8.end());
    // Comes after all other state is in place. A missing key leaves synchronized output off, as it
    // was ended at the start.
    if (auto sync = c.modes.find("synchronizedOutputActive"); sync != c.modes.end() && sync->second)
        beginSynchronizedOutput();

    // Every cell may have changed, so the whole screen is marked for redrawing and not just the
    // rows touched.
    renderMailbox.fullInvalidate = true;
    updateFullScreen();

    if (tdel_) {
        // Sent last, so a host that looks at the terminal while handling one of these events finds
        // the finished state.
        notifyHost(events::BufferActivated{isCurrentBufferAlternate()});
        notifyHost(events::MouseModeChanged{modes.mouseMode});
        notifyHost(events::CursorStyleChanged{options_.cursorStyle});
        notifyHost(events::TitleChanged{terminalTitle});
        // Sent even when the record had no directory, so the host can drop one it got earlier; the
        // document event below works the same way.
        notifyHost(events::DirectoryChanged{hostCurrentDirectory});
        notifyHost(events::DocumentChanged{hostCurrentDocument});
        notifyHost(events::PaletteChanged{});
    }
}

}  // namespace ansiloom
