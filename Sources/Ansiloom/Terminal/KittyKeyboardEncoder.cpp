/*
 * Turns one key event into the bytes a program expects, either in the legacy terminal forms or in
 * those of the kitty keyboard protocol, depending on the flags the program has set. Events that
 * must not be reported are dropped first; the rest go out as plain text, through the path for
 * reporting all keys, or through the path for keys that need a sequence. Those two paths share a
 * key table and two builders of CSI sequences. An empty result means that nothing is to be sent.
 * Each event is encoded by itself, with no state carried to the next.
 */
#include "Ansiloom/Terminal/KittyKeyboardEncoder.h"

#include "TarnwickBase/Utf8.h"

#include <string_view>

namespace ansiloom {

namespace {

using Bytes = std::vector<std::uint8_t>;
using K = KittyFunctionalKey;
using M = KittyKeyboardModifiers;
using F = KittyKeyboardFlags;

// Modifiers that make a key a shortcut rather than typing: with any of them
// held the key's text is not reported.
constexpr std::uint8_t shortcutModifiers = M::alt | M::ctrl | M::super | M::hyper | M::meta;

// The shape of a key's sequence. Special keys have a single-byte legacy form and use CSI u
// otherwise; letter keys are CSI 1 ; modifiers and a final letter; tilde keys are CSI number ;
// modifiers ~; the rest exist only as CSI u.
enum class Form : std::uint8_t { special, letter, tilde, csiU };

struct Encoding {
    Form form;
    int number;  // key code, tilde number, or the final letter
};

// Looks up irregular keys in the switch and computes the others by their distance from the first
// key of a run. The arithmetic depends on the enum's order, so a key inserted in the middle of a
// run shifts the codes of those after it.
Encoding functionalEncoding(K key) {
    switch (key) {
        case K::escape: return {Form::special, 27};
        case K::enter: return {Form::special, 13};
        case K::tab: return {Form::special, 9};
        case K::backspace: return {Form::special, 127};
        case K::insert: return {Form::tilde, 2};
        case K::delete_: return {Form::tilde, 3};
        case K::up: return {Form::letter, 'A'};
        case K::down: return {Form::letter, 'B'};
        case K::left: return {Form::letter, 'D'};
        case K::right: return {Form::letter, 'C'};
        case K::home: return {Form::letter, 'H'};
        case K::end: return {Form::letter, 'F'};
        case K::pageUp: return {Form::tilde, 5};
        case K::pageDown: return {Form::tilde, 6};
        case K::f1: return {Form::letter, 'P'};
        case K::f2: return {Form::letter, 'Q'};
        // Not a letter like its neighbours: CSI with the final R is also how a cursor position
        // report ends, and a program could not tell them apart.
        case K::f3: return {Form::tilde, 13};
        case K::f4: return {Form::letter, 'S'};
        case K::f5: return {Form::tilde, 15};
        case K::f6: return {Form::tilde, 17};
        case K::f7: return {Form::tilde, 18};
        case K::f8: return {Form::tilde, 19};
        case K::f9: return {Form::tilde, 20};
        case K::f10: return {Form::tilde, 21};
        case K::f11: return {Form::tilde, 23};
        case K::f12: return {Form::tilde, 24};
        case K::menu: return {Form::csiU, 57363};
        case K::capsLock: return {Form::csiU, 57358};
        case K::scrollLock: return {Form::csiU, 57359};
        case K::numLock: return {Form::csiU, 57360};
        case K::printScreen: return {Form::csiU, 57361};
        case K::pause: return {Form::csiU, 57362};
        default: break;
    }
    const int index = static_cast<int>(key);
    if (key >= K::f13 && key <= K::f35) return {Form::csiU, 57376 + index - static_cast<int>(K::f13)};
    // keypad0 .. volumeMute and the modifier keys run on without gaps.
    if (key >= K::keypad0 && key <= K::volumeMute) return {Form::csiU, 57399 + index - static_cast<int>(K::keypad0)};
    // Whatever reaches this point is numbered from leftShift without a check, so a key added to
    // the enum needs a case or a range above unless it belongs to this run.
    return {Form::csiU, 57441 + index - static_cast<int>(K::leftShift)};
}

void appendNumber(Bytes& out, std::uint32_t n) {
    const std::string s = std::to_string(n);
    out.insert(out.end(), s.begin(), s.end());
}

void appendCsi(Bytes& out) {
    out.push_back(0x1B);
    out.push_back('[');
}

void appendUtf8(Bytes& out, char32_t c) { tarnwick::base::appendUtf8(out, c); }

bool isValidScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }
bool isControlScalar(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Code points of UTF-8 text; a malformed sequence becomes U+FFFD so that
// bad text is reported as such rather than cut short.
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        // The number of continuation bytes the lead byte announces, or -1 for a byte that cannot
        // start a sequence. The mask on the next line keeps the payload bits of the lead: C3 A9
        // starts as 3 and ends as 0xE9.
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra <= 0 ? b : b & (0x3F >> extra);
        // Checks that the whole sequence lies inside the text before the loop indexes into it.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cont = static_cast<std::uint8_t>(s[i + k]);
            ok = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        if (!ok || !isValidScalar(c)) {
            out.push_back(0xFFFD);
            // Moves on by one byte only, so that a valid character right after the bad byte is
            // still found. A truncated E2 82 therefore yields two U+FFFD.
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool hasText(const KittyKeyEvent& e) { return e.text && !e.text->empty(); }

bool containsControlScalars(const std::string& text) {
    for (char32_t c : codePoints(text))
        if (isControlScalar(c)) return true;
    return false;
}

Bytes textBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Encodes a single event. It holds references to the encoder and the event, so it must not outlive
// the call that creates it.
class EventEncoder {
public:
    EventEncoder(const KittyKeyboardEncoder& encoder, const KittyKeyEvent& event) : enc_(encoder), e_(event) {}

    // The order of the tests matters: events that may not be reported are discarded before any
    // form is chosen, so the code further down can take a release to mean that reportEvents is
    // set.
    std::optional<Bytes> encode() const {
        const std::uint8_t f = enc_.flags;
        const bool allKeys = f & F::reportAllKeys;
        const bool release = e_.eventType == KittyKeyboardEventType::release;
        const bool includeText = allKeys && (f & F::reportText) && !release && !(e_.modifiers & shortcutModifiers);
        const bool modifierKey = e_.key.kind == KittyKey::Kind::functional && isKittyModifierKey(e_.key.functionalKey);

        if (release && !(f & F::reportEvents)) return std::nullopt;
        // These three keep their legacy bytes on a press, which a program not asking for all keys
        // reads as ordinary input, so their releases are held back even with reportEvents set.
        if (release && !allKeys && (is(K::enter) || is(K::tab) || is(K::backspace))) return std::nullopt;
        if (e_.composing) {
            // While an input method is composing, keys belong to it. Only modifier keys get
            // through, and only when all keys are reported.
            if (!(modifierKey && allKeys)) return std::nullopt;
        } else if (!allKeys && modifierKey) {
            return std::nullopt;
        }

        if (hasText(e_)) {
            // Text that contains a control character, such as the carriage return Enter itself
            // produces, is not a commit and goes on as a normal key.
            if ((is(K::enter) || is(K::backspace)) && !containsControlScalars(*e_.text)) {
                // Text an input method committed through the key.
                if (is(K::backspace)) return std::nullopt;
                return textBytes(*e_.text);
            }
            if (allKeys) return encodeAllKeys(includeText);
            // A functional key is reported as the key; its text is dropped on this path.
            if (e_.key.kind == KittyKey::Kind::functional) return encodeNonText();
            const bool shift = e_.modifiers & M::shift;
            // Alternate codes fit only in a CSI u sequence, so a key that has some, or is typed
            // with Shift, cannot go out as plain text here.
            if ((f & F::reportAlternates) && (shift || e_.shiftedKey || e_.baseLayoutKey)) return encodeNonText();
            // With disambiguate set, Alt or Ctrl turns a text key into a key report; for scalar
            // 'c' and a modifier byte of 4 it is CSI 99;5u.
            if (e_.modifiers & M::alt) {
                if (f & F::disambiguate) return encodeNonText();
            } else if ((e_.modifiers & M::ctrl) && (f & F::disambiguate)) {
                return encodeNonText();
            }
            // Plain text has no way to mark a release, so sending it would type the character a
            // second time.
            if (release) return std::nullopt;
            return textBytes(*e_.text);
        }
        return allKeys ? encodeAllKeys(includeText) : encodeNonText();
    }

private:
    bool is(K key) const { return e_.key.is(key); }
    // A press is the protocol's default type, so it is left out even when event types are
    // requested.
    bool reportType(bool includeEventType) const {
        return includeEventType && e_.eventType != KittyKeyboardEventType::press;
    }
    std::optional<KittyKeyboardEventType> typeIf(bool includeEventType) const {
        if (reportType(includeEventType)) return e_.eventType;
        return std::nullopt;
    }

    // Every key becomes an escape sequence here, Enter, Tab and Backspace included. Keys with a
    // letter or tilde form keep it and carry no text or alternate codes; Escape never carries
    // text.
    std::optional<Bytes> encodeAllKeys(bool includeText) const {
        const bool alternates = enc_.flags & F::reportAlternates;
        const bool events = enc_.flags & F::reportEvents;
        if (is(K::enter)) return encodeCsiU(13, includeText, alternates, events);
        if (is(K::tab)) return encodeCsiU(9, includeText, alternates, events);
        if (is(K::backspace)) return encodeCsiU(127, includeText, alternates, events);
        if (is(K::escape)) return encodeCsiU(27, false, alternates, events);
        if (e_.key.kind == KittyKey::Kind::functional) {
            const Encoding enc = functionalEncoding(e_.key.functionalKey);
            switch (enc.form) {
                case Form::letter:
                    return buildCsiWithModifier(1, e_.modifiers, typeIf(events), static_cast<char>(enc.number), true);
                case Form::tilde: return buildCsiWithModifier(enc.number, e_.modifiers, typeIf(events), '~', false);
                case Form::csiU:
                case Form::special: return encodeCsiU(enc.number, includeText, alternates, events);
            }
        }
        // A Unicode key supplies its own scalar as the code. An event with no key gets code 0, so
        // with text reporting on, a committed é is sent as CSI 0;;233u.
        return encodeCsiU(std::nullopt, includeText, alternates, events);
    }

    // Handles keys not sent as plain text when not all keys are reported. It prefers the legacy
    // form and moves to a protocol form where a flag asks for it or the legacy form cannot express
    // the event.
    std::optional<Bytes> encodeNonText() const {
        const bool disambiguate = enc_.flags & F::disambiguate;
        const bool events = enc_.flags & F::reportEvents;
        const bool alternates = enc_.flags & F::reportAlternates;
        const std::uint8_t m = e_.modifiers;  // lock bits always reported
        const bool hasExtras = m != 0 || reportType(events);
        switch (e_.key.kind) {
            case KittyKey::Kind::none: return encodeCsiU(std::nullopt, false, alternates, events);
            case KittyKey::Kind::unicode:
                // An empty legacy result is not the end: combinations such as Super with a letter
                // or Ctrl+Shift fall through to CSI u.
                if (!disambiguate)
                    if (auto legacy = legacyTextKeySequence()) return legacy;
                return encodeCsiU(e_.key.scalar, false, alternates, events);
            case KittyKey::Kind::functional: break;
        }
        const K key = e_.key.functionalKey;
        const Encoding enc = functionalEncoding(key);
        switch (key) {
            case K::enter:
            case K::tab:
            case K::backspace:
                // Without modifiers or an event type to report, these keys keep their single byte
                // even with disambiguate set.
                if (disambiguate && hasExtras) return encodeCsiU(enc.number, false, alternates, events);
                return legacySpecialKeySequence();
            case K::escape:
                // Unlike Enter, Escape changes form even without modifiers, because a lone ESC
                // byte is also the start of every other sequence.
                if (disambiguate) return encodeCsiU(27, false, alternates, events);
                return legacySpecialKeySequence();
            default: break;
        }
        switch (enc.form) {
            case Form::letter: {
                const char final = static_cast<char>(enc.number);
                // The builder drops the 1 when there is nothing to report, so a plain Up under
                // disambiguate is still ESC [ A, whatever the cursor mode.
                if (disambiguate || hasExtras) return buildCsiWithModifier(1, m, typeIf(events), final, true);
                // F1, F2 and F4 always use ESC O here; the arrows, Home and End do so only in
                // application cursor mode.
                const bool ss3 = (key == K::f1 || key == K::f2 || key == K::f4) || enc_.applicationCursor;
                if (ss3) return Bytes{0x1B, 'O', static_cast<std::uint8_t>(final)};
                return Bytes{0x1B, '[', static_cast<std::uint8_t>(final)};
            }
            // The legacy and protocol forms coincide for these keys: Delete is CSI 3~, and CSI
            // 3;5~ with a modifier byte of 4.
            case Form::tilde: return buildCsiWithModifier(enc.number, m, typeIf(events), '~', false);
            case Form::csiU:
            case Form::special: break;
        }
        return encodeCsiU(enc.number, false, alternates, events);
    }

    // CSI code [: shifted [: base]] [; m [: type]] [; text] u
    Bytes encodeCsiU(std::optional<std::uint32_t> overrideCode, bool includeText, bool includeAlternates,
                     bool includeEventType) const {
        // Fields are positional, so one that is skipped before a later one must still leave its
        // separator. An override code takes precedence over the event's own key.
        std::uint32_t code = 0;
        if (overrideCode) {
            code = *overrideCode;
        } else if (e_.key.kind == KittyKey::Kind::unicode) {
            code = e_.key.scalar;
        } else if (e_.key.kind == KittyKey::Kind::functional) {
            const Encoding enc = functionalEncoding(e_.key.functionalKey);
            if (enc.form == Form::special || enc.form == Form::csiU) code = static_cast<std::uint32_t>(enc.number);
        }
        const std::uint8_t m = e_.modifiers;
        const bool typed = reportType(includeEventType);

        Bytes out;
        appendCsi(out);
        appendNumber(out, code);
        if (includeAlternates) {
            // The shifted code is written only while Shift is held. For scalar 97 with shifted key
            // 65 and a modifier byte of 1 the result is CSI 97:65;2u.
            if ((m & M::shift) && e_.shiftedKey) {
                out.push_back(':');
                appendNumber(out, *e_.shiftedKey);
                if (e_.baseLayoutKey) {
                    out.push_back(':');
                    appendNumber(out, *e_.baseLayoutKey);
                }
            } else if (e_.baseLayoutKey) {
                // The two colons leave the shifted field empty, so the base layout code stays
                // third: Cyrillic 1089 on the key of 'c' is 1089::99.
                out.push_back(':');
                out.push_back(':');
                appendNumber(out, *e_.baseLayoutKey);
            }
        }
        bool wroteModifiers = false;
        // The field holds the modifiers plus one, so 1 stands for none. It must be written even
        // without modifiers when a type follows: a release, type 3, then gives ;1:3.
        if (m != 0 || typed) {
            out.push_back(';');
            appendNumber(out, static_cast<std::uint32_t>(m) + 1);
            if (typed) {
                out.push_back(':');
                appendNumber(out, static_cast<std::uint32_t>(e_.eventType));
            }
            wroteModifiers = true;
        }
        if (includeText && e_.text) {
            std::vector<char32_t> points;
            // Control characters are never reported as text; if nothing else remains, the whole
            // field is left out.
            for (char32_t c : codePoints(*e_.text))
                if (!isControlScalar(c)) points.push_back(c);
            if (!points.empty()) {
                out.push_back(';');
                // Stands in for the missing modifier field; without it the text would be read as
                // modifiers. A plain 'a' with its text is CSI 97;;97u.
                if (!wroteModifiers) out.push_back(';');
                for (std::size_t i = 0; i < points.size(); ++i) {
                    if (i) out.push_back(':');
                    appendNumber(out, points[i]);
                }
            }
        }
        out.push_back('u');
        return out;
    }

    // Builds the letter and tilde forms. Only a letter key may drop its number, and only if
    // neither modifiers nor a type follow, since they must remain the second parameter: modifier
    // byte 4 with 'D' gives CSI 1;5D.
    static Bytes buildCsiWithModifier(int number, std::uint8_t m, std::optional<KittyKeyboardEventType> type,
                                      char terminator, bool omitDefaultNumber) {
        Bytes out;
        appendCsi(out);
        if (m == 0 && !type && omitDefaultNumber && number == 1) {
            out.push_back(static_cast<std::uint8_t>(terminator));
            return out;
        }
        appendNumber(out, static_cast<std::uint32_t>(number));
        if (m != 0 || type) {
            out.push_back(';');
            appendNumber(out, static_cast<std::uint32_t>(m) + 1);
            if (type) {
                out.push_back(':');
                appendNumber(out, static_cast<std::uint32_t>(*type));
            }
        }
        out.push_back(static_cast<std::uint8_t>(terminator));
        return out;
    }

    std::optional<Bytes> legacySpecialKeySequence() const {
        if (e_.eventType != KittyKeyboardEventType::press) return std::nullopt;
        Bytes out;
        // Alt is an ESC in front of whatever the key sends: Alt+Enter is 1B 0D, and Alt+Shift+Tab
        // is ESC followed by ESC [ Z.
        if (e_.modifiers & M::alt) out.push_back(0x1B);
        switch (e_.key.functionalKey) {
            case K::escape: out.push_back(0x1B); break;
            case K::enter: out.push_back(13); break;
            case K::tab:
                if (e_.modifiers & M::shift)
                    out.insert(out.end(), {0x1B, '[', 'Z'});
                else
                    out.push_back(9);
                break;
            case K::backspace:
                // The || binds tighter than the ?:, so either the setting or Ctrl is enough to
                // select 8 instead of 127.
                out.push_back(enc_.backspaceSendsControlH || (e_.modifiers & M::ctrl) ? 8 : 127);
                break;
            default: return std::nullopt;
        }
        return out;
    }

    // Gives the bytes a terminal without the protocol would send for a character key. An empty
    // result tells encodeNonText to use CSI u instead.
    std::optional<Bytes> legacyTextKeySequence() const {
        if (e_.eventType != KittyKeyboardEventType::press || e_.key.kind != KittyKey::Kind::unicode) return std::nullopt;
        const char32_t scalar = e_.key.scalar;
        if (!isValidScalar(scalar)) return std::nullopt;
        const std::uint8_t m = e_.modifiers;
        // Legacy bytes have no way to express these three modifiers, nor Shift together with Ctrl;
        // sending the bare character would lose them.
        if (m & (M::super | M::hyper | M::meta)) return std::nullopt;
        if ((m & M::shift) && (m & M::ctrl)) return std::nullopt;
        Bytes out;
        out.reserve(8);  // also quiets a false GCC 12 -Wstringop-overflow
        if (m & M::alt) out.push_back(0x1B);
        if (m & M::ctrl) {
            // The ESC for Alt is already in place, so Ctrl+Alt+C becomes 1B 03. A scalar without a
            // control code falls through and is sent as its character.
            if (auto control = kittyLegacyControlMapping(scalar)) {
                out.push_back(*control);
                return out;
            }
        }
        // The event's own text wins over the key's scalar, since it already reflects the layout
        // and Shift.
        if (hasText(e_)) {
            out.insert(out.end(), e_.text->begin(), e_.text->end());
        } else {
            appendUtf8(out, (m & M::shift) && e_.shiftedKey ? *e_.shiftedKey : scalar);
        }
        return out;
    }

    const KittyKeyboardEncoder& enc_;
    const KittyKeyEvent& e_;
};

}  // namespace

std::optional<KittyKeyboardEventType> kittyKeyboardEventType(int raw) {
    // Checked before the cast, so a raw number outside 1 to 3 never becomes an enum value.
    if (raw < 1 || raw > 3) return std::nullopt;
    return static_cast<KittyKeyboardEventType>(raw);
}

std::optional<std::uint8_t> kittyLegacyControlMapping(char32_t scalar) {
    // Folding the case first gives 'C' and 'c' the same code, 3.
    if (scalar >= 'A' && scalar <= 'Z') scalar += 'a' - 'A';
    if (scalar >= 'a' && scalar <= 'z') return static_cast<std::uint8_t>(scalar - 'a' + 1);
    switch (scalar) {
        case ' ':
        case '@':
        case '2': return 0;
        case '3':
        case '[': return 27;
        case '4':
        case '\\': return 28;
        case '5':
        case ']': return 29;
        case '6':
        case '^':
        case '~': return 30;
        case '7':
        case '/':
        case '_': return 31;
        case '8':
        case '?': return 127;
        case '0':
        case '1':
        // These digits have no control code, so Ctrl leaves them as they are: Ctrl+1 sends "1".
        case '9': return static_cast<std::uint8_t>(scalar);
        default: return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> KittyKeyboardEncoder::encode(const KittyKeyEvent& event) const {
    // The temporary lives until the call returns, which keeps its references to this encoder and
    // the event valid throughout.
    return EventEncoder(*this, event).encode();
}

}  // namespace ansiloom
