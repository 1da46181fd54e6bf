/*
 * Builds the contents of the card popovers from plain records and wraps them in a popup that
 * reports its own dismissal. The builders share a few helpers: a padded column of fixed width,
 * text labels and scrollers that grow with their content up to a cap. They return widgets without
 * a parent, which the popup's layout then adopts. The contents are a snapshot, so a changed record
 * needs a new build. One quiet flag in the popup decides whether hiding it is reported.
 */
#include "Tarnwick/UI/AgentTree/TreePopovers.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeAgentIcon.h"
#include "Tarnwick/UI/AgentTree/TreeCards.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

namespace {

using namespace TreeStyle;
constexpr int pad = 14;

// Returns a label without a parent; the layout it is added to takes ownership. The colour is set
// for both the WindowText and Text roles.
QLabel* label(const std::string& text, const QFont& font, const QColor& color, bool selectable, bool wrap) {
    auto* l = new PlainLabel(QString::fromStdString(text));
    // Agent files are data: never read as markup.
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    if (selectable) l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QLabel* caption(const std::string& text, std::optional<QColor> color = std::nullopt) {
    return label(text, font(10.5, QFont::DemiBold, false, 0.8), color.value_or(ink(0.38, 0.40)), false, false);
}

QColor secondary() { return ink(0.55, 0.6); }
QColor tertiary() { return ink(0.32, 0.36); }

// A vertical scroller as tall as its content up to `cap`.
QScrollArea* scroller(QWidget* inner, int width, int cap) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidget(inner);
    area->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    // The width has to be fixed before measuring, since the height of wrapped text depends on it.
    inner->setFixedWidth(width);
    inner->adjustSize();
    // Measured through the layout when there is one, so wrapped children are counted at this exact
    // width.
    const int natural = inner->layout() ? inner->layout()->totalHeightForWidth(width) : inner->heightForWidth(width);
    // Qt answers -1 when no item's height depends on its width, as with an empty list, and the
    // lower bound turns that into 0. With a cap of 300, content of 120 gives 120 and content of
    // 900 gives 300 and a scroll bar.
    area->setFixedHeight(std::min(cap, std::max(0, natural)));
    area->setFixedWidth(width);
    return area;
}

QWidget* stack(int spacing, std::vector<QWidget*> children) {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    // Adding a child to the layout also makes it a child of w, so deleting the stack deletes them
    // all.
    for (QWidget* c : children) v->addWidget(c);
    return w;
}

QWidget* frame(int width, int spacing) {
    auto* w = new QWidget;
    w->setFixedWidth(width);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(spacing);
    // Ties the widget's minimum and maximum size to what its layout needs.
    v->setSizeConstraint(QLayout::SetMinAndMaxSize);
    return w;
}

}  // namespace

QWidget* procPopover(const AgentTreeModel::ChildProc& proc, bool modelEnded, AgentTreeRecords::Time now,
                     std::function<void()> onStop) {
    constexpr int width = 420;
    QWidget* root = frame(width, 10);
    // The cast holds because frame() installs a QVBoxLayout; changing the layout there breaks each
    // popover builder.
    auto* v = static_cast<QVBoxLayout*>(root->layout());
    // The padding is taken off both sides: 420 - 2 * 14 leaves 392 for the content.
    const int inner = width - 2 * pad;
    if (proc.agent) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new TreeAgentIcon(proc.agent->kind, 20, TreeAgentIcon::Source::fixed(AgentSpriteState("logo"))));
        std::string head(agentDisplayName(proc.agent->kind));
        // The escaped bytes are the UTF-8 middle dot, here and in the other headings.
        if (auto detail = proc.agent->detail()) head += " \xC2\xB7 " + *detail;
        h->addWidget(label(head, font(12, QFont::DemiBold), ink(0.85, 0.92), true, false), 1);
        v->addWidget(row);
    }
    QLabel* command = label(proc.command, font(11.5, QFont::Normal, true), secondary(), true, true);
    command->setWordWrap(true);
    v->addWidget(scroller(stack(0, {command}), inner, PopoverCaps::command));

    auto* footer = new QWidget;
    auto* h = new QHBoxLayout(footer);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(label(procFooter(proc, now), font(11, QFont::Normal, true), tertiary(), false, false));
    h->addStretch(1);
    if (procStopOffered(proc, modelEnded)) {
        auto* stop = new QPushButton(QString::fromStdString(procStopLabel(proc)));
        // TreePopover::stopButton finds the button by this object name, so the two strings must
        // stay equal.
        stop->setObjectName(QStringLiteral("treeStop"));
        stop->setFont(font(12, QFont::DemiBold));
        QPalette p = stop->palette();
        p.setColor(QPalette::ButtonText, red());
        stop->setPalette(p);
        // The callback is moved into the handler and lives as long as the button. The test inside
        // matters because calling an empty std::function throws. Pressing the button does not
        // close the popover by itself.
        QObject::connect(stop, &QPushButton::clicked, stop, [onStop = std::move(onStop)] {
            if (onStop) onStop();
        });
        h->addWidget(stop);
    }
    v->addWidget(footer);
    return root;
}

QWidget* externalPopover(const AgentTreeModel::ExternalAgentCall& call) {
    constexpr int width = 460;
    QWidget* root = frame(width, 8);
    auto* v = static_cast<QVBoxLayout*>(root->layout());
    const int inner = width - 2 * pad;
    std::string head = QString::fromStdString(call.agent).toUpper().toStdString();
    if (call.model) head += " \xC2\xB7 " + *call.model;
    v->addWidget(caption(head));
    v->addWidget(caption(L10n::shared().string("tree.extPrompt")));
    v->addWidget(
        scroller(stack(0, {label(call.prompt, font(11.5), ink(0.55, 0.62), true, true)}), inner, PopoverCaps::prompt));
    // A non-empty reply wins over the running state. A finished call with no reply, or an empty
    // one, shows just the prompt.
    if (call.reply && !call.reply->empty()) {
        v->addWidget(caption(L10n::shared().string("tree.extReply")));
        QColor replyInk = ink(0.85, 0.92);
        // Scales the alpha the ink already has instead of replacing it, so 0.9 would become 0.81.
        replyInk.setAlphaF(replyInk.alphaF() * 0.9f);
        v->addWidget(
            scroller(stack(0, {label(*call.reply, font(11.5), replyInk, true, true)}), inner, PopoverCaps::reply));
    } else if (call.running()) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* spinner = new QProgressBar;
        // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 6);
        h->addWidget(spinner);
        h->addWidget(label(L10n::shared().string("tree.running"), font(11.5), ink(0.38, 0.40), false, false));
        h->addStretch(1);
        v->addWidget(row);
    }
    return root;
}

QWidget* peerPopover(const AgentTreeModel::PeerSession& peer) {
    constexpr int width = 460;
    QWidget* root = frame(width, 8);
    auto* v = static_cast<QVBoxLayout*>(root->layout());
    const int inner = width - 2 * pad;
    v->addWidget(
        caption("CLAUDE \xC2\xB7 SESSION \xC2\xB7 " + peer.id + " \xC2\xB7 " + std::to_string(peer.messages.size())));
    auto* list = new QWidget;
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(12);
    // Entries are positions: two equal messages are two entries.
    for (const auto& m : peer.messages) {
        // Right arrow for outgoing messages, left arrow for incoming ones, as UTF-8 bytes.
        const std::string head = (m.outgoing ? "\xE2\x86\x92 " : "\xE2\x86\x90 ") + peerTimeFmt(m.at);
        QColor bodyInk = m.outgoing ? ink(0.55, 0.62) : ink(0.85, 0.92);
        if (!m.outgoing) bodyInk.setAlphaF(bodyInk.alphaF() * 0.9f);
        lv->addWidget(stack(3, {caption(head, m.outgoing ? ink(0.38, 0.40) : withAlpha(orange(), 0.85)),
                                label(m.text, font(11.5), bodyInk, true, true)}));
    }
    v->addWidget(scroller(list, inner, PopoverCaps::peer));
    return root;
}

QWidget* logPopover(const std::string& title, const std::vector<AgentTreeModel::LogRow>& rows) {
    constexpr int width = 460;
    QWidget* root = frame(width, 8);
    auto* v = static_cast<QVBoxLayout*>(root->layout());
    const int inner = width - 2 * pad;
    const QFont titleFont = font(12.5, QFont::DemiBold);
    // The title does not wrap, so it is cut to the inner width of 432 to keep a long one from
    // being clipped without an ellipsis.
    const QString elided = QFontMetricsF(titleFont).elidedText(QString::fromStdString(title), Qt::ElideRight, inner);
    v->addWidget(label(elided.toStdString(), titleFont, ink(0.85, 0.92), false, false));
    if (rows.empty()) {
        v->addWidget(label(L10n::shared().string("tree.noLog"), font(12), secondary(), false, false));
        return root;
    }
    auto* list = new QWidget;
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(7);
    for (const auto& r : rows) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        // A row without a time gets no empty column: its text starts at the left edge, while timed
        // rows line up behind the 52 pixel column.
        if (!r.time.empty()) {
            QLabel* time = label(r.time, font(10.5, QFont::Normal, true), tertiary(), false, false);
            time->setFixedWidth(52);
            h->addWidget(time, 0, Qt::AlignTop);
        }
        h->addWidget(label(r.text, r.mono ? font(11.5, QFont::Normal, true) : font(12), r.ok ? green() : secondary(),
                           false, true),
                     1);
        lv->addWidget(row);
    }
    v->addWidget(scroller(list, inner, PopoverCaps::log));
    return root;
}

TreePopover::TreePopover(std::string key, QWidget* content, QWidget* parent)
    : QFrame(parent, Qt::Popup), key_(std::move(key)) {
    // Closing deletes the popover, so a pointer kept elsewhere dangles afterwards unless it is a
    // QPointer or is cleared.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    QPalette p = palette();
    p.setColor(QPalette::Window, light() ? QColor(246, 246, 248) : QColor(44, 44, 48));
    setPalette(p);
    setAutoFillBackground(true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // Keeps the popup at its layout's size hint, so it follows the content and cannot be resized
    // by hand.
    v->setSizeConstraint(QLayout::SetFixedSize);
    v->addWidget(content);
}

void TreePopover::showUnder(const QRect& card) {
    adjustSize();
    // QRect::bottom() is top + height - 1. A card at top 100 with height 50 has its bottom at 149,
    // which puts the popover at 155.
    move(card.left(), card.bottom() + 6);
    show();
}

void TreePopover::closeQuietly() {
    // Must come before close(), which hides the widget and runs hideEvent before it returns.
    quiet_ = true;
    close();
}

std::vector<std::string> TreePopover::texts() const {
    std::vector<std::string> out;
    // The search is recursive, so labels inside the scrollers are found too.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->isHidden()) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) out.push_back(l->text().toStdString());
        if (auto* b = qobject_cast<QPushButton*>(w)) out.push_back(b->text().toStdString());
    }
    return out;
}

// Null when the content was built without a Stop button.
QPushButton* TreePopover::stopButton() const { return findChild<QPushButton*>(QStringLiteral("treeStop")); }

void TreePopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TreePopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Covers every way of hiding, Escape and an outside click included. The flag is set before the
    // signal, so a second hide, even one caused by a receiver, reports nothing. It is not reset,
    // which limits an instance to one report.
    if (!quiet_) {
        quiet_ = true;
        Q_EMIT dismissed(key_);
    }
}

}  // namespace tarnwick
