/*
 * Builds the shortcut page as a pure picture of two sources: the entries in `KeyBindings` and the
 * id that the recorder is recording. Clicks, resets and hiding change one of those sources and
 * then call reload(), which builds the column again through groups(), row() and shownText().
 * Nothing is patched in place, so a new kind of change must end in reload() too, or the page goes
 * on showing the old state.
 */
#include "Tarnwick/UI/Settings/KeyboardTab.h"

#include <algorithm>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tarnwick/UI/Controls/ColorAlpha.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsPageParts.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"
#include "Tarnwick/UI/Settings/ShortcutRecorder.h"

namespace tarnwick {

namespace {

// The last argument turns on word wrap, so long hints break across lines instead of widening the
// page.
QLabel* note(const QString& text, QWidget& palette) { return sizedLabel(text, 11, secondaryColor(palette), true); }

}  // namespace

// The recorder is made in the initializer list because reload(), called below, already asks it
// through row() and shownText(). As a child of the page it is deleted along with it.
KeyboardTab::KeyboardTab(QWidget* parent) : QWidget(parent), recorder_(new ShortcutRecorder(this)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    reload();
}

// Groups appear in the order in which their path is first met, and entries keep their order inside
// a group. Entries with the paths A, B, A give two groups: A with two entries, then B with one.
// Entries of one path need not stand next to each other.
std::vector<KeyboardTab::Group> KeyboardTab::groups() {
    std::vector<Group> out;
    for (const KeyBindings::Entry& e : KeyBindings::entries()) {
        auto it = std::find_if(out.begin(), out.end(), [&](const Group& g) { return g.first == e.path; });
        if (it == out.end())
            out.push_back({e.path, {e}});
        else
            it->second.push_back(e);
    }
    return out;
}

// Recording wins over the stored chord, so the button being recorded shows the prompt even when it
// has a shortcut. An empty key means that the action has no chord.
QString KeyboardTab::shownText(const KeyBindings::Entry& entry) const {
    if (recorder_->recordingID() == entry.id) return l10nText("keybind.recording");
    if (!entry.chord.key.empty()) return QString::fromStdString(entry.chord.display());
    return l10nText("keybind.none");
}

void KeyboardTab::shortcutClicked(const std::string& id) {
    // A second click on the button that is recording cancels the recording and leaves the stored
    // chord alone.
    if (recorder_->recordingID() == id) {
        recorder_->stop();
        reload();
        return;
    }
    // The callback lets the recorder have the page redrawn later. The reload() after it is needed
    // as well: it shows the recording prompt at once, since shownText() finds this id in the
    // recorder only after start().
    recorder_->start(id, [this] { reload(); });
    reload();
}

void KeyboardTab::resetOne(const std::string& id) {
    // An empty override stands for the built-in chord.
    KeyBindings::setOverride(id, std::nullopt);
    reload();
}

void KeyboardTab::resetAll() {
    // Stopped before the rebuild, so that no row comes back still marked as recording.
    recorder_->stop();
    // Removing the whole group gives every action its built-in chord back.
    KeyBindings::removeAllOverrides();
    reload();
}

void KeyboardTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding the page without a recording skips the rebuild.
    if (recorder_->recordingID()) {
        recorder_->stop();
        reload();
    }
}

void KeyboardTab::reload() {
    QVBoxLayout* column = freshColumn(layout_, content_, 16);
    column->addWidget(note(l10nText("keybind.hint"), *this));
    column->addWidget(note(l10nText("keybind.editorNote"), *this));
    // Fetched once for the whole page; the rows below just look up their id in the set.
    const std::set<std::string> conflicts = KeyBindings::conflictIDs();
    for (const auto& [path, items] : groups()) {
        auto* block = new QWidget;
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto* heading = note(QString::fromStdString(path), *this);
        QFont hf = heading->font();
        hf.setWeight(QFont::DemiBold);
        heading->setFont(hf);
        heading->setContentsMargins(0, 0, 0, 4);
        stack->addWidget(heading);
        for (std::size_t i = 0; i < items.size(); ++i) {
            stack->addWidget(row(items[i], conflicts.count(items[i].id) > 0));
            // Dividers go between rows and not after the last: three rows get two.
            if (i + 1 < items.size()) stack->addWidget(new RowDivider);
        }
        column->addWidget(block);
    }
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* resetAllButton = new QPushButton(l10nText("keybind.resetAll"));
    // Queued, because resetAll() ends in reload(), which replaces the contents this button belongs
    // to. The click has to be finished before that happens. The row buttons are connected the same
    // way for the same reason.
    connect(resetAllButton, &QPushButton::clicked, this, &KeyboardTab::resetAll, Qt::QueuedConnection);
    RowTag::attach(resetAllButton, {QStringLiteral("keybind.resetAll"), QStringLiteral("button"), {}},
                   [resetAllButton] { return resetAllButton->text(); });
    footer->addWidget(resetAllButton);
    column->addLayout(footer);
}

// Lays out title, conflict mark, stretch, reset button and shortcut button from left to right. The
// mark and the reset button exist only when they apply.
QWidget* KeyboardTab::row(const KeyBindings::Entry& entry, bool conflicted) {
    auto* line = new QWidget;
    auto* stack = new QHBoxLayout(line);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(8);
    auto* title = new PlainLabel(QString::fromStdString(entry.title));
    stack->addWidget(title);
    const QString conflict = l10nText("keybind.conflict");
    if (conflicted) {
        auto* mark = new PlainLabel(QStringLiteral("⚠ ") + conflict);
        QFont f = mark->font();
        f.setPointSizeF(10 * 0.75);
        mark->setFont(f);
        QPalette pal = mark->palette();
        pal.setColor(QPalette::WindowText, QColor(255, 149, 0));
        mark->setPalette(pal);
        stack->addWidget(mark);
    }
    stack->addStretch(1);
    // The click handlers outlive `entry`, which refers into the temporary list that reload() loops
    // over, so they capture this copy of the id.
    const std::string id = entry.id;
    if (entry.overridden) {
        auto* reset = new QPushButton(QStringLiteral("↺"));
        reset->setFlat(true);
        reset->setToolTip(l10nText("keybind.resetOne"));
        reset->setCursor(Qt::PointingHandCursor);
        connect(
            reset, &QPushButton::clicked, this, [this, id] { resetOne(id); }, Qt::QueuedConnection);
        // The button's text is just an arrow, so its tooltip serves as the tag's label.
        RowTag::attach(reset, {QString::fromStdString("keybind.resetOne." + id), QStringLiteral("button"), {}},
                       [reset] { return reset->toolTip(); });
        stack->addWidget(reset);
    }
    const bool recording = recorder_->recordingID() == id;
    const QString shown = shownText(entry);
    auto* shortcut = new QPushButton(shown);
    shortcut->setFlat(true);
    shortcut->setCursor(Qt::PointingHandCursor);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11 * 0.75);
    mono.setWeight(QFont::Medium);
    shortcut->setFont(mono);
    shortcut->setMinimumWidth(64);
    const QColor primary = palette().color(QPalette::WindowText);
    // Recording decides the colour first, then a missing chord, and the plain text colour is what
    // remains.
    const QColor textColor = recording ? Theme::accent() : entry.chord.key.empty() ? secondaryColor(*this) : primary;
    const QColor fill = recording ? withAlpha(Theme::accent(), 0.18) : withAlpha(primary, 0.06);
    // HexArgb puts the alpha first, as #AARRGGBB, which Qt style sheets read. A plain #RRGGBB name
    // would lose the faint fill and paint it solid.
    shortcut->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 5px; "
                                           "padding: 3px 8px; }")
                                .arg(textColor.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    connect(
        shortcut, &QPushButton::clicked, this, [this, id] { shortcutClicked(id); }, Qt::QueuedConnection);
    stack->addWidget(shortcut);
    // The tag sits on the whole row but names the shortcut button as its control. `shown` and
    // `conflicted` are captured as values, which holds because a change rebuilds the row and its
    // tag.
    RowTag::attach(
        line, {QString::fromStdString(id), QStringLiteral("shortcut"), [shown] { return QVariant(shown); }},
        [title] { return title->text(); },
        [conflicted, conflict]() -> std::optional<QString> {
            if (!conflicted) return std::nullopt;
            return conflict;
        },
        shortcut);
    return line;
}

}  // namespace tarnwick
