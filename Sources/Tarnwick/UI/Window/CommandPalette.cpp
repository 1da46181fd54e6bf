/*
 * Shows a floating search panel over a window and runs the row that is picked. Each change of the
 * text gathers the window's tabs, panes, menu actions and the other sources afresh, lets the
 * palette rules build the matching items, and fills the list with one row per item. An item refers
 * to its source by position, so the gathered inputs, the object lists beside them and the items
 * belong to one refresh and are replaced together. The text field keeps the keyboard; an event
 * filter turns its arrow, Return and Escape keys into moves, runs and hiding. Picking hides the
 * panel and then checks again that the target still exists.
 */
#include "Tarnwick/UI/Window/CommandPalette.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Tarnwick/Core/Appearance/TerminalTheme.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Completion/Completions.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Keys/KeyTable.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Settings/SettingsModel.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/OverlayScrollStyle.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/MainMenu.h"

namespace tarnwick {

namespace {

using Session = TerminalWindowController::Session;

// Row data beside the title: the badge's text, the subtitle, and whether the title is drawn in a
// monospace font. refresh() writes them and the delegate reads them.
constexpr int badgeRole = Qt::UserRole, subtitleRole = Qt::UserRole + 1, monoRole = Qt::UserRole + 2;

// There is no default case, so a kind added without a line here gets an empty badge.
QString badgeText(palette::Kind kind) {
    switch (kind) {
        case palette::Kind::tab: return L10n::shared().text("unit.tab");
        case palette::Kind::pane: return L10n::shared().text("unit.pane");
        case palette::Kind::action: return L10n::shared().text("palette.kind.action");
        case palette::Kind::history: return L10n::shared().text("palette.kind.history");
        case palette::Kind::file: return L10n::shared().text("palette.kind.file");
        case palette::Kind::theme: return L10n::shared().text("palette.kind.theme");
        case palette::Kind::session: return L10n::shared().text("palette.kind.session");
        case palette::Kind::ssh: return QStringLiteral("SSH");
    }
    return {};
}

// Badge, title, right-aligned subtitle.
class PaletteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The height is the same for each row, which the list's uniform item sizes depend on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), palette::rowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The selection background only: the texts are drawn below.
        QStyleOptionViewItem base = option;
        // Fills in the row's text as well, and it is cleared next, or the style would draw the
        // title a second time under ours.
        initStyleOption(&base, index);
        base.text.clear();
        // The option may come without a widget; the application's style serves then.
        const QStyle* style = base.widget ? base.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, p, base.widget);
        // The painter is shared with the other rows, so its font, pen and brush are put back at
        // the end.
        p->save();
        const QRect r = option.rect;
        const QColor text = option.palette.color(QPalette::Text);
        // Measured from the row's left edge: at left 0 the badge covers x 12 to 63, and the title
        // starts at 73.
        QRect badge(r.left() + 12, r.center().y() - 8, 52, 16);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.15f));
        p->drawRoundedRect(badge, 3, 3);
        QFont small = option.font;
        small.setPointSizeF(8);
        small.setWeight(QFont::Medium);
        p->setFont(small);
        QColor muted = text;
        muted.setAlphaF(0.5f);
        p->setPen(muted);
        p->drawText(badge, Qt::AlignCenter, index.data(badgeRole).toString());
        QFont subtitleFont = option.font;
        subtitleFont.setPointSizeF(9);
        const QString subtitle = index.data(subtitleRole).toString();
        // Rounded up: an advance measured in whole pixels would elide a
        // text that fits.
        const QFontMetricsF subtitleMetrics(subtitleFont);
        // A text 101.2 wide gives 102 + 1 = 103 and is drawn whole; one 300.4 wide gives 302, is
        // capped to 230 and elided in the middle, which keeps both ends of a path readable.
        const int subtitleAdvance = static_cast<int>(std::ceil(subtitleMetrics.horizontalAdvance(subtitle))) + 1;
        const int subtitleWidth = std::min(230, subtitleAdvance);
        const QRect subtitleRect(r.right() - 12 - subtitleWidth, r.top(), subtitleWidth, r.height());
        p->setFont(subtitleFont);
        QColor secondary = text;
        secondary.setAlphaF(0.7f);
        p->setPen(secondary);
        p->drawText(subtitleRect, Qt::AlignVCenter | Qt::AlignRight,
                    subtitleAdvance <= subtitleWidth
                        ? subtitle
                        : QFontMetrics(subtitleFont).elidedText(subtitle, Qt::ElideMiddle, subtitleWidth));
        QFont titleFont = option.font;
        if (index.data(monoRole).toBool()) titleFont.setFamily(QStringLiteral("monospace"));
        titleFont.setPointSizeF(10.5);
        p->setFont(titleFont);
        p->setPen(text);
        // The title gets what lies between badge and subtitle. In a row from x 0 to 599 with a
        // subtitle 103 wide, the subtitle starts at 484, the title at 73, and its width is 484 -
        // 12 - 63 - 10 = 399, which leaves 12 free before the subtitle.
        const QRect titleRect(badge.right() + 10, r.top(), subtitleRect.left() - 12 - badge.right() - 10, r.height());
        p->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       titleRect.width()));
        p->restore();
    }
};

// Menu texts mark their mnemonic with an ampersand: "&File" becomes "File". The title is taken by
// value because remove() edits it in place.
QString stripped(QString title) { return title.remove(QLatin1Char('&')); }

}  // namespace

// Returns the pointer by reference, so shared() can fill it while existing() can look without
// creating a panel.
static CommandPalette*& instance() {
    static CommandPalette* palette = nullptr;
    return palette;
}

// Created at the first use, which needs a running QApplication, and then kept for the whole run.
CommandPalette& CommandPalette::shared() {
    if (!instance()) instance() = new CommandPalette();
    return *instance();
}

// Null until shared() has been called once.
CommandPalette* CommandPalette::existing() { return instance(); }

CommandPalette::CommandPalette() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("commandPalette"));
    // Closing must only hide the panel, or the pointer kept in instance() would dangle.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 6);
    column->setSpacing(12);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setPlaceholderText(L10n::shared().text("palette.placeholder"));
    QFont f = field_->font();
    f.setPointSizeF(12);
    field_->setFont(f);
    // No box of its own, and a placeholder that reads on the panel: the
    // style's placeholder colour is near the dark base; a little room keeps
    // the first letter out from under the text cursor.
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    QColor hint = fieldPalette.color(QPalette::Text);
    hint.setAlphaF(0.5f);
    fieldPalette.setColor(QPalette::PlaceholderText, hint);
    field_->setPalette(fieldPalette);
    field_->setTextMargins(3, 0, 0, 0);
    column->addWidget(field_);
    list_ = new QListView(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Clicks on the list leave the keyboard in the field, where the event filter listens.
    list_->setFocusPolicy(Qt::NoFocus);
    applyOverlayScrollerStyle(list_);
    model_ = new QStandardItemModel(this);
    list_->setModel(model_);
    // The view does not take ownership of its delegate, so the list is made its parent.
    list_->setItemDelegate(new PaletteRowDelegate(list_));
    column->addWidget(list_, 1);
    resize(panelWidth, 300);
    // Lets this object see the field's keys before the field does.
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { refresh(text); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        // runSelected() reads the current row, so the clicked one is made current first.
        list_->setCurrentIndex(index);
        runSelected();
    });
}

// The host is stored first because refresh() and run() work on it. Without a window to stand over,
// the panel stays as it was.
void CommandPalette::show(TerminalWindowController* host) {
    host_ = host;
    QWidget* window = host ? host->window() : nullptr;
    if (!window) return;
    field_->setPlaceholderText(L10n::shared().text("palette.placeholder"));
    // Clearing would trigger a refresh through textChanged, but only if there was text. With the
    // signal blocked, the one explicit refresh below runs in both cases.
    field_->blockSignals(true);
    field_->clear();
    field_->blockSignals(false);
    refresh(QString());
    const QRect frame = window->frameGeometry();
    move(frame.center().x() - panelWidth / 2, frame.top() + 120);
    // Qualified because this class's show(host) hides the one without arguments.
    QWidget::show();
    raise();
    activateWindow();
    field_->setFocus();
}

// Rebuilds the inputs from nothing. Positions are the link to run(): inputs_.tabs[i] belongs to
// tabs_[i] and panes_[i], and inputs_.actions[i] to actions_[i], so whatever is added to one list
// must be added to its partner in the same step.
void CommandPalette::gather() {
    inputs_ = {};
    tabs_.clear();
    panes_.clear();
    actions_.clear();
    inputs_.attachText = L10n::shared().string("palette.attachDetached");
    inputs_.sshText = L10n::shared().string("palette.sshConnect");
    inputs_.insertText = L10n::shared().string("palette.insertToPrompt");
    inputs_.themeText = L10n::shared().string("palette.applyTheme");
    for (const auto& s : host_->sessions()) {
        palette::TabEntry tab;
        Pane* focused = s->focusedPane();
        tab.title = TerminalWindowController::tabTitle(*s);
        tab.subtitle = focused ? focused->subtitle().plain() : std::string();
        std::vector<QPointer<Pane>> panes;
        for (const auto& p : s->panes) {
            tab.panes.push_back({p->displayTitle(), p->subtitle().plain()});
            // A guarded pointer: it turns null if the pane is deleted while the panel is open.
            panes.emplace_back(p.get());
        }
        inputs_.tabs.push_back(std::move(tab));
        tabs_.emplace_back(s.get());
        panes_.push_back(std::move(panes));
    }
    if (KeeperManager::enabled())
        for (const auto& d : KeeperManager::shared().detachedSessions())
            inputs_.detached.push_back(
                {d.id, d.info ? d.info->name : std::nullopt, d.info ? d.info->cwd : std::nullopt});
    inputs_.sshHosts = Completions::sshHosts();
    inputs_.history = HistoryStore::shared().commands();
    if (MainMenu* menu = MainMenu::of(host_->window())) {
        const auto& table = mainMenuTable();
        // Goes through the menus depth first. The path is passed by value, so each branch extends
        // its own copy: an item in a submenu "Recent" of "File" gets the path File, Recent.
        std::function<void(QMenu*, std::vector<std::string>)> walk = [&](QMenu* m, std::vector<std::string> path) {
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                // An action that opens a submenu is not an entry itself; its name, or else the
                // submenu's title, becomes a step in the path.
                if (QMenu* sub = a->menu()) {
                    QString name = stripped(a->text());
                    if (name.isEmpty()) name = stripped(sub->title());
                    auto deeper = path;
                    deeper.push_back(name.toStdString());
                    walk(sub, deeper);
                    continue;
                }
                palette::ActionEntry entry;
                entry.title = stripped(a->text()).toStdString();
                entry.path = path;
                entry.visible = a->isVisible();
                entry.enabled = a->isEnabled();
                bool ok = false;
                // The action's data is its position in the menu table. Without a valid number, as
                // for an item not from the table, the entry keeps the action's own state and gets
                // no shortcut.
                const auto index = a->data().toULongLong(&ok);
                if (ok && index < table.size()) {
                    // The menu enables its items only while open: ask who
                    // would answer now.
                    const MenuCommand& c = table[index];
                    entry.enabled = entry.enabled && menu->responder(c.selector, c.argument.has_value());
                    if (auto chord = KeyBindings::effective(c.selector, c.tag)) entry.shortcut = chord->display();
                }
                // Added in pairs, so that an item's index finds the QAction to trigger.
                inputs_.actions.push_back(std::move(entry));
                actions_.emplace_back(a);
            }
        };
        for (QAction* top : menu->bar()->actions())
            if (QMenu* m = top->menu())
                walk(m, {stripped(top->text().isEmpty() ? m->title() : top->text()).toStdString()});
    }
    if (Session* s = host_->activeSession())
        if (Pane* p = s->focusedPane()) inputs_.folder = p->cwd();
    // Built-in themes come first and the user's follow in the same list: with 10 built in, index
    // 10 is the first of the user's.
    for (const auto& t : themes::builtins()) inputs_.themes.push_back({t.id, t.name});
    for (const auto& t : ThemeStore::shared().userThemes()) inputs_.themes.push_back({t.id, t.name});
}

// Runs on each change of the text and when the panel opens. Gathering again each time keeps the
// items' positions in step with the lists that run() looks them up in.
void CommandPalette::refresh(const QString& text) {
    if (!host_) return;
    gather();
    const std::string query = palette::trimmedQuery(text.toStdString());
    items_ = palette::build(inputs_, query);
    // Also drops the list's current row, which is why the first row is selected again below. From
    // here on model row n shows items_[n].
    model_->clear();
    for (const auto& item : items_) {
        // File names and folders are anyone's: a line feed split the row,
        // a right-to-left override reordered the name. The item keeps them.
        auto* row = new QStandardItem(QString::fromStdString(panes::sanitizedTitle(item.title)));
        row->setData(badgeText(item.kind), badgeRole);
        row->setData(QString::fromStdString(panes::sanitizedTitle(item.subtitle)), subtitleRole);
        // Commands and file names are set in monospace, the other kinds in the normal font.
        row->setData(item.kind == palette::Kind::history || item.kind == palette::Kind::file, monoRole);
        model_->appendRow(row);
    }
    // With no match there is no current row, and Return then does nothing.
    if (!items_.empty()) list_->setCurrentIndex(model_->index(0, 0));
    resize(panelWidth, palette::panelHeight(items_.size()));
}

// The row is checked against the items as well as the model, so the result is a valid position in
// items_ or nothing.
std::optional<int> CommandPalette::selectedRow() const {
    const QModelIndex i = list_->currentIndex();
    if (!i.isValid() || i.row() >= static_cast<int>(items_.size())) return std::nullopt;
    return i.row();
}

// The step is +1 or -1 from the arrow keys. steppedSelection decides the new row and may give
// none, and the selection then stays.
void CommandPalette::moveSelection(int step) {
    const auto row = palette::steppedSelection(selectedRow(), step, items_.size());
    if (!row) return;
    const QModelIndex index = model_->index(*row, 0);
    list_->setCurrentIndex(index);
    list_->scrollTo(index);
}

void CommandPalette::runSelected() {
    const auto row = selectedRow();
    if (!row) return;
    // A copy, because running an action can open the palette again, and that refresh replaces
    // items_.
    const palette::Item item = items_[static_cast<std::size_t>(*row)];
    // Hidden before the item runs, so the panel does not stand over what the item opens or take
    // the focus it sets.
    hide();
    run(item);
}

// Time passes between gathering and picking, so tabs, panes and actions may have gone. Positions
// are checked against the lists and pointers against null, and a target that is gone makes the
// pick do nothing.
void CommandPalette::run(const palette::Item& item) {
    TerminalWindowController* host = host_;
    if (!host) return;
    // A negative index would turn into a huge number when made unsigned; -1 becomes 0 instead.
    // Tabs, panes and files do not use it.
    const auto index = static_cast<std::size_t>(std::max(item.index, 0));
    switch (item.kind) {
        case palette::Kind::tab:
        case palette::Kind::pane: {
            // A negative tab becomes a huge position here and fails the size test below.
            const auto t = static_cast<std::size_t>(item.tab);
            if (t >= tabs_.size() || !tabs_[t]) return;
            // The tab is looked up by object, not by its gathered position, since tabs may have
            // been reordered; a negative answer means it is no longer in this window.
            const int at = host->indexOf(*tabs_[t]);
            if (at < 0) return;
            host->selectSession(at);
            if (item.kind == palette::Kind::pane) {
                const auto p = static_cast<std::size_t>(item.pane);
                // A pane that has moved to another tab since is not focused; its old tab is still
                // selected.
                if (p < panes_[t].size() && panes_[t][p] && panes_[t][p]->session() == tabs_[t])
                    tabs_[t]->focusPane(*panes_[t][p]);
            }
            return;
        }
        case palette::Kind::session:
            if (index < inputs_.detached.size()) host->attachDetachedSession(inputs_.detached[index].id);
            return;
        case palette::Kind::ssh:
            if (index < inputs_.sshHosts.size()) host->openSSH(inputs_.sshHosts[index]);
            return;
        case palette::Kind::action:
            if (index < actions_.size() && actions_[index]) actions_[index]->trigger();
            return;
        case palette::Kind::history:
            // History entries are only placed at the prompt, where the user can edit them before
            // pressing Return.
            if (index < inputs_.history.size()) insertAtPrompt(inputs_.history[index]);
            return;
        // Uses the item's own title, not the cleaned text shown in the row, so that it still names
        // the file; quoting keeps spaces and the like from splitting it in the shell.
        case palette::Kind::file: insertAtPrompt(palette::shellQuoted(item.title)); return;
        case palette::Kind::theme: {
            if (index >= inputs_.themes.size()) return;
            // As the settings window's combo does: stored, synced, applied.
            // The model is read first so that no other setting is written
            // back from a stale copy.
            SettingsModel& settings = SettingsModel::shared();
            settings.reload();
            settings.set(&SettingsValues::themeName, inputs_.themes[index].id);
            TWDebugLog::log("palette: theme " + inputs_.themes[index].id);
            return;
        }
    }
}

// Goes to the pane focused now, which need not be the one focused when the panel opened. Without
// an active tab, a focused pane or a terminal view, nothing is inserted.
void CommandPalette::insertAtPrompt(const std::string& text) {
    Session* s = host_ ? host_->activeSession() : nullptr;
    Pane* p = s ? s->focusedPane() : nullptr;
    SuggestingTerminalView* view = p ? TerminalPaneBody::viewOf(*p) : nullptr;
    if (!view) return;
    view->setFocus();
    // Through the injector: cleaned, bracketed when the program asks, never run.
    view->insertFromPalette(text);
}

// Returning true keeps the key from the field. The other keys go through, so typing and moving the
// cursor sideways work as in any line edit.
bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Down: moveSelection(1); return true;
            case Qt::Key_Up: moveSelection(-1); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: runSelected(); return true;
            case Qt::Key_Escape: hide(); return true;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool CommandPalette::event(QEvent* event) {
    // Clicking elsewhere dismisses the panel. Hiding it can itself deactivate the window, and the
    // visibility test keeps that from hiding it twice.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) hide();
    return QWidget::event(event);
}

}  // namespace tarnwick
