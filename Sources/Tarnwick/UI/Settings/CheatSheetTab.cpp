/*
 * Builds the shortcut reference page from a fixed table whose caps are written in macOS symbols
 * and turned into the spelling used here. sections() walks the table and settles each cap by one
 * of several routes: the AI trigger setting, a translated phrase, a menu command's built-in chord,
 * or linuxCap(). Caps that repeat or that the menu already claims fall away, and a row left
 * without caps goes with them. rebuild() turns the resulting sections into titled cards of rows.
 * The constructor calls it once, and a change of aiInvokeTrigger runs it again.
 */
#include "Tarnwick/UI/Settings/CheatSheetTab.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include "Tarnwick/Core/Keys/KeyTable.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsPageParts.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"

namespace tarnwick {

namespace {

// One line of the sheet. A desc that starts with "menu." is also the title key by which sections()
// finds the menu command, so the prefix decides whether the first cap can come from the menu. The
// order of caps matters, as only the first can take a chord or a modifier prefix.
struct Row {
    const char* desc;               // a localisation key
    std::vector<const char*> caps;  // symbolic caps; "@key" is a localisation key
    // A family of menu commands shown as one cap: this member's built-in
    // modifiers lead the first cap's keys ("Ctrl+Shift+" and "←↑↓→").
    const char* modifiersOf = nullptr;
};
struct Block {
    const char* title;
    std::vector<Row> rows;
};

// Marks the cap that gives way to the user's trigger text. It starts with "@" like a localisation
// key, so it has to be tested before that prefix.
constexpr const char* aiTrigger = "@trigger";

// Holds keys and symbols but no translated text, so one static copy serves whatever language
// sections() is called in.
const std::vector<Block>& table() {
    static const std::vector<Block> blocks = {
        {"cheat.cat.suggest",
         {{"cheat.acceptGhost", {"→"}},
          {"cheat.acceptWord", {"⌃→"}},
          {"cheat.menuCycle", {"↑↓", "⇥"}},
          {"cheat.chips", {"⌃1–3"}},
          {"cheat.dismiss", {"esc"}},
          {"cheat.aiInvoke", {aiTrigger}}}},
        {"cheat.cat.editing",
         {{"cheat.lineStart", {"fn←", "⌘←"}},
          {"cheat.lineEnd", {"fn→", "⌘→"}},
          {"cheat.bufferStart", {"⌘⇧←"}},
          {"cheat.bufferEnd", {"⌘⇧→"}},
          {"cheat.wordMove", {"⌥←", "⌥→"}},
          {"cheat.killLine", {"⌘⌫"}},
          {"cheat.killWord", {"⌥⌫"}},
          {"cheat.softNewline", {"⇧↩"}}}},
        {"cheat.cat.nav",
         {{"menu.previousPrompt", {"⌘↑"}},
          {"menu.nextPrompt", {"⌘↓"}},
          {"cheat.pageScroll", {"fn↑", "fn↓"}},
          {"menu.copyLastOutput", {"⌘⇧C"}},
          {"menu.find", {"⌘F"}},
          {"menu.findNext", {"⌘G"}},
          {"menu.findPrevious", {"⌘⇧G"}}}},
        {"cheat.cat.panes",
         {{"menu.newTab", {"⌘T"}},
          {"menu.newWindow", {"⌘N"}},
          {"menu.splitRight", {"⌘D"}},
          {"menu.splitDown", {"⌘⇧D"}},
          {"menu.browserPane", {"⌘⇧B"}},
          {"menu.markdownPane", {"⌘⇧M"}},
          {"menu.codePane", {"⌘⇧E"}},
          {"menu.closePaneOrTab", {"⌘W"}},
          {"menu.nextTab", {"⌘⇧]"}},
          {"menu.previousTab", {"⌘⇧["}},
          {"cheat.tabByNumber", {"1–9"}, "selectTabByNumber:"},
          {"cheat.focusPane", {"←↑↓→"}, "focusPaneLeft:"},
          {"menu.zoomPane", {"⌘⇧↩"}},
          {"menu.toggleSidebar", {"⌘B"}}}},
        {"cheat.cat.browser",
         {{"cheat.browserURL", {"⌘L"}},
          {"cheat.browserReload", {"⌘R"}},
          {"cheat.browserBackForward", {"⌘[", "⌘]"}},
          {"browser.find", {"⌘F"}},
          {"menu.findNext", {"⌘G", "↩"}},
          {"menu.findPrevious", {"⌘⇧G", "⇧↩"}},
          {"cheat.penUndo", {"⌘Z", "⌘⇧Z"}},
          {"cheat.penDelete", {"⌫"}}}},
        {"cheat.cat.code",
         {{"cheat.codeSidebar", {"⌘B"}},
          {"editor.save", {"⌘S"}},
          {"cheat.codeFind", {"⌥⌘F"}},
          {"cheat.codePalette", {"F1"}},
          {"cheat.codeTreeOpen", {"↩"}},
          {"cheat.codeTreeRename", {"F2"}},
          {"cheat.codeTreeTrash", {"⌘⌫"}}}},
        {"cheat.cat.misc",
         {{"menu.clearScreen", {"⌘K"}},
          {"menu.commandPalette", {"⌘P"}},
          {"cheat.fontSize", {"⌘+", "⌘−", "⌘0"}},
          // The link click takes Ctrl alone: with Shift the click is the terminal's.
          {"cheat.cmdClick", {"⌃Click"}},
          {"cheat.quickLook", {"@cheat.key.threeFingerTap"}},
          {"cheat.termSelect", {"@cheat.key.shiftDrag"}},
          {"menu.sendToNotch", {"⌃⌘`"}}}},
    };
    return blocks;
}

// The menu's chords on arrows as the caps read ("Ctrl+Shift+←"). With
// Ctrl+Shift standing in for Command, the other platform's line-editing
// caps land on the pane focus and swap chords: such a cap would move the
// focus, so it is not shown. Pane sections are left alone: a focused browser
// or editor answers before the menu.
bool takenByMenu(const QString& cap) {
    // Built on the first call and kept, so the menu table is read here once.
    static const QSet<QString> taken = [] {
        QSet<QString> out;
        static const std::pair<const char*, const char*> arrows[] = {
            {"+Left", "←"}, {"+Right", "→"}, {"+Up", "↑"}, {"+Down", "↓"}};
        for (const MenuCommand& c : mainMenuTable()) {
            if (c.kind != MenuCommand::Kind::item || c.chord.key.empty()) continue;
            const QString text = QString::fromStdString(c.chord.display());
            // The name is cut but its plus sign stays: "Ctrl+Shift+Left" ends with the five
            // characters "+Left", four are chopped, and "Ctrl+Shift+" gets "←". Matching with the
            // plus sign keeps a label such as "PageUp" from counting as "Up".
            for (const auto& [name, symbol] : arrows)
                if (text.endsWith(QLatin1String(name)))
                    out.insert(text.chopped(qstrlen(name) - 1) + QString::fromUtf8(symbol));
        }
        return out;
    }();
    return taken.contains(cap);
}

// Compares title keys, so renaming either title in table() but not here would put that section's
// caps through takenByMenu().
bool paneSection(std::string_view title) { return title == "cheat.cat.browser" || title == "cheat.cat.code"; }

// Yields the first item with this title key, or null when there is none; entries of another kind
// are passed over even if their key matches.
const MenuCommand* menuCommand(std::string_view titleKey) {
    for (const MenuCommand& c : mainMenuTable())
        if (c.kind == MenuCommand::Kind::item && c.titleKey == titleKey) return &c;
    return nullptr;
}

// "Ctrl+Shift+" of a command's built-in chord; empty when it has none.
std::string modifierPrefix(std::string_view selector) {
    const auto chord = defaultChord(selector);
    if (!chord || chord->key.empty()) return {};
    const std::string full = chord->display(), key = KeyChord::keyLabel(chord->key);
    // Relies on display() ending with the key's label: "Ctrl+Shift+Left" has 15 characters and
    // "Left" has 4, so the first 11, "Ctrl+Shift+", are kept.
    return full.substr(0, full.size() - key.size());
}

// The colours come from the widget passed in, as the new label has no parent yet whose palette it
// could take on.
QLabel* keyCap(const QString& text, const QWidget& palette) {
    auto* cap = new PlainLabel(text);
    QFont f = cap->font();
    f.setPointSizeF(11.5 * 0.75);
    f.setWeight(QFont::Medium);
    cap->setFont(f);
    QColor fill = palette.palette().color(QPalette::WindowText), border = fill;
    fill.setAlphaF(0.07f);
    border.setAlphaF(0.12f);
    // HexArgb keeps the alpha in the colour's name; the default form drops it, and fill and border
    // would be painted opaque.
    cap->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 5px; "
                                      "padding: 3px 7px; }")
                           .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    return cap;
}

}  // namespace

// Works in three steps: whole fn caps, then the leading modifier symbols, then the name of what is
// left. "⌥⌘F" becomes "Ctrl+Alt+Shift+F", "⌥⌫" becomes "Alt+Backspace", and "↑↓" comes back
// unchanged.
QString CheatSheetTab::linuxCap(const QString& cap) {
    static const std::pair<const char*, const char*> fnKeys[] = {
        {"fn←", "Home"}, {"fn→", "End"}, {"fn↑", "PgUp"}, {"fn↓", "PgDn"}};
    for (const auto& [from, to] : fnKeys)
        if (cap == QString::fromUtf8(from)) return QString::fromLatin1(to);
    // Flags rather than text, so modifiers that overlap are written once: "⌘←" and "⌘⇧←" both end
    // as "Ctrl+Shift+←".
    bool ctrl = false, alt = false, shift = false;
    int i = 0;
    for (; i < cap.size(); ++i) {
        const QChar c = cap[i];
        if (c == QChar(0x2303))
            ctrl = true;  // ⌃
        else if (c == QChar(0x2325))
            alt = true;  // ⌥
        else if (c == QChar(0x21E7))
            shift = true;  // ⇧
        else if (c == QChar(0x2318))
            ctrl = shift = true;  // ⌘: Ctrl+Shift here
        else
            break;
    }
    // Everything from the first non-modifier on stays together, so "⌃1–3" leaves "1–3". The names
    // below replace it only when it matches as a whole.
    QString key = cap.mid(i);
    static const std::pair<const char*, const char*> names[] = {
        {"⌫", "Backspace"}, {"↩", "Return"}, {"⇥", "Tab"}, {"esc", "Esc"}};
    for (const auto& [from, to] : names)
        if (key == QString::fromUtf8(from)) key = QString::fromLatin1(to);
    // The order is fixed whatever the order of the symbols. takenByMenu() compares whole strings,
    // so this spelling has to agree with what a chord's display() gives.
    QString out;
    if (ctrl) out += QStringLiteral("Ctrl+");
    if (alt) out += QStringLiteral("Alt+");
    if (shift) out += QStringLiteral("Shift+");
    return out + key;
}

// Keeps the table's order, and adds a section even if none of its rows is left. The one setting
// read is aiInvokeTrigger; reading another would also mean widening the constructor's change
// handler.
std::vector<CheatSheetTab::Section> CheatSheetTab::sections(const SettingsValues& values) {
    std::vector<Section> out;
    for (const Block& block : table()) {
        Section section{l10nText(block.title), {}};
        for (const Row& row : block.rows) {
            const std::string_view desc(row.desc);
            // Stays null for other prefixes, so "browser.find" keeps its written "⌘F", which
            // linuxCap() turns into "Ctrl+Shift+F".
            const MenuCommand* command = desc.starts_with("menu.") ? menuCommand(desc) : nullptr;
            // Shown only while the menu has the action.
            if (desc == "menu.sendToNotch" && !command) continue;
            Item item{l10nText(desc), {}};
            for (std::size_t k = 0; k < row.caps.size(); ++k) {
                const std::string_view cap(row.caps[k]);
                // The first match wins, and only the last branch tests for duplicates and menu
                // clashes. The general "@" case would look up "trigger" as a localisation key,
                // hence this test before it. A cap after the first skips the menu chord: the "↩"
                // of "menu.findNext" goes through linuxCap() and reads "Return".
                if (cap == aiTrigger)
                    item.keys.push_back(values.aiInvokeTrigger.empty()
                                            ? QStringLiteral("#")
                                            : QString::fromStdString(values.aiInvokeTrigger));
                else if (cap.starts_with("@"))
                    item.keys.push_back(l10nText(cap.substr(1)));
                else if (k == 0 && row.modifiersOf)
                    item.keys.push_back(QString::fromStdString(modifierPrefix(row.modifiersOf)) +
                                        QString::fromUtf8(cap.data(), static_cast<qsizetype>(cap.size())));
                else if (k == 0 && command && !command->chord.key.empty())
                    item.keys.push_back(QString::fromStdString(command->chord.display()));
                else {
                    // For "cheat.penUndo", "⌘Z" and "⌘⇧Z" both become "Ctrl+Shift+Z", so the
                    // second is skipped.
                    const QString linux = linuxCap(QString::fromUtf8(cap.data(), static_cast<qsizetype>(cap.size())));
                    // Two caps of the other platform can be one chord here.
                    if (std::find(item.keys.begin(), item.keys.end(), linux) != item.keys.end() ||
                        (!paneSection(block.title) && takenByMenu(linux)))
                        continue;
                    item.keys.push_back(linux);
                }
            }
            // When the menu holds Ctrl+Shift+Left, "cheat.bufferStart" has lost its single cap
            // "⌘⇧←" by now and the row is dropped, while "cheat.lineStart" stays with "Home".
            if (item.keys.empty()) continue;
            section.items.push_back(std::move(item));
        }
        out.push_back(std::move(section));
    }
    return out;
}

CheatSheetTab::CheatSheetTab(SettingsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&model, &SettingsModel::propertyChanged, this, [this](const QString& name) {
        if (name == QLatin1String("aiInvokeTrigger")) rebuild();
    });
    rebuild();
}

void CheatSheetTab::rebuild() {
    QVBoxLayout* column = freshColumn(layout(), content_, 18);
    // Counts rows across the sections, not within one, so the tags "cheat.0", "cheat.1" and so on
    // stay distinct over the whole page.
    int index = 0;
    for (const Section& section : sections(model_.values())) {
        auto* block = new QWidget;
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        QLabel* title = sizedLabel(section.title, 12, secondaryColor(*this), false, QFont::DemiBold);
        title->setContentsMargins(4, 0, 0, 0);
        stack->addWidget(title);
        auto* card = new SettingsCard;
        bool first = true;
        for (const Item& item : section.items) {
            // The divider goes before each row but the first, so a card neither starts nor ends
            // with one.
            if (!first) card->add(new RowDivider);
            first = false;
            auto* line = new QWidget;
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(16, 8, 16, 8);
            row->setSpacing(12);
            auto* desc = new PlainLabel(item.desc);
            desc->setWordWrap(true);
            row->addWidget(desc, 1);
            row->addSpacing(12);
            auto* caps = new QHBoxLayout;
            caps->setSpacing(4);
            QStringList keys;
            for (const QString& k : item.keys) {
                caps->addWidget(keyCap(k, *this));
                keys << k;
            }
            row->addLayout(caps);
            card->add(line);
            // Copies for the tag's lambdas: section and item belong to the temporary vector that
            // sections() returned, which is gone after the loop.
            const QString sectionTitle = section.title, text = item.desc;
            RowTag::attach(
                line,
                {QStringLiteral("cheat.%1").arg(index++), QStringLiteral("text"), [keys] { return QVariant(keys); }},
                [text] { return text; }, [sectionTitle]() -> std::optional<QString> { return sectionTitle; });
        }
        stack->addWidget(card);
        column->addWidget(block);
    }
}

}  // namespace tarnwick
