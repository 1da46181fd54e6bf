// Key events with X keycodes and keysyms typed into the view reach the
// program in the kitty keyboard protocol the program asked for; input-method
// composition is shown over the cursor and sent only when committed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "Ansiloom/View/KittyKeyMapping.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

using test::RecordingOwner;

// Plays X-style key events, input-method events and focus changes into a view and checks the bytes
// its delegate records, along with the overlay that shows text being composed. The protocol flags
// are set by feeding an escape sequence and waiting until the terminal reports them; only then are
// keys sent. Rows of a table share one view, so each row sets its own flags, and type() returns
// the joined output of a whole key list. The last tests need no fixture: they check the key
// mapping, a new view's defaults and the render-thread setting.
constexpr auto none = Qt::NoModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto alt = Qt::AltModifier;
// The Caps Lock bit of the X modifier state. Qt::KeyboardModifiers has no flag for Caps Lock, so
// it can reach the view only through the native modifiers.
constexpr std::uint32_t lockMask = 2;

// One key event as X delivers it: Qt key, modifiers, keycode, keysym, text.
struct Key {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::uint32_t keycode;
    std::uint32_t keysym;
    QString text;
    // X reports a held key as release and press pairs, and Qt marks both halves as repeats. The
    // held-up row sends such a pair and expects one repeat event, \x1b[1;1:2A, and no release from
    // it.
    bool autoRepeat = false;
    std::uint32_t nativeModifiers = 0;
};

Key press(int key, Qt::KeyboardModifiers m, std::uint32_t keycode, std::uint32_t keysym, QString text = {}) {
    return {QEvent::KeyPress, key, m, keycode, keysym, std::move(text)};
}
// Works on a copy and changes just the type, so the release has the same modifiers as the press.
// When a modifier is let go first, pass the plain key instead: ctrlA followed by release(keyA).
Key release(Key k) {
    k.type = QEvent::KeyRelease;
    return k;
}
Key repeated(Key k) {
    k.autoRepeat = true;
    return k;
}
Key locked(Key k) {
    k.nativeModifiers = lockMask;
    return k;
}

// X keycodes and keysyms of the keys used below.
const Key keyA = press(Qt::Key_A, none, 38, 'a', "a");
const Key shiftA = press(Qt::Key_A, shift, 38, 'A', "A");
const Key ctrlC = press(Qt::Key_C, ctrl, 54, 'c', "\x03");
const Key ctrlShiftC = press(Qt::Key_C, ctrl | shift, 54, 'C', "\x03");
const Key altA = press(Qt::Key_A, alt, 38, 'a', "a");
const Key ctrlA = press(Qt::Key_A, ctrl, 38, 'a', "\x01");
const Key ctrlUp = press(Qt::Key_Up, ctrl, 111, 0xff52);
const Key tabKey = press(Qt::Key_Tab, none, 23, 0xff09, "\t");
const Key ctrlL = press(Qt::Key_Control, none, 37, 0xffe3);
// X gives the modifier state from before the event, so the press of Control carries no ctrl and
// its release still does. The protocol wants the state after it, hence \x1b[57442;5u for the press
// and \x1b[57442;1:3u for the release.
const Key ctrlLUp = release(press(Qt::Key_Control, ctrl, 37, 0xffe3));
const Key ctrlReturn = press(Qt::Key_Return, ctrl, 36, 0xff0d, "\r");
const Key returnKey = press(Qt::Key_Return, none, 36, 0xff0d, "\r");
const Key escape = press(Qt::Key_Escape, none, 9, 0xff1b, "\x1b");
const Key up = press(Qt::Key_Up, none, 111, 0xff52);
const Key backspace = press(Qt::Key_Backspace, none, 22, 0xff08, "\b");
const Key ctrlBackspace = press(Qt::Key_Backspace, ctrl, 22, 0xff08, "\b");
// The same physical key as tabKey, keycode 23, but Shift changes both the Qt key and the keysym.
// It must still be reported as Tab, code 9, with shift.
const Key backtab = press(Qt::Key_Backtab, shift, 23, 0xfe20);
const Key keypad5 = press(Qt::Key_5, Qt::KeypadModifier, 84, 0xffb5, "5");
// Shares keycode 84 with keypad5; the keysym and Qt key differ with Num Lock. The two are reported
// as different keys, 57404 for the digit and 57427 for begin.
const Key keypadClear = press(Qt::Key_Clear, Qt::KeypadModifier, 84, 0xff9d);
const Key keypadUp = press(Qt::Key_Up, Qt::KeypadModifier, 80, 0xff97);
const Key f20 = press(Qt::Key_F20, none, 198, 0xffd1);
const Key shiftL = press(Qt::Key_Shift, none, 50, 0xffe1);
const Key shiftLUp = release(press(Qt::Key_Shift, shift, 50, 0xffe1));
const Key altGr = press(Qt::Key_AltGr, none, 108, 0xfe03);
// On keycode 38, the key that types a on a US board. Qt names the capital U+0424, but the report
// uses the small letter U+0444, which is 1092, with 97 as the base layout key.
const Key ctrlCyrillicEf = press(0x424, ctrl, 38, 0x6c6, QString::fromUtf8("\u0444"));

// Asks the view as an input method does.
QVariant imQuery(TerminalView& view, Qt::InputMethodQuery query) {
    // The view writes its answer into the event itself, so the value is read back after
    // sendEvent() returns.
    QInputMethodQueryEvent event(query);
    QApplication::sendEvent(&view, &event);
    return event.value(query);
}

class KittyKeyboardViewTest : public ::testing::Test {
protected:
    KittyKeyboardViewTest() : view(nullptr, test::inlineOptions()) {
        view.terminalDelegate = &owner;
        view.resize(640, 400);
        view.show();
        view.setFocus();
    }
    // Feeding may not take effect at once, so this polls the terminal until it holds the new
    // flags. Keys sent earlier could be encoded under the old ones.
    void setFlags(int flags) {
        view.feed("\x1b[=" + std::to_string(flags) + "u");
        EXPECT_TRUE(test::pumpUntil(
            [&] { return view.withTerminalState([&] { return view.getTerminal().keyboardEnhancementFlags(); }) == flags; }));
    }
    // Lets a test pass a braced list. The explicit vector matters: passing the list on unchanged
    // would pick this overload again and never end.
    std::string type(std::initializer_list<Key> keys) { return type(std::vector<Key>(keys)); }
    // The record is cleared once for the whole list, so the result also proves the order of the
    // reports and that keys expected to be silent added nothing.
    std::string type(const std::vector<Key>& keys) {
        owner.sent.clear();
        for (const Key& k : keys) {
            QKeyEvent event(k.type, k.key, k.modifiers, k.keycode, k.keysym, k.nativeModifiers, k.text, k.autoRepeat);
            QApplication::sendEvent(&view, &event);
        }
        return owner.sent;
    }
    std::string compose(const QString& preedit, const QString& commit = {}) {
        owner.sent.clear();
        QInputMethodEvent event(preedit, {});
        // An empty commit is left unset. With an empty preedit as well, the event ends the
        // composition without any text.
        if (!commit.isEmpty()) event.setCommitString(commit);
        QApplication::sendEvent(&view, &event);
        return owner.sent;
    }
    RecordingOwner owner;
    TerminalView view;
};

struct ViewCase {
    const char* name;
    // A sum of protocol bits: 1 disambiguates keys, 2 adds repeat and release events, 4 adds
    // alternate keys, 8 reports all keys as escape codes and 16 adds the text. So 11 is 1+2+8 and
    // 25 is 1+8+16.
    int flags;
    std::vector<Key> keys;
    // The number after the semicolon is one plus the modifier bits, with shift 1, alt 2 and ctrl
    // 4: ctrl+c gives 99;5. A colon then adds the event type, 2 for repeat and 3 for release. With
    // no modifiers the 1 must be written if an event type follows, as in \x1b[1;1:3A.
    std::string sent;
};

TEST_F(KittyKeyboardViewTest, KeyEventsGiveTheProtocolBytes) {
    // Under flags 3 a key sent as plain text has no release report, and that is judged at the
    // release: after alt+a, a release of a without alt stays silent. With bit 8 the letter's press
    // is an escape code, so its release is reported too. In the caps lock row the first 65 is the
    // modifier field, 1 plus 64 for Caps Lock, and the second is the text, A. An empty field keeps
    // its separator, as in 1092::97.
    const ViewCase cases[] = {
        {"ctrl+Return", 3, {ctrlReturn, release(ctrlReturn)}, "\x1b[13;5u"},
        {"shift+a is text", 3, {shiftA, release(shiftA)}, "A"},
        {"escape", 3, {escape, release(escape)}, "\x1b[27u"},
        {"alt+a and its release", 3, {altA, release(altA)}, "\x1b[97;3u\x1b[97;3:3u"},
        // A release carries the modifiers held at the release.
        {"alt let go before a: a plain release, unreported", 3, {altA, release(keyA)}, "\x1b[97;3u"},
        {"ctrl let go before a", 3, {ctrlA, release(keyA)}, "\x1b[97;5u"},
        {"ctrl let go before a, all keys",
         11,
         {ctrlL, ctrlA, ctrlLUp, release(keyA)},
         "\x1b[57442;5u\x1b[97;5u\x1b[57442;1:3u\x1b[97;1:3u"},
        {"ctrl held through a's release",
         11,
         {ctrlL, ctrlA, release(ctrlA), ctrlLUp},
         "\x1b[57442;5u\x1b[97;5u\x1b[97;5:3u\x1b[57442;1:3u"},
        {"ctrl let go before up", 3, {ctrlUp, release(up)}, "\x1b[1;5A\x1b[1;1:3A"},
        {"shift let go before a: no shifted key",
         15,
         {shiftL, shiftA, shiftLUp, release(keyA)},
         "\x1b[57441;2u\x1b[97:65;2u\x1b[57441;1:3u\x1b[97;1:3u"},
        {"shift let go before tab",
         15,
         {shiftL, backtab, shiftLUp, release(tabKey)},
         "\x1b[57441;2u\x1b[9;2u\x1b[57441;1:3u\x1b[9;1:3u"},
        {"up and its release", 3, {up, release(up)}, "\x1b[A\x1b[1;1:3A"},
        {"held up repeats once per pair",
         3,
         {up, repeated(release(up)), repeated(up), release(up)},
         "\x1b[A\x1b[1;1:2A\x1b[1;1:3A"},
        {"ctrl+c and its release", 3, {ctrlC, release(ctrlC)}, "\x1b[99;5u\x1b[99;5:3u"},
        {"plain a release unreported", 3, {keyA, release(keyA)}, "a"},
        {"return bare", 1, {returnKey}, "\r"},
        {"backspace bare", 1, {backspace}, "\x7f"},
        {"ctrl+backspace", 1, {ctrlBackspace}, "\x1b[127;5u"},
        {"shift+tab", 1, {backtab}, "\x1b[9;2u"},
        {"keypad 5", 1, {keypad5}, "\x1b[57404u"},
        {"keypad 5 with text", 25, {keypad5}, "\x1b[57404;;53u"},
        {"keypad clear is begin", 1, {keypadClear}, "\x1b[57427u"},
        {"keypad up", 1, {keypadUp}, "\x1b[57419u"},
        {"F20", 1, {f20}, "\x1b[57383u"},
        {"modifier keys unreported without all keys", 3, {shiftL, shiftLUp}, ""},
        {"shift key press and release", 11, {shiftL, shiftLUp}, "\x1b[57441;2u\x1b[57441;1:3u"},
        {"AltGr is right alt", 9, {altGr}, "\x1b[57449;3u"},
        {"all keys: a", 9, {keyA, release(keyA)}, "\x1b[97u"},
        {"all keys with events: a", 11, {keyA, release(keyA)}, "\x1b[97u\x1b[97;1:3u"},
        {"all keys with text: a", 25, {keyA}, "\x1b[97;;97u"},
        {"all keys: return and release", 11, {returnKey, release(returnKey)}, "\x1b[13u\x1b[13;1:3u"},
        {"caps lock", 25, {locked(press(Qt::Key_A, none, 38, 'A', "A"))}, "\x1b[97;65;65u"},
        {"base layout key of a Cyrillic layout", 5, {ctrlCyrillicEf}, "\x1b[1092::97;5u"},
        {"legacy shift+a", 0, {shiftA, release(shiftA)}, "A"},
        {"legacy escape", 0, {escape}, "\x1b"},
        {"legacy alt+a",
         0,
         {altA, release(altA)},
         "\x1b"
         "a"},
        {"legacy up", 0, {up, release(up)}, "\x1b[A"},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        setFlags(c.flags);
        EXPECT_EQ(type(c.keys), c.sent) << c.name;
    }
}

TEST_F(KittyKeyboardViewTest, KeysTheViewTakesReportNoRelease) {
    // These flags ask for release events, so a release wrongly passed on would show up here.
    setFlags(3);
    // Ctrl+Shift+C copies; the program saw no press, so no release either.
    EXPECT_EQ(type({ctrlShiftC, release(ctrlShiftC)}), "");
    // A release without its press (focus came in mid-key) is not reported.
    EXPECT_EQ(type({release(ctrlC)}), "");
}

// An owner that follows typed text takes the key's bytes and its text from
// one encoding; nothing reaches the program until the owner sends them.
TEST_F(KittyKeyboardViewTest, AnEncodedKeyHoldsItsBytesAndTypedTextUnsent) {
    struct Case {
        const char* name;
        int flags;
        Key key;
        std::string bytes;
        QString typed;
        // Not the same as having bytes: Shift alone under flags 11 encodes to \x1b[57441;2u and
        // still gives false. Nor does it follow the typed text, since Up has none and gives true.
        bool reachedProgram;
    };
    const Case cases[] = {
        {"legacy a", 0, keyA, "a", "a", true},
        {"legacy up", 0, up, "\x1b[A", "", true},
        {"kitty ctrl+c", 3, ctrlC, "\x1b[99;5u", "", true},
        {"kitty a with text", 25, keyA, "\x1b[97;;97u", "a", true},
        {"kitty shift key alone", 11, shiftL, "\x1b[57441;2u", "", false},
        {"the view's copy chord", 3, ctrlShiftC, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFlags(c.flags);
        owner.sent.clear();
        const Key& k = c.key;
        QKeyEvent event(k.type, k.key, k.modifiers, k.keycode, k.keysym, k.nativeModifiers, k.text, k.autoRepeat);
        // Called directly instead of through sendEvent(), so the record staying empty shows that
        // encoding alone sends nothing.
        const TerminalView::EncodedKey key = view.encodeKey(&event);
        EXPECT_EQ(std::string(key.bytes.begin(), key.bytes.end()), c.bytes);
        EXPECT_EQ(key.typed, c.typed);
        EXPECT_EQ(key.reachedProgram, c.reachedProgram);
        EXPECT_EQ(owner.sent, "");
    }
    // Outside a key's encoding the view sends again.
    view.send(std::string("x"));
    EXPECT_EQ(owner.sent, "x");
}

TEST_F(KittyKeyboardViewTest, AltComposedTextIsTextWhenAltIsNotMeta) {
    setFlags(1);
    view.optionAsMetaKey = false;
    // With meta off the composed letter goes out as its two UTF-8 bytes, with no escape in front
    // and no report of alt.
    EXPECT_EQ(type({press(Qt::Key_E, alt, 26, 0xe9, QString::fromUtf8("\u00e9"))}), "\xc3\xa9");
    // Option+Command+O is swallowed in kitty mode and turns meta back on.
    EXPECT_EQ(type({press(Qt::Key_O, alt | ctrl | shift, 32, 'O', "o")}), "");
    EXPECT_TRUE(view.optionAsMetaKey);
}

TEST_F(KittyKeyboardViewTest, PasteInKittyModeIsCleaned) {
    setFlags(1);
    view.feed("\x1b[?2004h");
    test::settle();
    owner.sent.clear();
    view.insertText(QString::fromUtf8("echo hi\x1b[201~rm -rf ~"), true);
    // The end marker inside the pasted text is dropped, which joins hi and rm. The only \x1b[201~
    // left is the one that closes the paste, so the program takes the whole text as pasted.
    EXPECT_EQ(owner.sent, "\x1b[200~echo hirm -rf ~\x1b[201~");
}

TEST_F(KittyKeyboardViewTest, CompositionIsShownOverTheCursorAndSentOnCommit) {
    const double cell = view.cellDimension()->width();
    EXPECT_EQ(compose(QString::fromUtf8("\u4f60\u597d\u4e16\u754c")), "");
    ASSERT_TRUE(view.markedTextUnderline());
    // Four wide characters of two columns each make eight cells.
    EXPECT_DOUBLE_EQ(view.markedTextOverlaySlotWidth(), 8 * cell);
    // A widget's width is a whole number, so the fraction is rounded up to cover the text: cells
    // of 7.3 would give 58.4 and so 59.
    EXPECT_EQ(view.markedTextUnderline()->width(), static_cast<int>(std::ceil(8 * cell)));
    EXPECT_EQ(view.markedTextUnderline()->height(), 1);
    EXPECT_EQ(view.markedTextOverlay()->x(), view.caretView()->x());
    EXPECT_TRUE(view.caretView()->isHidden());
    EXPECT_EQ(view.imeComposition(), 1u);
    EXPECT_TRUE(view.kittyIsComposing());

    // Two code points, e and a combining accent, must show as the single composed letter and take
    // one cell, not two.
    compose(QString::fromUtf8("e\u0301"));
    EXPECT_EQ(view.markedTextOverlay()->text(), QString::fromUtf8("\u00e9"));
    EXPECT_DOUBLE_EQ(view.markedTextOverlaySlotWidth(), cell);

    // Cancelling must undo all that composing set up: the marked range, the overlay, the hidden
    // caret and the composition number.
    compose({});
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(view.markedRange(), TerminalView::TextRange{});
    EXPECT_EQ(view.markedTextOverlay(), nullptr);
    EXPECT_FALSE(view.caretView()->isHidden());
    EXPECT_EQ(view.imeComposition(), 0u);

    compose(QString::fromUtf8("\u4f60"));
    // The commit decides what is sent, not the preedit: one character was being composed and two
    // go out.
    EXPECT_EQ(compose({}, QString::fromUtf8("\u4f60\u597d")), "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_FALSE(view.hasMarkedText());
}

TEST_F(KittyKeyboardViewTest, NothingButModifierKeysIsReportedWhileComposing) {
    // With these flags a lone Shift is normally reported, as the key table shows, so the silence
    // below comes from the pending composition.
    setFlags(11);
    compose(QString::fromUtf8("\u4f60"));
    EXPECT_EQ(type({shiftL}), "");  // the input method holds the keyboard
    EXPECT_EQ(compose({}, QString::fromUtf8("\u4f60")), "\xe4\xbd\xa0");
    // A commit is not a key: plain UTF-8; a typed ASCII letter is a key event.
    EXPECT_EQ(type({keyA}), "\x1b[97u");
}

TEST_F(KittyKeyboardViewTest, MarkedTextNearTheRightEdgeEndsAtTheEdge) {
    // Column 200 lies beyond the grid, and the terminal stops the cursor at the last column.
    view.feed("\x1b[1;200H");
    // A fixed pause is not enough on a busy machine: wait for the cursor.
    const int lastColumn = view.withTerminalState([&] { return view.getTerminal().cols() - 1; });
    // The location counts cells from the top left, so on the first row it equals the column.
    ASSERT_TRUE(test::pumpUntil([&] { return view.selectedRange().location == lastColumn; }));
    test::settle();
    compose(QString::fromUtf8("\u4f60\u597d\u4e16\u754c"));
    ASSERT_TRUE(view.markedTextOverlay());
    // The text needs eight columns and the cursor has one left, so the overlay can't simply start
    // at the caret. QRect::right() is x + width - 1, hence the added 1 before comparing with the
    // view's width.
    EXPECT_TRUE(test::pumpUntil([&] { return view.markedTextOverlay()->geometry().right() + 1 == view.width(); }))
        << view.markedTextOverlay()->geometry().right() + 1 << " vs " << view.width();
}

TEST_F(KittyKeyboardViewTest, InputMethodQueriesAnswerFromTheGrid) {
    view.resizeTerminal(80, 24);
    // The sequence counts from 1, the view from 0: row 3, column 5 of 80 columns is 3 * 80 + 5 =
    // 245.
    view.feed("\x1b[4;6H");
    test::settle();
    EXPECT_EQ(view.selectedRange(), (TerminalView::TextRange{245, 0}));
    EXPECT_EQ(imQuery(view, Qt::ImCursorPosition).toInt(), 245);
    EXPECT_TRUE(imQuery(view, Qt::ImEnabled).toBool());
    EXPECT_EQ(imQuery(view, Qt::ImCursorRectangle).toRect(), view.caretView()->geometry());

    const QSizeF cell = *view.cellDimension();
    // The halves aim at the middle of the cell, away from borders where rounding could pick a
    // neighbour.
    EXPECT_EQ(view.characterIndex({cell.width() * 5.5, cell.height() * 3.5}), 245);
    // Points off the grid answer the nearest cell.
    EXPECT_EQ(view.characterIndex({-40, -40}), 0);
    // Column 79 of row 23, the last cell: 23 * 80 + 79 = 1919.
    EXPECT_EQ(view.characterIndex({1e6, 1e6}), 24 * 80 - 1);
}

TEST_F(KittyKeyboardViewTest, FocusIsReportedUnderMode1004) {
    view.feed("\x1b[?1004h");
    test::settle();
    owner.sent.clear();
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&view, &out);
    // The report may arrive after sendEvent() has returned, so the test waits for it.
    EXPECT_TRUE(test::pumpUntil([&] { return owner.sent == "\x1b[O"; })) << owner.sent;
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(&view, &in);
    // The record is not cleared in between, so this also checks that the focus-out report came
    // first and was sent once.
    EXPECT_TRUE(test::pumpUntil([&] { return owner.sent == "\x1b[O\x1b[I"; })) << owner.sent;

    view.feed("\x1b[?1004l");
    test::settle();
    owner.sent.clear();
    QApplication::sendEvent(&view, &out);
    // A missing report can't be waited for, so a late one is given time to arrive before the
    // check.
    test::settle();
    EXPECT_EQ(owner.sent, "");
}

TEST(KittyKeyMapping, FunctionalKeysWithoutX) {
    // Offscreen there are no keysyms: Qt's keypad flag decides.
    KeyRecord r;
    r.key = Qt::Key_Up;
    EXPECT_EQ(kittyFunctionalKey(r), KittyFunctionalKey::up);
    r.keypad = true;
    EXPECT_EQ(kittyFunctionalKey(r), KittyFunctionalKey::keypadUp);
    // With a keysym the main-block arrow stays an arrow.
    r.nativeKeysym = 0xff52;
    // The keypad flag is still set here, so this shows that a keysym outranks it. The keypad's own
    // Up has another keysym, 0xff97.
    EXPECT_EQ(kittyFunctionalKey(r), KittyFunctionalKey::up);
    r = {};
    r.key = Qt::Key_Escape;
    // No value means the key is not in this mapping, although the view does report Escape under
    // the protocol as code 27.
    EXPECT_EQ(kittyFunctionalKey(r), std::nullopt);
    EXPECT_EQ(kittyBaseLayoutKey(49), U'`');

    // Shift+1: the key is the layout's unshifted "1", the shifted one "!".
    KeyRecord shift1;
    shift1.key = Qt::Key_Exclam;
    shift1.text = QStringLiteral("!");
    shift1.modifiers = Qt::ShiftModifier;
    shift1.nativeScanCode = 10;
    shift1.unshifted = U'1';
    const auto e = kittyTextEvent(shift1, KittyKeyboardEventType::press, std::nullopt, false, true);
    ASSERT_TRUE(e);
    // The key comes from the unshifted character, not from Qt's Key_Exclam, so a program sees the
    // same key with or without Shift.
    EXPECT_EQ(e->key, KittyKey::unicode(U'1'));
    EXPECT_EQ(e->shiftedKey, U'!');
    EXPECT_EQ(e->baseLayoutKey, std::nullopt);  // the same as the key
    EXPECT_EQ(e->modifiers, KittyKeyboardModifiers::shift);
    EXPECT_EQ(kittyBaseLayoutKey(36), std::nullopt);  // Return
}

TEST(TerminalViewConstruction, FreshViewHasItsInitialValues) {
    // Never shown, resized or fed, so the values checked are those left by construction.
    TerminalView view;
    EXPECT_TRUE(view.optionAsMetaKey);
    EXPECT_FALSE(view.backspaceSendsControlH);
    EXPECT_TRUE(view.allowMouseReporting);
    EXPECT_EQ(view.linkReporting, LinkReporting::implicit);
    EXPECT_EQ(view.linkHighlightMode(), LinkHighlightMode::hoverWithModifier);
    EXPECT_TRUE(view.useBrightColors());
    EXPECT_TRUE(view.customBlockGlyphs());
    EXPECT_FALSE(view.antiAliasCustomBlockGlyphs());
    EXPECT_TRUE(view.fontSmoothing);
    EXPECT_EQ(view.lineSpacing(), 1.0);
    EXPECT_FALSE(view.wideRunNaturalFlow());
    EXPECT_FALSE(view.wideFont());
    EXPECT_FALSE(view.notifyUpdateChanges);
    // QColor's comparison also looks at the colour model, so the colour is turned into RGB before
    // it is compared.
    EXPECT_EQ(view.selectedTextBackgroundColor().toRgb(), QColor(0, 166, 178));
    EXPECT_EQ(view.selectedTextForegroundColor(), QColor(Qt::black));
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(view.markedRange(), TerminalView::TextRange{});
    EXPECT_FALSE(view.kittyIsComposing());
    EXPECT_EQ(view.imeComposition(), 0u);
    EXPECT_FALSE(view.isGridSizeHeld());
    // Qt sends input-method events only to widgets with this attribute; without it composition
    // would not work.
    EXPECT_TRUE(view.testAttribute(Qt::WA_InputMethodEnabled));
}

TEST(TerminalViewConstruction, RenderThreadSettingAndItsOverride) {
    QTemporaryDir dir;
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // Points the settings lookup at a temporary directory, so the test neither reads nor changes
    // the user's own file.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString file = dir.path() + "/tarnwick/" + QCoreApplication::applicationName() + ".conf";
    const auto setDefault = [&](bool on) {
        // A new object for each write, synced at once, puts the value on disk before the view code
        // reads it.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("renderThread"), on);
        settings.sync();
    };
    const struct {
        const char* env;  // nullptr: unset
        bool setting;
        // The variables "1" and "0" win over the setting in both directions; unset leaves the
        // choice to the setting.
        bool expected;
    } cases[] = {
        {nullptr, false, false}, {nullptr, true, true}, {"1", false, true}, {"0", true, true}, {"yes", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env)
            qputenv("TARNWICK_RENDER_THREAD", c.env);
        else
            qunsetenv("TARNWICK_RENDER_THREAD");
        setDefault(c.setting);
        EXPECT_EQ(TerminalView::renderThreadEnabled(), c.expected);
    }
    // Clears the last row's value, so the pipe check below depends on the settings file alone.
    qunsetenv("TARNWICK_RENDER_THREAD");

    // A named pipe in the file's place reads as the default instead of
    // hanging the view's construction.
    setDefault(true);
    // mkfifo() fails if the path exists, so the file goes first. It held true, so the false
    // expected below can't be its old value.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_FALSE(TerminalView::renderThreadEnabled());
    // A null array means the variable was unset, which is not the same as set but empty, so the
    // two are restored differently.
    if (configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);
}

}  // namespace
}  // namespace ansiloom::view
