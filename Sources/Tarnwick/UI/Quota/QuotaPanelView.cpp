/*
 * Turns the model that `quotapanel::build` derives from the gathered inputs into widgets, and
 * sends clicks in them to `QuotaAccountActions`. Service signals, a theme change and the toggle
 * all end in `rebuild()`, which empties the layout, replaces `model_`, calls the make functions
 * and then sizes the panel. Controls hold no account objects: they carry a selector and an account
 * name, and `perform()` looks the account up when the click comes. A click can lead to a rebuild
 * that discards the clicked widget, so old views go through `deleteLater` and the row's toggle
 * waits for the event loop.
 */
#include "Tarnwick/UI/Quota/QuotaPanelView.h"

#include <cmath>

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tarnwick/Core/Accounts/AccountsNotifier.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PillButton.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Quota/QuotaTileViews.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"

namespace tarnwick {

using namespace quotapanel;
using quotaviews::elidingLabel;
using quotaviews::textLabel;
using Agent = QuotaAccountActions::Agent;

namespace {

// Also the chevron's height, which centres the arrow on the first chip line however many lines
// follow.
constexpr int chipLineHeight = 44;
constexpr int chipLineSpacing = 8;
constexpr int chevronSide = 10;
// Matches the right margin of 12 in the collapsed row; change both together to keep the two blocks
// aligned at the right.
constexpr int scrollerRoom = 12;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A one-point line of a fixed colour.
QWidget* hairline(const QColor& color, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain child widget paints no background of its own, so without this the palette colour set
    // below would not show.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, color);
    line->setPalette(p);
    return line;
}

// Both entries ask their service when called, not here, so each rebuild reads current values.
QuotaPanelSources liveSources() {
    QuotaPanelSources sources;
    sources.quotas = [] { return QuotaService::shared().quotas(); };
    sources.tarnwickAccount = [] { return AgentAccountReader::tarnwick(); };
    return sources;
}

}  // namespace

QuotaAccountRow::QuotaAccountRow(QuotaPanelView& panel, std::vector<MenuEntry> menu, QWidget* parent)
    : QWidget(parent), panel_(&panel), entries_(std::move(menu)) {
    setObjectName(QStringLiteral("quotaAccountRow"));
    // A row without entries keeps the normal cursor and the default context menu policy, so it
    // does not look clickable.
    if (entries_.empty()) return;
    setCursor(Qt::PointingHandCursor);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &QuotaAccountRow::openMenu);
}

void QuotaAccountRow::openMenu(const QPoint& at) {
    QMenu* menu = makeMenu(this);
    if (!menu) return;
    // `popup` returns at once, so nobody is left here to delete the menu. It frees itself on
    // closing, or goes with the row, its parent, if a rebuild discards that first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(at));
}

// The left button opens the menu too: a row whose actions only the right
// button finds looks like it has none.
void QuotaAccountRow::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes this row receive the matching release, where the menu opens. An
    // ignored press would go on to the parent and the release with it.
    if (event->button() == Qt::LeftButton && !entries_.empty())
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void QuotaAccountRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || entries_.empty()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const QPoint at = event->position().toPoint();
    // A press that is dragged off the row before the release opens nothing.
    if (rect().contains(at)) openMenu(at);
}

// The caller decides the menu's lifetime through `parent` or by deleting it. The object name of
// each action is its selector and its data the account name, so a menu entry can be found and
// triggered by selector.
QMenu* QuotaAccountRow::makeMenu(QWidget* parent) const {
    if (entries_.empty()) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    for (const auto& entry : entries_) {
        QAction* action = menu->addAction(qs(entry.text));
        action->setData(qs(entry.account));
        action->setObjectName(qs(entry.action));
        if (!entry.tooltip.empty()) action->setToolTip(qs(entry.tooltip));
        // A guarded copy of its own, so the handler reaches neither the row nor a panel that was
        // destroyed while the menu was open.
        QPointer<QuotaPanelView> panel = panel_;
        connect(action, &QAction::triggered, action, [panel, selector = entry.action, action] {
            if (!panel) return;
            // The account travels as the entry's data.
            const QVariant data = action->data();
            std::optional<std::string> name;
            // An empty account name is still a string here and is passed on as a name, unlike in
            // `makeIconButton`, where an empty identifier means no account.
            if (data.typeId() == QMetaType::QString) name = data.toString().toStdString();
            panel->perform(selector, name);
        });
    }
    return menu;
}

QuotaPanelView::QuotaPanelView(QWidget* parent)
    : QuotaPanelView([sources = liveSources()] { return gatherQuotaPanelInputs(sources); }, liveQuotaAccountActions(),
                     true, parent) {}

// `actions` is kept by reference and must outlive the panel. The layout and the scroll area have
// to exist before the closing `rebuild()`, which uses both without a check.
QuotaPanelView::QuotaPanelView(std::function<Inputs()> gather, QuotaAccountActions& actions, bool observe,
                               QWidget* parent)
    : QWidget(parent), gather_(std::move(gather)), actions_(actions) {
    setObjectName(QStringLiteral("quotaPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    stack_ = new QVBoxLayout(this);
    // Below the hairline: 8 to the content, 12 from the leading edge, 9 at
    // the bottom.
    stack_->setContentsMargins(12, static_cast<int>(hairlineHeight + topInset), 0, static_cast<int>(bottomInset));
    stack_->setSpacing(0);

    tilesScroll_ = new QScrollArea(this);
    tilesScroll_->setObjectName(QStringLiteral("quotaTilesScroll"));
    tilesScroll_->setFrameShape(QFrame::NoFrame);
    tilesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tilesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tilesScroll_->setWidgetResizable(true);
    tilesScroll_->setAutoFillBackground(false);
    tilesScroll_->viewport()->setAutoFillBackground(false);
    applyOverlayScrollerStyle(tilesScroll_);
    // Hidden and outside the layout until a rebuild has tiles to show; being in `stack_` is what
    // the other methods take as "tiles are shown".
    tilesScroll_->hide();

    if (observe) observeServices();
    // `onContentChange` cannot be set yet, so this first build reports nothing; the owner reads
    // `hasContent()` after construction.
    rebuild();
}

// Disconnects before the members are destroyed; the base class would do it only after `model_` and
// the rest are gone.
QuotaPanelView::~QuotaPanelView() { removeObservers(); }

// The connections are stored so that `removeObservers()` can cut them while the panel lives on; it
// can still be rebuilt by a direct call.
void QuotaPanelView::observeServices() {
    auto again = [this] { rebuild(); };
    observers_.push_back(connect(&QuotaService::shared(), &QuotaService::didUpdate, this, again));
    observers_.push_back(connect(&StatusPageService::shared(), &StatusPageService::didChange, this, again));
    observers_.push_back(connect(&AccountsNotifier::shared(), &AccountsNotifier::claudeAccountsDidChange, this, again));
    observers_.push_back(connect(&AccountsNotifier::shared(), &AccountsNotifier::codexAccountsDidChange, this, again));
    observers_.push_back(connect(&L10n::shared(), &L10n::languageDidChange, this, again));
}

void QuotaPanelView::removeObservers() {
    for (const auto& c : observers_) disconnect(c);
    // Emptying the list makes a second call, such as the destructor's after an owner's, do
    // nothing.
    observers_.clear();
}

// Colours are baked into the widgets and icons when they are made, so a new theme needs new views.
void QuotaPanelView::retheme() { rebuild(); }

void QuotaPanelView::toggleTiles() {
    // A missing setting reads as closed, so the first toggle writes true. The write comes before
    // the rebuild, which must find the new state.
    AppSettings::writeBool("quotaTilesOpen", !AppSettings::readBool("quotaTilesOpen", false));
    rebuild();
}

void QuotaPanelView::rebuild() {
    // The height depends on the parent's, so its resizes are watched. A panel moved to another
    // parent switches its filter here, and a parent deleted meanwhile reads as null.
    if (parentWidget() != watchedParent_) {
        if (watchedParent_) watchedParent_->removeEventFilter(this);
        watchedParent_ = parentWidget();
        if (watchedParent_) watchedParent_->installEventFilter(this);
    }
    // Must come before the loop below, which takes the scroll area out of the layout. If the tiles
    // were not shown there is no position worth reading.
    if (stack_->indexOf(tilesScroll_) >= 0) pendingScroll_ = tilesScroll_->verticalScrollBar()->value();
    // Every view but the scroll area is made anew; the old ones go once
    // their events are over (a click on the row rebuilds the panel).
    while (QLayoutItem* item = stack_->takeAt(0)) {
        // `takeAt` hands over the layout item but not its widget, so the two are released
        // separately. Spacings have no widget. Hiding at once keeps the old views from showing
        // beside the new ones until they are deleted.
        if (QWidget* w = item->widget(); w && w != tilesScroll_) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Cleared before anything else runs: `eventFilter` then ignores the outgoing row, and
    // `updateHeight` does not measure it.
    collapsedRow_ = nullptr;
    chevron_ = nullptr;
    tilesScroll_->hide();
    // `takeWidget` gives ownership back, so the old column has to be deleted here.
    if (QWidget* old = tilesScroll_->takeWidget()) old->deleteLater();

    const bool had = model_.hasContent;
    model_ = quotapanel::build(gather_(), currentQuotaPanelEnv());
    // Runs when the model is new but its views are not made and the height is still the old one.
    // The callback can rely on `hasContent()` and `model()`, not on the row or the panel's size.
    if (model_.hasContent != had && onContentChange) onContentChange();
    update();
    if (!model_.hasContent) {
        // Dropped so that content which comes back later starts at the top.
        pendingScroll_.reset();
        updateHeight();
        return;
    }
    if (!model_.chips.empty()) {
        collapsedRow_ = makeCollapsedRow();
        stack_->addWidget(collapsedRow_);
    }
    if (!model_.column.empty()) {
        // The gap separates row and tiles; without a row the tiles start right at the top inset.
        if (collapsedRow_) stack_->addSpacing(static_cast<int>(rowGap));
        tilesScroll_->setWidget(makeColumn());
        stack_->addWidget(tilesScroll_, 1);
        tilesScroll_->show();
    } else {
        // Closing the tiles forgets the position, so opening them again starts at the top.
        pendingScroll_.reset();
    }
    updateHeight();
    if (pendingScroll_) {
        // Restored once the new list has its size.
        QTimer::singleShot(0, this, [this] {
            // Two rebuilds in quick succession queue two of these calls: the first takes the
            // value, the second finds none and stops here.
            if (!pendingScroll_) return;
            const int saved = *pendingScroll_;
            pendingScroll_.reset();
            QWidget* doc = tilesScroll_->widget();
            // A rebuild between the queueing and this call may have taken the tiles away.
            if (!doc || stack_->indexOf(tilesScroll_) < 0) return;
            const double y = restoredScroll(saved, doc->height(), tilesScroll_->viewport()->height());
            tilesScroll_->verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
        });
    }
}

// Collects the natural sizes for `panelHeight` and fixes the result. It runs at the end of a
// rebuild and whenever the parent is resized. Size hints are used instead of actual heights
// because freshly made views have not been laid out yet. A missing row, column or parent counts as
// 0.
void QuotaPanelView::updateHeight() {
    HeightInputs in;
    in.presentation = model_.hasContent ? model_.presentation : Presentation::empty;
    in.rowHeight = collapsedRow_ ? collapsedRow_->sizeHint().height() : 0;
    if (QWidget* doc = tilesScroll_->widget(); doc && stack_->indexOf(tilesScroll_) >= 0)
        in.tilesHeight = doc->sizeHint().height();
    in.parentHeight = parentWidget() ? parentWidget()->height() : 0;
    // Rounded up so that a fraction does not cut the last pixel line: 120.2 becomes 121.
    setFixedHeight(static_cast<int>(std::ceil(panelHeight(in))));
}

// Filters two objects: the parent, whose resize is noted and passed on, and the collapsed row,
// whose press is swallowed. The row reacts to any mouse button, and on the press, not the release.
bool QuotaPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedParent_ && event->type() == QEvent::Resize) updateHeight();
    if (collapsedRow_ && watched == collapsedRow_ && event->type() == QEvent::MouseButtonPress) {
        // The row goes away in the rebuild: toggle after this event.
        QTimer::singleShot(0, this, [this] { toggleTiles(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void QuotaPanelView::paintEvent(QPaintEvent*) {
    if (!model_.hasContent) return;
    QPainter p(this);
    // Drawn in the strip that the layout's top margin leaves free, so no child covers it.
    p.fillRect(QRect(0, 0, width(), static_cast<int>(hairlineHeight)), toQColor(model_.hairline));
}

// Builds the chip lines at the left and one chevron at the right. The caller puts the row in the
// layout and keeps the pointer, which `eventFilter` compares against.
QWidget* QuotaPanelView::makeCollapsedRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("quotaCollapsedRow"));
    row->setCursor(Qt::PointingHandCursor);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 12, 0);
    h->setSpacing(8);
    auto* column = new QVBoxLayout();
    column->setSpacing(chipLineSpacing);
    const bool lightTheme = model_.light;
    for (const auto& line : model_.lines) {
        auto* lineView = new QWidget(row);
        lineView->setObjectName(QStringLiteral("quotaChipLine"));
        lineView->setFixedHeight(chipLineHeight);
        auto* members = new QHBoxLayout(lineView);
        members->setContentsMargins(0, 0, 0, 0);
        members->setSpacing(10);
        // Each index must lie within `model_.chips`.
        for (int index : line.chips) {
            auto* chip = new QuotaChipView(model_.chips[static_cast<std::size_t>(index)], lightTheme, lineView);
            chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            members->addWidget(chip, 1, Qt::AlignVCenter);
        }
        for (int i = 0; i < line.fillers; ++i) {
            auto* filler = new QWidget(lineView);
            filler->setObjectName(QStringLiteral("quotaFiller"));
            filler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            members->addWidget(filler, 1);
        }
        column->addWidget(lineView);
    }
    h->addLayout(column, 1);
    // The arrow points down while the tiles are open and up while they are closed. The flag
    // changes only when a row is made, so it means nothing while `collapsedRow_` is null.
    chevronOpen_ = model_.presentation == Presentation::expanded;
    auto* chevron = new PlainLabel(row);
    chevron->setObjectName(QStringLiteral("quotaChevron"));
    chevron->setAccessibleName(L10n::shared().text("common.expand"));
    const QIcon icon =
        quotaviews::icon(chevronOpen_ ? "chevron-down" : "chevron-up", chevronSide, toQColor(model_.chevron));
    chevron->setPixmap(icon.pixmap(chevronSide, chevronSide));
    chevron->setFixedSize(chevronSide, chipLineHeight);
    chevron->setAlignment(Qt::AlignCenter);
    chevron_ = chevron;
    h->addWidget(chevron, 0, Qt::AlignTop);
    // The row is a plain widget without a click signal; its presses are caught in `eventFilter`.
    row->installEventFilter(this);
    return row;
}

// Returns the column without a parent; `setWidget` in `rebuild()` takes ownership. The views
// follow the order of `model_.column`.
QWidget* QuotaPanelView::makeColumn() {
    const bool light = model_.light;
    auto* doc = new QWidget();
    doc->setObjectName(QStringLiteral("quotaTilesDocument"));
    auto* outer = new QVBoxLayout(doc);
    // Room at the right for the overlay scroller.
    outer->setContentsMargins(0, 0, scrollerRoom, 0);
    outer->setSpacing(0);
    auto* column = new QWidget(doc);
    column->setObjectName(QStringLiteral("quotaTilesSection"));
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (std::size_t i = 0; i < model_.column.size(); ++i) {
        const Item& item = model_.column[i];
        QWidget* view = nullptr;
        switch (item.kind) {
            case Item::Kind::hairline: view = hairline(toQColor(ink(0.1, light)), column); break;
            case Item::Kind::header: view = makeHeader(item, column); break;
            case Item::Kind::accountRow: view = makeAccountRow(item, column); break;
            case Item::Kind::note: {
                QLabel* note = elidingLabel(qs(item.text), 10, toQColor(ink(0.3, light)), column);
                note->setObjectName(QStringLiteral("quotaNote"));
                note->setToolTip(qs(item.tooltip));
                view = note;
                break;
            }
            case Item::Kind::reloginButton: {
                auto* button = new PillButton(qs(item.text), false, column);
                button->setObjectName(QStringLiteral("relogin:"));
                button->setProperty("identifier", qs(item.account));
                button->setToolTip(qs(item.tooltip));
                button->setFixedHeight(30);
                // The panel draws in its own light or dark, not the window's.
                QPalette palette = button->palette();
                palette.setColor(QPalette::Window, light ? Qt::white : Qt::black);
                palette.setColor(QPalette::WindowText, toQColor(ink(0.88, light)));
                button->setPalette(palette);
                // The name is copied, since `item` lives in `model_`, which the next rebuild
                // replaces.
                connect(button, &QPushButton::clicked, this,
                        [this, name = item.account] { perform("relogin:", name); });
                view = button;
                break;
            }
            case Item::Kind::tiles: view = makeTileBlock(item.tiles, light, column); break;
        }
        v->addWidget(view);
        // No spacing after the last item, so the column's height ends with its content.
        if (i + 1 < model_.column.size()) v->addSpacing(item.spacingAfter);
    }
    outer->addWidget(column);
    // The scroll area stretches the document to at least the viewport's height; this takes up the
    // excess and keeps the items at the top at their own height.
    outer->addStretch(1);
    return doc;
}

QWidget* QuotaPanelView::makeHeader(const Item& item, QWidget* parent) {
    const bool light = model_.light;
    // Made without a parent because it is either returned by itself or placed in a header widget,
    // decided just below.
    auto* title = textLabel(qs(item.title), 10, toQColor(ink(0.42, light)), nullptr, QFont::DemiBold);
    QFont f = title->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    title->setFont(f);
    title->setObjectName(QStringLiteral("quotaHeaderTitle"));
    if (!item.subtitle && !item.addButton) {
        title->setParent(parent);
        return title;
    }
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("quotaHeader"));
    header->setMinimumHeight(16);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    title->setParent(header);
    h->addWidget(title);
    h->addStretch(1);
    if (item.subtitle) {
        h->addSpacing(6);
        QLabel* subtitle = elidingLabel(qs(*item.subtitle), 10, toQColor(ink(0.32, light)), header);
        subtitle->setObjectName(QStringLiteral("quotaHeaderSubtitle"));
        subtitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The subtitle is the first to be shortened.
        subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        subtitle->setMinimumWidth(0);
        h->addWidget(subtitle, 0);
    }
    if (item.addButton) {
        h->addSpacing(4);
        h->addWidget(makeIconButton(*item.addButton, header));
    }
    return header;
}

// The row gets its own copy of the menu entries. The name takes the spare width, which pushes the
// trailing marks and buttons to the right edge; a button handles its own left click, so that does
// not open the row's menu.
QWidget* QuotaPanelView::makeAccountRow(const Item& item, QWidget* parent) {
    const bool light = model_.light;
    auto* row = new QuotaAccountRow(*this, item.menu, parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    QLabel* name = elidingLabel(qs(item.name), 10, toQColor(ink(0.42, light)), row);
    name->setObjectName(QStringLiteral("quotaAccountName"));
    name->setToolTip(qs(item.tooltip));
    h->addWidget(name, 1);
    for (const auto& trailing : item.trailing) h->addWidget(makeTrailing(trailing, row));
    return row;
}

QWidget* QuotaPanelView::makeTrailing(const Trailing& trailing, QWidget* parent) {
    // Everything except the stale mark is a button; the mark has an icon, a time and a tooltip but
    // no action.
    if (trailing.kind != Trailing::Kind::staleMark) return makeIconButton(trailing, parent);
    const bool light = model_.light;
    const QColor color = toQColor(ink(0.3, light));
    auto* mark = new QWidget(parent);
    mark->setObjectName(QStringLiteral("quotaStaleMark"));
    mark->setToolTip(qs(trailing.tooltip));
    auto* h = new QHBoxLayout(mark);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    auto* clock = new PlainLabel(mark);
    clock->setPixmap(quotaviews::icon("clock", 8, color).pixmap(8, 8));
    h->addWidget(clock);
    h->addWidget(textLabel(qs(trailing.time), 10, color, mark));
    return mark;
}

QWidget* QuotaPanelView::makeIconButton(const Trailing& trailing, QWidget* parent) {
    const bool light = model_.light;
    auto* button = new QToolButton(parent);
    // The selector doubles as the object name and the account name as the "identifier" property,
    // as on the relogin button.
    button->setObjectName(qs(trailing.action));
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(16, 16);
    button->setIconSize(QSize(10, 10));
    button->setIcon(quotaviews::icon(trailing.symbol, 10, toQColor(ink(0.42, light))));
    button->setToolTip(qs(trailing.tooltip));
    button->setAccessibleName(qs(trailing.tooltip));
    if (!trailing.identifier.empty()) button->setProperty("identifier", qs(trailing.identifier));
    connect(button, &QToolButton::clicked, this, [this, selector = trailing.action, id = trailing.identifier] {
        // An empty identifier becomes no account at all, as for the add buttons, whose selectors
        // need none.
        perform(selector, id.empty() ? std::nullopt : std::optional<std::string>(id));
    });
    return button;
}

// True means that the selector is known, not that something was started: a missing account or
// window still returns true. Menu entries, icon buttons and the relogin button all come through
// here.
bool QuotaPanelView::perform(const std::string& action, const std::optional<std::string>& account) {
    // Looks the account up at the time of the click, so one that was removed since the last
    // rebuild comes back empty instead of as stale data.
    auto find = [&](Agent agent) -> std::optional<AgentAccount> {
        if (!account) return std::nullopt;
        return actions_.account(agent, *account);
    };
    if (action == "toggleTiles") {
        toggleTiles();
        return true;
    }
    if (action == "addAccountTapped" || action == "addCodexAccountTapped") {
        const bool claude = action == "addAccountTapped";
        // Found anew for each action, from the window the panel is in now.
        TabHost* controller = actions_.controllerFor(window());
        if (!controller) {
            actions_.log(claude ? "quota: + の窓に TerminalWindowController が無い"
                                : "quota: Codex + has no TerminalWindowController");
            actions_.beep();
            return true;
        }
        actions_.startAdd(claude ? Agent::claude : Agent::codex, window(), *controller);
        return true;
    }
    // Both selectors look among the Claude accounts only; there is no Codex counterpart here.
    if (action == "refreshLogin:" || action == "relogin:") {
        auto found = find(Agent::claude);
        TabHost* controller = actions_.controllerFor(window());
        if (!found || !controller) {
            actions_.beep();
            return true;
        }
        if (action == "refreshLogin:")
            actions_.startRefreshPane(*found, *controller);
        else
            actions_.startReloginPane(*found, *controller);
        return true;
    }
    if (action == "loginAccount:" || action == "loginCodexAccount:") {
        const Agent agent = action == "loginAccount:" ? Agent::claude : Agent::codex;
        auto found = find(agent);
        TabHost* controller = actions_.controllerFor(window());
        // A missing account or window is passed over silently here, while a refresh or relogin
        // beeps.
        if (found && controller) actions_.startLoginPane(agent, *found, *controller);
        return true;
    }
    if (action == "cancelLogin:" || action == "cancelCodexLogin:") {
        const Agent agent = action == "cancelLogin:" ? Agent::claude : Agent::codex;
        // Opens no tab, so no controller is needed.
        if (auto found = find(agent)) actions_.cancelLogin(agent, *found);
        return true;
    }
    if (action == "removeAccount:" || action == "removeCodexAccount:") {
        const Agent agent = action == "removeAccount:" ? Agent::claude : Agent::codex;
        if (auto found = find(agent)) confirmRemoval(agent, *found);
        return true;
    }
    return false;
}

// Shows the question and returns at once; the removal happens later, in the button handler. The
// identity's name is for display, with the account's name as the fallback, and the removal itself
// goes by the account's name.
void QuotaPanelView::confirmRemoval(Agent agent, const AgentAccount& account) {
    const std::string label = actions_.identityName(agent, account.dir).value_or(account.name);
    L10n& l10n = L10n::shared();
    // A sheet on the panel's window; a panel outside any window asks the
    // whole application.
    QWidget* host = window() != this ? window() : nullptr;
    auto* box = new QMessageBox(host);
    // The label is read from the account's folder; as plain text, any markup in it is shown as
    // typed.
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("quotaRemoveAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setText(QString::fromStdString(l10n.format("quota.account.removeTitle", {label})));
    setPlainInformativeText(*box, l10n.text("quota.account.removeBody"));
    box->setCheckBox(new QCheckBox(l10n.text("quota.account.deleteDir"), box));
    // Deleting the folder has to be chosen each time. With Cancel as both the default and the
    // escape button, neither Enter nor Escape removes anything.
    box->checkBox()->setChecked(false);
    QPushButton* remove = box->addButton(l10n.text("quota.account.removeButton"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(l10n.text("common.cancel"), QMessageBox::RejectRole);
    remove->setObjectName(QStringLiteral("remove"));
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
    // The box belongs to the window, not to the panel, so it survives rebuilds and may outlive the
    // panel.
    QPointer<QuotaPanelView> self(this);
    // `account` refers to a local of `perform()` that is gone by the time a button is clicked,
    // hence the copied name.
    connect(box, &QMessageBox::buttonClicked, box, [self, box, remove, agent, name = account.name](auto* clicked) {
        if (!self || clicked != remove) return;
        self->actions_.remove(agent, name, box->checkBox()->isChecked());
    });
    // Guarded pointer: it turns null by itself once the closed box is deleted.
    removalAlert_ = box;
    box->open();
}

}  // namespace tarnwick
