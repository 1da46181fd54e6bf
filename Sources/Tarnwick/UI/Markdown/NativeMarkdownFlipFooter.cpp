// The flip view's footer: its buttons and the overflow rule that moves the
// ones that do not fit into "その他", the insert, headings and overflow menus,
// the text snippets, and the Ctrl shortcuts.

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "Quillset/Style/NotificationHub.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Markdown/NativeMarkdownFlipView.h"

namespace tarnwick {

namespace {

bool lightFooter() { return NativeMarkdownFlipView::lightTheme(); }

QColor level(bool white, double alpha) { return NativeMarkdownFlipView::whiteLevel(white, alpha); }

// Red, green and blue go in as 0 to 255, alpha as a fraction from 0 to 1.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The parent owns the result. The sheet has no selector, so it also reaches descendants: the
// footer bar's colour covers the spacer, while the hairline, dividers and buttons override it with
// sheets of their own.
QWidget* filled(QWidget* parent, const QColor& colour) {
    auto* view = new QWidget(parent);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("background:%1;").arg(rgba(colour)));
    return view;
}

const QString insertIcon = QStringLiteral(R"(<path d="M5 12h14"/><path d="M12 5v14"/>)");
const QString headingIcon = QStringLiteral(R"(<path d="M6 12h12"/><path d="M6 20V4"/><path d="M18 20V4"/>)");
const QString texIcon =
    QStringLiteral(R"(<rect width="18" height="18" x="3" y="3" rx="2"/><path d="M9 17c2 0 2.8-1 2.8-2.8V10c0-2 )"
                   R"(1-3.3 3.2-3"/><path d="M9 11.2h5.7"/>)");
// The leading newline puts the opening marks on a line of their own, and the empty line between
// the pairs is left for the formula. The footer button and the insert menu share this text.
const QString texSnippet = QStringLiteral("\n$$\n\n$$\n");
// %1 takes the background: transparent at rest, a faint level under the pointer.
const QString buttonStyle = QStringLiteral("QToolButton{border:none;border-radius:5px;background:%1;}");

}  // namespace

TWFooterButton::TWFooterButton(std::function<void()> click, QWidget* parent)
    : QToolButton(parent), onClick(std::move(click)) {
    setAutoRaise(true);
    // A click must not take the focus from the text view, or the caret and selection the command
    // works on would lose it.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(NativeMarkdownFlipView::footerButtonSide, NativeMarkdownFlipView::footerButtonSide);
    setIconSize(QSize(15, 15));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setStyleSheet(buttonStyle.arg(QStringLiteral("transparent")));
    connect(this, &QToolButton::clicked, this, [this] {
        if (onClick) onClick();
    });
}

// The theme is read on each entry, so the hover colour follows the theme in force at that moment.
void TWFooterButton::enterEvent(QEnterEvent* event) {
    setStyleSheet(buttonStyle.arg(rgba(lightFooter() ? level(false, 0.091) : level(true, 0.07))));
    QToolButton::enterEvent(event);
}

void TWFooterButton::leaveEvent(QEvent* event) {
    setStyleSheet(buttonStyle.arg(QStringLiteral("transparent")));
    QToolButton::leaveEvent(event);
}

QColor NativeMarkdownFlipView::tint() const { return lightFooter() ? level(false, 0.55) : level(true, 0.62); }

QIcon NativeMarkdownFlipView::menuIcon(const QString& svg) const { return Lucide::svg(svg, 15, tint()); }

// Builds the bar as a one-pixel hairline above a row of buttons, and records each button in
// footerItems_ in the order it is made. Other methods depend on that order: showInsertMenu takes
// the first entry, and the detach order below uses positions. buildHosting calls this and then
// puts footerBar_ into the view's column.
void NativeMarkdownFlipView::buildFooter() {
    const bool light = lightFooter();
    footerBar_ = filled(this, light ? QColor(Qt::white) : QColor(38, 38, 43));
    footerBar_->setFixedHeight(footerHeight);
    // The overflow rule decides what fits: the buttons never hold the view wide.
    footerBar_->setMinimumWidth(1);
    auto* rows = new QVBoxLayout(footerBar_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    footerHairline_ = filled(footerBar_, level(!light, 0.1));
    footerHairline_->setFixedHeight(1);
    rows->addWidget(footerHairline_);
    footerStack_ = new QHBoxLayout;
    footerStack_->setContentsMargins(10, 0, 10, 0);
    footerStack_->setSpacing(footerSpacing);
    rows->addLayout(footerStack_, 1);

    // The actions are copied into buttons, footerItems_ and menus, so each one checks this pointer
    // before it touches the view.
    QPointer<NativeMarkdownFlipView> weak(this);
    // Returns a closure that posts one command. It keeps the bare pointer, so the command must be
    // a string literal or something else that outlives the button.
    const auto post = [weak](const char* command, QVariantMap info = {}) {
        return [weak, command, info] {
            if (weak) weak->postBus(QString::fromLatin1(command), info);
        };
    };
    const auto snippet = [weak](QString text) {
        return [weak, text] {
            if (weak) weak->insertSnippet(text);
        };
    };
    // Indent and outdent reuse the editor's own Tab handling by sending it a key press. Backtab
    // carries Shift, as it does from a keyboard. sendEvent delivers before it returns, so the
    // event can live on the stack; eventFilter sees it first and lets it through because Ctrl is
    // not set.
    const auto key = [weak](int which) {
        return [weak, which] {
            quillset::NativeTextView* view = weak ? weak->textViewInHosting() : nullptr;
            if (!view) return;
            QKeyEvent press(QEvent::KeyPress, which, which == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QApplication::sendEvent(view, &press);
        };
    };
    // The text view is looked up at click time, so after shutdown() the lookup gives null and the
    // click does nothing.
    const auto history = [weak](bool forward) {
        return [weak, forward] {
            quillset::NativeTextView* view = weak ? weak->textViewInHosting() : nullptr;
            if (!view) return;
            if (forward)
                view->redo();
            else
                view->undo();
        };
    };
    // Kept just for this call, so that the detach order can place each divider among the buttons.
    std::vector<QWidget*> dividers;
    const auto divider = [&] {
        QWidget* line = filled(footerBar_, light ? level(false, 0.156) : level(true, 0.12));
        line->setFixedSize(1, 16);
        footerStack_->addWidget(line, 0, Qt::AlignVCenter);
        dividers.push_back(line);
    };
    // Makes a button, adds it to the row and records it with its title, icon and action, from
    // which the overflow menu can rebuild it. The action is copied into the button first and moved
    // into the record last; the other way round the button would get an empty function.
    const auto button = [&](const char* title, const QString& svg, std::function<void()> action) {
        auto* b = new TWFooterButton(action, footerBar_);
        b->setIcon(Lucide::svg(svg, 15, tint()));
        b->setToolTip(QString::fromUtf8(title));
        footerStack_->addWidget(b, 0, Qt::AlignVCenter);
        footerItems_.push_back({b, QString::fromUtf8(title), svg, std::move(action)});
        return b;
    };

    // Must stay the first button: showInsertMenu opens its menu at footerItems_.front().
    button("挿入", insertIcon, [weak] {
        if (weak) weak->showInsertMenu();
    });
    divider();
    // showHeadingsMenu finds this button again by its icon, so headingIcon must not be given to an
    // earlier button.
    button("見出し", headingIcon, [weak] {
        if (weak) weak->showHeadingsMenu();
    });
    button("太字", QStringLiteral(R"(<path d="M14 12a4 4 0 0 0 0-8H6v8Z"/><path d="M15 20a4 4 0 0 0 0-8H6v8Z"/>)"),
           post("bold"));
    button("斜体",
           QStringLiteral(R"(<line x1="19" x2="10" y1="4" y2="4"/><line x1="14" x2="5" y1="20" y2="20"/>)"
                          R"(<line x1="15" x2="9" y1="4" y2="20"/>)"),
           post("italic"));
    button("取り消し線",
           QStringLiteral(R"(<path d="M16 4H9a3 3 0 0 0-2.83 4"/><path d="M14 12a4 4 0 0 1 0 8H6"/>)"
                          R"(<line x1="4" x2="20" y1="12" y2="12"/>)"),
           post("strike"));
    divider();
    // Goes in as plain text at the selection, not as a bus command like the two lists that follow.
    button("タスクリスト",
           QStringLiteral(R"(<rect width="18" height="18" x="3" y="3" rx="2"/><path d="m9 12 2 2 4-4"/>)"),
           snippet(QStringLiteral("\n- [ ] ")));
    button("リスト",
           QStringLiteral(R"(<path d="M3 12h.01"/><path d="M3 18h.01"/><path d="M3 6h.01"/><path d="M8 12h13"/>)"
                          R"(<path d="M8 18h13"/><path d="M8 6h13"/>)"),
           post("ul"));
    button("番号付きリスト",
           QStringLiteral(R"(<path d="M10 12h11"/><path d="M10 18h11"/><path d="M10 6h11"/><path d="M4 10h2"/>)"
                          R"(<path d="M4 6h1v4"/><path d="M6 18H4c0-1 2-2 2-3s-1-1.5-2-1"/>)"),
           post("ol"));
    button("アウトデント",
           QStringLiteral(R"(<polyline points="7 8 3 12 7 16"/><line x1="21" x2="11" y1="12" y2="12"/>)"
                          R"(<line x1="21" x2="11" y1="6" y2="6"/><line x1="21" x2="11" y1="18" y2="18"/>)"),
           key(Qt::Key_Backtab));
    button("インデント",
           QStringLiteral(R"(<polyline points="3 8 7 12 3 16"/><line x1="21" x2="11" y1="12" y2="12"/>)"
                          R"(<line x1="21" x2="11" y1="6" y2="6"/><line x1="21" x2="11" y1="18" y2="18"/>)"),
           key(Qt::Key_Tab));
    divider();
    button("引用", QStringLiteral(R"(<path d="M17 6H3"/><path d="M21 12H8"/><path d="M21 18H8"/><path d="M3 12v6"/>)"),
           post("blockquote"));
    button("コードブロック",
           QStringLiteral(R"(<polyline points="16 18 22 12 16 6"/><polyline points="8 6 2 12 8 18"/>)"),
           post("codeBlock"));
    button("リンク",
           QStringLiteral(R"(<path d="M10 13a5 5 0 0 0 7.54.54l3-3a5 5 0 0 0-7.07-7.07l-1.72 1.71"/>)"
                          R"(<path d="M14 11a5 5 0 0 0-7.54-.54l-3 3a5 5 0 0 0 7.07 7.07l1.71-1.71"/>)"),
           post("link", {{QStringLiteral("url"), QString()}}));
    button("区切り線", QStringLiteral(R"(<path d="M5 12h14"/>)"), post("hr"));
    button("TeX フォーミュラ", texIcon, snippet(texSnippet));
    // The stretching spacer pushes undo, redo and the overflow button to the right edge.
    auto* spacer = new QWidget(footerBar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    footerStack_->addWidget(spacer, 1);
    button("取り消す",
           QStringLiteral(R"(<path d="M9 14 4 9l5-5"/><path d="M4 9h10.5a5.5 5.5 0 0 1 5.5 5.5a5.5 5.5 0 0 1-5.5 )"
                          R"(5.5H11"/>)"),
           history(false));
    button("やり直す",
           QStringLiteral(R"(<path d="m15 14 5-5-5-5"/><path d="M20 9H9.5A5.5 5.5 0 0 0 4 14.5A5.5 5.5 0 0 0 9.5 )"
                          R"(20H13"/>)"),
           history(true));
    // Recorded like the others, but the overflow code compares against moreButton_ to leave it out
    // of its own menu and out of the fixed width.
    moreButton_ =
        button("その他",
               QStringLiteral(
                   R"(<circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/><circle cx="5" cy="12" r="1"/>)"),
               [weak] {
                   if (weak) weak->showOverflowMenu();
               });

    // First hidden first: the right end of the formatting run goes first.
    const auto item = [this](size_t i) -> QWidget* { return footerItems_[i].button; };
    // The numbers are positions in footerItems_: 0 is insert, 1 headings, 2 to 4 the character
    // styles, 5 to 9 lists and indents, 10 to 14 the blocks, 15 and 16 undo and redo. A button
    // added in between shifts them, and this list has to follow. Each divider comes after the
    // group on its right, so it does not stay behind with nothing to divide. Insert, undo and redo
    // are absent and therefore never hide.
    footerDetachOrder_ = {item(14), item(13), item(12), item(11), item(10),   dividers[2],
                          item(9),  item(8),  item(7),  item(6),  item(5),    dividers[1],
                          item(4),  item(3),  item(2),  item(1),  dividers[0]};
    // The view has no frame yet: everything detachable starts hidden, and the
    // first resize lays the footer out for real.
    layoutFooterOverflow(0);
}

void NativeMarkdownFlipView::layoutFooterOverflow() { layoutFooterOverflow(width()); }

// Finds the smallest j for which hiding the first j entries of footerDetachOrder_ makes the rest
// fit, then applies it. It works from counts and constants, not from the laid-out geometry, so it
// gives the same answer before the view is shown.
void NativeMarkdownFlipView::layoutFooterOverflow(int viewWidth) {
    // Until buildFooter has made the row and the overflow button there is nothing to lay out.
    if (!moreButton_ || !footerStack_) return;
    // The 20 is the row's left and right margin of 10 each, set in buildFooter; change them
    // together.
    const int available = viewWidth - 20;
    const int spacing = footerStack_->spacing();
    const auto detachable = [this](QWidget* w) {
        return std::find(footerDetachOrder_.begin(), footerDetachOrder_.end(), w) != footerDetachOrder_.end();
    };
    // Counts the buttons that stay at any width: insert, undo and redo. The overflow button is
    // added later, when it is needed.
    int fixedItems = 0, fixedWidth = 0;
    for (const FooterItem& entry : footerItems_) {
        if (!entry.button || entry.button == moreButton_ || detachable(entry.button)) continue;
        ++fixedItems;
        fixedWidth += footerButtonSide;
    }
    const auto isButton = [](QWidget* w) { return qobject_cast<TWFooterButton*>(w) != nullptr; };
    const size_t total = footerDetachOrder_.size();
    size_t j = 0;
    // With j = 0 the sum is 17 buttons, 3 dividers of 1 and 19 gaps. With j = 1 the TeX button
    // goes but the overflow button comes, for the same sum, so the first step that gains room is j
    // = 2.
    for (;; ++j) {
        int items = fixedItems, widthNeeded = fixedWidth;
        for (size_t k = j; k < total; ++k) {
            ++items;
            widthNeeded += isButton(footerDetachOrder_[k]) ? footerButtonSide : 1;
        }
        // As soon as one entry is hidden, the overflow button takes up room too.
        if (j > 0) {
            ++items;
            widthNeeded += footerButtonSide;
        }
        const int needed = widthNeeded + spacing * std::max(items - 1, 0);
        // At j == total there is nothing left to hide, so the loop ends there even if the view is
        // still too narrow.
        if (available >= needed || j == total) break;
    }
    for (size_t k = 0; k < total; ++k) {
        QWidget* w = footerDetachOrder_[k];
        // isHidden reads the widget's own hide flag, so it is right even while the whole view is
        // not on screen; isVisible would be false for everything then. Widgets already in the
        // wanted state are left alone, which spares the layout needless work.
        if (w && w->isHidden() != (k < j)) w->setHidden(k < j);
    }
    if (moreButton_->isHidden() != (j == 0)) moreButton_->setHidden(j == 0);
}

// Runs through footerItems_, so the result is in left-to-right order, not in the order of hiding.
// Dividers have no entry there and do not appear.
std::vector<NativeMarkdownFlipView::FooterItem> NativeMarkdownFlipView::detachedFooterItems() const {
    std::vector<FooterItem> out;
    for (const FooterItem& entry : footerItems_)
        if (entry.button && entry.button != moreButton_ && entry.button->isHidden()) out.push_back(entry);
    return out;
}

// --- Menus

namespace {

QAction* addItem(QMenu* menu, const QString& title, const QIcon& icon, std::function<void()> action) {
    QAction* item = menu->addAction(icon, title);
    // The menu is the connection's context, so the closure goes away with it. An empty action
    // leaves the item without a handler.
    if (action) QObject::connect(item, &QAction::triggered, menu, [action] { action(); });
    return item;
}

}  // namespace

// Rebuilt on each opening from what is hidden at that moment, so it matches the footer after a
// resize. The items get copies of the actions and do the same as the buttons.
QMenu* NativeMarkdownFlipView::buildOverflowMenu() {
    auto* menu = new QMenu(this);
    for (const FooterItem& entry : detachedFooterItems()) addItem(menu, entry.title, menuIcon(entry.svg), entry.action);
    return menu;
}

QMenu* NativeMarkdownFlipView::buildInsertMenu() {
    QPointer<NativeMarkdownFlipView> weak(this);
    const auto insert = [weak](const QString& text) {
        return [weak, text] {
            if (weak) weak->insertSnippet(text);
        };
    };
    const auto pick = [weak](const char* kind) {
        return [weak, kind] {
            if (weak) weak->pickAttachment(QString::fromLatin1(kind));
        };
    };
    // The view is the parent, but popAt makes the menu delete itself on closing, so menus do not
    // pile up.
    auto* menu = new QMenu(this);
    addItem(menu, QStringLiteral("画像を挿入"),
            menuIcon(QStringLiteral(R"(<rect width="18" height="18" x="3" y="3" rx="2"/><circle cx="9" cy="9" r="2"/>)"
                                    R"(<path d="m21 15-3.086-3.086a2 2 0 0 0-2.828 0L6 21"/>)")),
            pick("image"));
    addItem(menu, QStringLiteral("ファイルを挿入"),
            menuIcon(QStringLiteral(R"(<path d="m21.44 11.05-9.19 9.19a6 6 0 0 1-8.49-8.49l8.57-8.57A4 4 0 1 1 18 )"
                                    R"(8.84l-8.59 8.57a2 2 0 0 1-2.83-2.83l8.49-8.48"/>)")),
            pick("file"));
    menu->addSeparator();
    QMenu* tables =
        menu->addMenu(menuIcon(QStringLiteral(R"(<path d="M12 3v18"/><rect width="18" height="18" x="3" y="3" rx="2"/>)"
                                              R"(<path d="M3 9h18"/><path d="M3 15h18"/>)")),
                      QStringLiteral("テーブルを挿入"));
    // Both %1 marks take the same number: 3 gives the label "3x3" and inserts tableMD(3).
    for (int n = 2; n <= 6; ++n) addItem(tables, QStringLiteral("%1x%1").arg(n), QIcon(), insert(tableMD(n)));
    QMenu* dates = menu->addMenu(
        menuIcon(QStringLiteral(R"(<path d="M8 2v4"/><path d="M16 2v4"/><rect width="18" height="18" x="3" y="4" )"
                                R"(rx="2"/><path d="M3 10h18"/>)")),
        QStringLiteral("日付を挿入"));
    // The texts are made when the menu is built, so the label and the inserted text agree even if
    // the minute changes while the menu is open.
    for (const QString& date : dateStrings()) addItem(dates, date, QIcon(), insert(date));
    addItem(menu, QStringLiteral("動画を挿入"),
            menuIcon(QStringLiteral(R"(<rect width="18" height="18" x="3" y="3" rx="2"/><path d="m9 8 6 4-6 4Z"/>)")),
            pick("video"));
    addItem(menu, QStringLiteral("TeX フォーミュラ"), menuIcon(texIcon), insert(texSnippet));
    return menu;
}

QMenu* NativeMarkdownFlipView::buildHeadingsMenu() {
    QPointer<NativeMarkdownFlipView> weak(this);
    auto* menu = new QMenu(this);
    for (int n = 1; n <= 6; ++n)
        addItem(menu, QStringLiteral("見出し ") + QString::number(n), QIcon(), [weak, n] {
            if (weak) weak->postBus(QStringLiteral("heading"), {{QStringLiteral("level"), n}});
        });
    return menu;
}

// The SVG text serves as the key; the first match wins, and null means that no button carries it.
QWidget* NativeMarkdownFlipView::buttonWithIcon(const QString& svg) const {
    for (const FooterItem& entry : footerItems_)
        if (entry.svg == svg) return entry.button;
    return nullptr;
}

void NativeMarkdownFlipView::popAt(QMenu* menu, QWidget* button) {
    // popup returns at once, so nothing here could delete the menu afterwards; it has to do so
    // itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // 6 points below the button's lower left; Qt keeps the menu on screen.
    const QPoint at = button->mapToGlobal(QPoint(0, button->height() + 6));
    // A popMenu hook replaces the normal showing and receives the menu with its global position.
    if (popMenu)
        popMenu(menu, at);
    else
        menu->popup(at);
}

void NativeMarkdownFlipView::showInsertMenu() {
    if (footerItems_.empty() || !footerItems_.front().button) return;
    popAt(buildInsertMenu(), footerItems_.front().button);
}

void NativeMarkdownFlipView::showHeadingsMenu() {
    // Chosen from the overflow menu, it still opens at the (hidden) heading button's place.
    QWidget* button = buttonWithIcon(headingIcon);
    if (!button) return;
    popAt(buildHeadingsMenu(), button);
}

void NativeMarkdownFlipView::showOverflowMenu() {
    if (!moreButton_) return;
    popAt(buildOverflowMenu(), moreButton_);
}

QStringList NativeMarkdownFlipView::dateStrings() {
    // Read once, so date and time belong together even when the call falls on midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString date = QString::asprintf("%04d/%02d/%02d", d.year(), d.month(), d.day());
    const QString time = QString::asprintf("%02d:%02d", t.hour(), t.minute());
    // Longest form first, the order the menu shows. Numbers are padded with zeros, so seven past
    // nine reads "09:07".
    return {date + u' ' + time, date, time};
}

// Makes an empty n by n table with the header counted as a row. For n = 2 that is a newline, "|
// |   |", "| --- | --- |" and one more empty row. For n = 1 the lower bound still adds one body
// row under the header.
QString NativeMarkdownFlipView::tableMD(int n) {
    QString row = QStringLiteral("|");
    QString separator = QStringLiteral("|");
    for (int i = 0; i < n; ++i) {
        row += QStringLiteral("   |");
        separator += QStringLiteral(" --- |");
    }
    row += u'\n';
    separator += u'\n';
    QString out = QStringLiteral("\n") + row + separator;
    for (int i = 0; i < std::max(n - 1, 1); ++i) out += row;
    return out;
}

// --- Shortcuts

bool NativeMarkdownFlipView::performKeyEquivalent(QKeyEvent* event, QWidget* responder) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Ctrl has to be held without Alt or Meta. On Windows AltGr can arrive as Ctrl+Alt, so this
    // also keeps characters typed with it out of the shortcuts.
    if (!mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::MetaModifier))
        return false;
    // Keys aimed at a widget outside this view are not its business.
    if (!responder || (responder != this && !isAncestorOf(responder))) return false;
    const int key = event->key();
    QString command;
    QVariantMap info;
    // Shift selects a separate set, so Ctrl+Shift+B does not count as bold.
    if (!mods.testFlag(Qt::ShiftModifier)) {
        if (key == Qt::Key_B) command = QStringLiteral("bold");
        if (key == Qt::Key_I) command = QStringLiteral("italic");
        if (key >= Qt::Key_1 && key <= Qt::Key_3) {
            command = QStringLiteral("heading");
            // The digit keys have consecutive codes: Ctrl+2 gives 2.
            info.insert(QStringLiteral("level"), key - Qt::Key_0);
        }
        if (key == Qt::Key_7) command = QStringLiteral("ul");
        if (key == Qt::Key_8) command = QStringLiteral("ol");
    } else {
        if (key == Qt::Key_X) command = QStringLiteral("strike");
        if (key == Qt::Key_H) command = QStringLiteral("highlight");
        if (key == Qt::Key_U) command = QStringLiteral("blockquote");
    }
    // Returning false without accepting lets the key go on to the editor.
    if (command.isEmpty()) return false;
    // The focus stays where it is.
    if (event->type() == QEvent::KeyPress) quillset::NotificationHub::shared().post(busName(command), info);
    // Accepting a ShortcutOverride claims the key, so that Qt sends it as a KeyPress instead of
    // firing a matching shortcut elsewhere. The command is posted for the KeyPress alone; posting
    // for both would apply it twice, and a toggle would undo itself.
    event->accept();
    return true;
}

bool NativeMarkdownFlipView::eventFilter(QObject* watched, QEvent* event) {
    // The returned value decides the event's fate: true stops it here, false passes it to the text
    // view. Events from other watched objects go to the base class.
    if (watched == filteredTextView_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
        return performKeyEquivalent(static_cast<QKeyEvent*>(event), static_cast<QWidget*>(watched));
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarnwick
