/*
 * Shows a pane's current account in a thin bar and lets the user switch, add, cancel or look into
 * a failure. The owner passes a Model to render(), which keeps a copy and rebuilds the menu,
 * badge, message and trailing button from it. Clicks go the other way: they are checked against
 * the stored model and leave through callbacks such as onSelect and onCancel, each of which may be
 * unset. The bar never changes the state itself; it waits for the next render(). retheme() takes
 * the current theme's colours and renders the stored model again.
 */
#include "Tarnwick/UI/Accounts/PaneAccountBar.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QToolButton>

#include "Quillset/Style/SystemColors.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Accounts/AccountMenuStyle.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Desktop/WindowChrome.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

namespace tarnwick {

namespace {

using State = PaneAccountBar::State;

QString q(const std::string& text) { return QString::fromStdString(text); }

QString localized(std::string_view key) { return q(L10n::shared().string(key)); }

// Reads the value as red, green, blue from the high byte down: 0x112233 gives 17, 34, 51.
QColor rgb(std::uint32_t value) { return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); }

// Sets both roles because labels paint with WindowText and tool buttons with ButtonText.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Lucide "info": a circle with a stem and a dot.
QIcon infoIcon(double size, const QColor& color) {
    return Lucide::svg(QStringLiteral(R"(<circle cx="12" cy="12" r="10"/><path d="M12 16v-4"/><path d="M12 8h.01"/>)"),
                       size, color);
}

// The failure line's red, the same in both themes.
const QColor failedRed(255, 107, 96);

// An account entry's usage note: dimmed, in the system font with its
// tabular digits (AccountMenuStyle draws them), so the numbers line up.
QColor noteColor() {
    using quillset::SystemColors;
    // Looked up at each render, so the notes take the appearance that holds when the menu is
    // built.
    return SystemColors::color(quillset::SystemColor::secondaryLabel, SystemColors::darkAppearance());
}

QFont noteFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(11);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

PaneAccountBar::PaneAccountBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("paneAccountBar"));
    // Needed for the background that retheme() puts in the palette; without it a plain child
    // widget shows its parent's.
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(4);

    // Stays out of the layout, as it lies across the top edge; resizeEvent gives it its place.
    hairline_ = new QWidget(this);
    hairline_->setAutoFillBackground(true);

    popup_ = new QToolButton(this);
    popup_->setObjectName(QStringLiteral("accountPopup"));
    popup_->setAutoRaise(true);
    popup_->setPopupMode(QToolButton::InstantPopup);
    popup_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click on the button leaves the keyboard focus where it was, as in the terminal. The
    // trailing button does the same.
    popup_->setFocusPolicy(Qt::NoFocus);
    popup_->setFixedHeight(20);
    QFont popupFont = font();
    popupFont.setPointSizeF(11);
    popupFont.setWeight(QFont::Medium);
    popup_->setFont(popupFont);
    popup_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    badge_ = new PlainLabel(this);
    badge_->setObjectName(QStringLiteral("accountBadge"));
    QFont badgeFont = font();
    badgeFont.setPointSizeF(10);
    badgeFont.setWeight(QFont::Medium);
    badge_->setFont(badgeFont);
    badge_->hide();

    message_ = new PlainLabel(this);
    message_->setObjectName(QStringLiteral("accountMessage"));
    QFont messageFont = font();
    messageFont.setPointSizeF(11);
    message_->setFont(messageFont);
    message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The message gives way before the account name.
    message_->setMinimumWidth(0);
    // Ignoring the size hint lets the message take just the space left over, so a long one can't
    // widen the bar.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    trailing_ = new QToolButton(this);
    trailing_->setObjectName(QStringLiteral("accountTrailing"));
    trailing_->setAutoRaise(true);
    trailing_->setFixedSize(18, 18);
    trailing_->setFocusPolicy(Qt::NoFocus);
    trailing_->hide();
    connect(trailing_, &QToolButton::clicked, this, [this] { trailingTapped(); });

    // Needs the row layout to exist, as it puts the sprite in there itself.
    makeSprite(AgentKind::claude);
    row->addWidget(popup_, 0, Qt::AlignVCenter);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(message_, 1);
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
    // Comes last because it ends in render(), which touches every child made above.
    retheme();
}

PaneAccountBar::~PaneAccountBar() = default;

// Used for the first sprite and again whenever the agent kind changes. The kind is recorded so
// that render() does not build a new sprite for every model.
void PaneAccountBar::makeSprite(AgentKind kind) {
    auto* sprite = new AgentDotSpriteView(
        kind, 12, [] { return AgentSpriteState("logo"); }, std::nullopt, this);
    sprite->setFixedSize(12, 12);
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (sprite_) {
        row->replaceWidget(sprite_, sprite);
        sprite_->deleteLater();
    } else {
        // Index 0 keeps the sprite at the left end, before the account button.
        row->insertWidget(0, sprite, 0, Qt::AlignVCenter);
    }
    sprite_ = sprite;
    spriteKind_ = kind;
    ++spritesMade_;
}

QColor PaneAccountBar::grey(double lightAlpha, double darkAlpha) const {
    // Black on a light theme, white on a dark one, with the alpha rounded to 0..255: 0.13 on light
    // gives 33. light_ must be up to date before this is called.
    return light_ ? QColor(0, 0, 0, static_cast<int>(lightAlpha * 255 + 0.5))
                  : QColor(255, 255, 255, static_cast<int>(darkAlpha * 255 + 0.5));
}

void PaneAccountBar::retheme() {
    const TerminalTheme theme = ThemeStore::shared().current();
    // Set before the first grey() below, which picks its colour by it.
    light_ = theme.isLight;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, rgb(chrome::headerBackground(theme)));
    setPalette(palette);
    QPalette line = hairline_->palette();
    line.setColor(QPalette::Window, grey(0.13, 0.10));
    hairline_->setPalette(line);
    setTextColor(popup_, grey(0.9, 0.72));
    setTextColor(badge_, grey(0.52, 0.4));
    // The icon tint, message colour and note colours are fixed when a model is rendered, so a new
    // theme needs another pass.
    render(model_);
}

void PaneAccountBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    hairline_->setGeometry(0, 0, width(), 1);
    // Children made later lie above the line; raising it keeps them from covering it.
    hairline_->raise();
}

// A switch that is being prepared or is waiting still allows another choice, which can take its
// place. After it is done or has failed, the entries are off until a new model arrives.
bool PaneAccountBar::choosable(State state) {
    return state == State::idle || state == State::preflight || state == State::pending;
}

// The model's own message wins, then the setup guidance, then the reason the pane can't switch.
// That reason appears only while idle, so it doesn't hide the state of a switch under way.
std::string PaneAccountBar::messageText(const Model& model) {
    std::string line = model.message;
    if (line.empty() && model.setupGuidance) line = *model.setupGuidance;
    if (line.empty() && model.state == State::idle && model.ineligible) line = *model.ineligible;
    return line;
}

QColor PaneAccountBar::messageColor() const {
    if (model_.state == State::done) return grey(0.9, 0.8);
    if (model_.state == State::failed) return failedRed;
    return grey(0.715, 0.55);
}

void PaneAccountBar::render(const Model& model) {
    // Compared with the kind of the sprite on show, not with model_, which the constructor's first
    // render has not yet filled in from outside.
    if (model.kind != spriteKind_) makeSprite(model.kind);
    // The argument may be model_ itself, as when retheme() calls, so model_ must not be cleared
    // before this copy. Handlers and messageColor() read model_ from here on.
    model_ = model;

    // The button shows the current account itself: the menu holds only
    // what can be chosen.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("accountMenu"));
    menu->setToolTipsVisible(true);
    menu->setStyle(AccountMenuStyle::shared());
    // A pane that can't switch greys out all its accounts, whatever each item says; the add entry
    // below stays usable.
    const bool entriesLive = !model.ineligible && choosable(model.state);
    for (int index = 0; index < static_cast<int>(model.items.size()); ++index) {
        const Item& item = model.items[static_cast<std::size_t>(index)];
        QString title = q(item.target.displayName);
        // The note must be the very end of the text, since AccountMenuStyle finds it there: "work"
        // with the note "91%" reads "work   91%".
        if (item.note) title += QStringLiteral("   ") + q(*item.note);
        QAction* entry = menu->addAction(title);
        entry->setData(index);
        entry->setCheckable(true);
        entry->setChecked(item.isCurrent);
        entry->setEnabled(item.enabled && entriesLive);
        if (item.note) AccountMenuStyle::setNote(*entry, q(*item.note), noteColor(), noteFont());
        // Carries the index, not the item, so the choice is looked up in the model that holds when
        // the entry is triggered.
        connect(entry, &QAction::triggered, this, [this, index] { selectItem(index); });
    }
    menu->addSeparator();
    const bool codex = model.kind == AgentKind::codex;
    QAction* add = menu->addAction(localized(codex ? "quota.account.addCodex" : "quota.account.add") + "…");
    add->setObjectName(QStringLiteral("addAccount"));
    connect(add, &QAction::triggered, this, [this] { addAccount(); });
    // The button gets the new menu first; the assignment to menu_ below then destroys the old one.
    // In the other order the button would for a moment refer to a menu already deleted, as it does
    // not own what it shows.
    popup_->setMenu(menu.get());
    popup_->setText(q(model.title));
    menu_ = std::move(menu);

    if (model.ineligible) {
        popup_->setToolTip(q(L10n::shared().format("pane.account.ineligible", {*model.ineligible})));
        badge_->setText(localized("pane.account.notSwitchable"));
        badge_->setToolTip(q(*model.ineligible));
        badge_->show();
    } else {
        // Clears what an earlier model may have set, since the widgets are reused from one render
        // to the next.
        popup_->setToolTip({});
        badge_->setToolTip({});
        badge_->hide();
    }

    const QString line = q(messageText(model));
    message_->setText(line);
    // The label may be squeezed to almost nothing, so the tooltip carries the whole line.
    message_->setToolTip(line);

    const QColor tint = grey(0.715, 0.55);
    // These state tests must agree with those in trailingTapped(), or the icon would promise
    // something else than the click does.
    if (model.state == State::preflight || model.state == State::pending) {
        trailingKind_ = Trailing::cancel;
        trailing_->setIcon(Lucide::x(9, tint));
        trailing_->setToolTip(localized("common.cancel"));
        trailing_->setAccessibleDescription(localized("common.cancel"));
        trailing_->show();
    } else if (model.state == State::failed) {
        trailingKind_ = Trailing::details;
        trailing_->setIcon(infoIcon(11, tint));
        trailing_->setToolTip(localized("pane.account.details"));
        trailing_->setAccessibleDescription(localized("pane.account.details"));
        trailing_->show();
    } else {
        trailingKind_ = Trailing::hidden;
        trailing_->hide();
    }
    // Uses model_, not the argument, so it has to come after the copy above.
    setTextColor(message_, messageColor());
}

void PaneAccountBar::selectItem(int index) {
    if (index < 0 || index >= static_cast<int>(model_.items.size())) return;  // the model changed meanwhile
    // A copy, because the callback may lead to another render(), which replaces model_.items while
    // the target is still in use.
    const Item item = model_.items[static_cast<std::size_t>(index)];
    const bool active = model_.state == State::preflight || model_.state == State::pending;
    // While a switch is prepared or pending any item goes through, the current one too. When idle,
    // only an item other than the current does; after done or failed, none.
    if (!active && (model_.state != State::idle || item.isCurrent)) return;
    if (onSelect) onSelect(item.target);
}

void PaneAccountBar::addAccount() {
    if (onAddAccount) onAddAccount();
}

void PaneAccountBar::trailingTapped() {
    // Goes by the state at the time of the click; in any other state the click does nothing.
    if (model_.state == State::preflight || model_.state == State::pending) {
        if (onCancel) onCancel();
    } else if (model_.state == State::failed) {
        showFailureMenu();
    }
}

// Checks the index again because the model may have changed while the menu was open. It passes on
// the full command, not the possibly shortened text shown in the menu.
void PaneAccountBar::copyRecover(int index) {
    if (!model_.failure || index < 0 || index >= static_cast<int>(model_.failure->recover.size())) return;
    if (onCopy) onCopy(model_.failure->recover[static_cast<std::size_t>(index)].command);
}

void PaneAccountBar::dismissFailure() {
    if (onDismissFailure) onDismissFailure();
}

// Returns null when the model has no failure. The menu copies the texts it shows and its entries
// keep only an index, so it holds no reference into the model.
std::unique_ptr<QMenu> PaneAccountBar::buildFailureMenu() {
    if (!model_.failure) return nullptr;
    const Failure& failure = *model_.failure;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("accountFailureMenu"));
    menu->setToolTipsVisible(true);
    // A disabled entry serves as a line of text that can't be chosen; the labels below work the
    // same way.
    menu->addAction(q(failure.reason))->setEnabled(false);
    if (!failure.recover.empty()) menu->addSeparator();
    QFont commandFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    commandFont.setPointSizeF(10);
    for (int i = 0; i < static_cast<int>(failure.recover.size()); ++i) {
        const auto& entry = failure.recover[static_cast<std::size_t>(i)];
        menu->addAction(q(entry.label))->setEnabled(false);
        // "&" marks a shortcut in a menu entry: "&&" shows the shell's "&&".
        const QString shown = q(entry.display).left(recoveryDisplayChars).replace(u'&', QStringLiteral("&&"));
        // The cut comes before the doubling, so the limit counts the characters of the command and
        // never splits a doubled "&". "a && b" is stored as "a &&&& b" and shows as "a && b".
        QAction* copy = menu->addAction(QStringLiteral("  ") + shown);
        copy->setFont(commandFont);
        copy->setToolTip(localized("pane.account.copyCommand"));
        copy->setData(i);
        connect(copy, &QAction::triggered, this, [this, i] { copyRecover(i); });
    }
    menu->addSeparator();
    QAction* close = menu->addAction(localized("common.close"));
    connect(close, &QAction::triggered, this, [this] { dismissFailure(); });
    return menu;
}

void PaneAccountBar::showFailureMenu() {
    auto menu = buildFailureMenu();
    if (!menu) return;
    // popup() returns while the menu is still open, so a unique_ptr would destroy it at the end of
    // this method. The menu is let go here and deletes itself when it closes.
    QMenu* open = menu.release();
    open->setAttribute(Qt::WA_DeleteOnClose);
    // The middle of the button's lower edge: for its 18 by 18 size, 9 across and 18 down.
    const QPoint at = trailing_->mapToGlobal(QPoint(trailing_->width() / 2, trailing_->height()));
    open->popup(at);
}

}  // namespace tarnwick
